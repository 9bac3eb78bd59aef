import { AuthLayout } from "./AuthLayout";
import { TwoFactorForm } from "./TwoFactorForm";

export function TwoFactorScreen() {
  return (
    <AuthLayout>
      <TwoFactorForm />
    </AuthLayout>
  );
}

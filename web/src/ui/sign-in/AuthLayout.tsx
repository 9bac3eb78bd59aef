import type { ReactNode } from "react";
import illustration from "../../assets/sign-in-illustration.svg";
import { NotificationToasts } from "../components/NotificationToasts";

/**
 * The split frame of the screens before the vault opens. Its black ground stays
 * black in both themes; the toasts these screens raise are shown over it.
 */
export function AuthLayout({ children, footer }: { children: ReactNode; footer?: ReactNode }) {
  return (
    <div className="flex h-full w-full bg-black" data-testid="auth-layout">
      <div className="relative flex w-1/2 items-center justify-center overflow-hidden">
        <div
          aria-hidden="true"
          className="pointer-events-none absolute -right-36 -top-36 h-72 w-72 rounded-full border-[3px] border-[#5707FF]"
        />
        <img src={illustration} alt="" className="h-full max-h-[560px] w-full max-w-[560px] object-contain p-10" draggable={false} />
      </div>
      <div className="relative flex w-1/2 flex-col">
        <div className="flex flex-1 items-center justify-center overflow-y-auto">
          <div className="w-full max-w-[350px] px-6">{children}</div>
        </div>
        {footer}
      </div>
      <NotificationToasts />
    </div>
  );
}

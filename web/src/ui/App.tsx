import { BootSpinner } from "./BootSpinner";

export function App() {
  return <BootSpinner />;
}

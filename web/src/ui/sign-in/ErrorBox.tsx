import { useScreenMessage } from "./useScreenMessage";
import type { ScreenMessage } from "./signInRules";

/** The one error line of a sign-in screen, above its buttons. */
export function ErrorBox({ message }: { message: ScreenMessage | null }) {
  const text = useScreenMessage();
  if (message === null) return null;
  return (
    <div data-testid="error-box" className="rounded-lg border border-red-700/50 bg-red-900/20 px-3 py-2 text-sm text-red-400">
      {text(message)}
    </div>
  );
}

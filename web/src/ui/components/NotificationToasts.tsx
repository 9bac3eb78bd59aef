import { CircleAlert, CircleCheck, Info, TriangleAlert, X, type LucideIcon } from "lucide-react";
import { useUiStore, type ToastType } from "../../platform/uiStore";

// The same in both themes: the status palette, not the theme tokens.
const LOOK: Record<ToastType, { icon: LucideIcon; classes: string }> = {
  success: { icon: CircleCheck, classes: "border-green-700 bg-green-900/30 text-green-300" },
  error: { icon: CircleAlert, classes: "border-red-700 bg-red-900/30 text-red-300" },
  warning: { icon: TriangleAlert, classes: "border-yellow-700 bg-yellow-900/30 text-yellow-300" },
  info: { icon: Info, classes: "border-blue-700 bg-blue-900/30 text-blue-300" },
};

/** The toast stack of the UI state, oldest on top, in the bottom right corner. */
export function NotificationToasts() {
  const notifications = useUiStore((state) => state.notifications);
  const removeNotification = useUiStore((state) => state.removeNotification);

  if (notifications.length === 0) return null;

  return (
    <div className="fixed bottom-4 right-4 z-[100] flex w-full max-w-sm flex-col gap-2" aria-live="polite">
      {notifications.map(({ id, type, message }) => {
        const { icon: Icon, classes } = LOOK[type];
        return (
          <div
            key={id}
            role={type === "error" ? "alert" : "status"}
            data-toast-type={type}
            className={`flex items-center gap-3 rounded-lg border px-4 py-3 shadow-lg ${classes}`}
          >
            <Icon size={16} className="shrink-0" aria-hidden="true" />
            <p className="flex-1 text-sm">{message}</p>
            <button
              type="button"
              className="shrink-0 rounded p-0.5 opacity-70 transition-opacity hover:opacity-100"
              onClick={() => removeNotification(id)}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}

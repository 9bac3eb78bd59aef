import { LoaderCircle, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

/** A setting: title and a one-line description on the left, its control on the right. */
export function SettingsRow({ title, description, children }: { title: string; description: string; children?: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 px-4 py-3">
      <div className="min-w-0">
        <p className="text-sm font-medium text-text-primary">{title}</p>
        <p className="truncate text-xs text-text-muted" title={description}>
          {description}
        </p>
      </div>
      {children && <div className="flex shrink-0 items-center gap-2">{children}</div>}
    </div>
  );
}

export interface SwitchProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(): void;
}

/** The page's switch: a check box in the accent colour, faded while disabled. */
export function Switch({ label, checked, disabled = false, onChange }: SwitchProps) {
  return (
    <input
      type="checkbox"
      aria-label={label}
      className="h-4 w-4 cursor-pointer accent-primary disabled:cursor-not-allowed disabled:opacity-50"
      checked={checked}
      disabled={disabled}
      onChange={onChange}
    />
  );
}

export interface ActionRowProps {
  title: string;
  description: string;
  icon: LucideIcon;
  disabled?: boolean;
  /** The row's action is under way: its description then says how far it has come. */
  busy?: boolean;
  onClick(): void;
}

/** A whole row that runs an action when clicked. */
export function ActionRow({ title, description, icon: Icon, disabled = false, busy = false, onClick }: ActionRowProps) {
  return (
    <button
      type="button"
      aria-busy={busy || undefined}
      className={`flex w-full items-center justify-between gap-4 px-4 py-3 text-left transition-colors first:rounded-t-xl last:rounded-b-xl hover:bg-border/40 ${
        // A row at work stays legible: it shows how far its action has come.
        busy ? "cursor-progress" : "disabled:cursor-not-allowed disabled:opacity-50"
      }`}
      disabled={disabled}
      onClick={onClick}
    >
      <span className="min-w-0">
        <span className="block text-sm font-medium text-text-primary">{title}</span>
        <span className="block truncate text-xs text-text-muted">{description}</span>
      </span>
      {busy ? (
        <LoaderCircle size={16} className="shrink-0 animate-spin text-primary" aria-hidden="true" />
      ) : (
        <Icon size={16} className="shrink-0 text-text-secondary" aria-hidden="true" />
      )}
    </button>
  );
}

import { ChevronDown } from "lucide-react";
import { useState, type FocusEvent } from "react";

export interface DropdownOption<V extends string | number> {
  value: V;
  label: string;
}

export interface DropdownProps<V extends string | number> {
  value: V;
  options: ReadonlyArray<DropdownOption<V>>;
  onChange(value: V): void;
  ariaLabel?: string;
  /** Width class of the button and the list. */
  minWidth?: string;
}

export function Dropdown<V extends string | number>({
  value,
  options,
  onChange,
  ariaLabel,
  minWidth = "min-w-36",
}: DropdownProps<V>) {
  const [open, setOpen] = useState(false);
  const current = options.find((option) => option.value === value) ?? options[0];

  // Closes when focus moves to something outside the component, or to nothing.
  const closeOnLeave = (event: FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget;
    if (!(next instanceof Node) || !event.currentTarget.contains(next)) setOpen(false);
  };

  return (
    <div className="relative inline-block" onBlur={closeOnLeave}>
      <button
        type="button"
        className={
          `${minWidth} flex items-center justify-between gap-2 rounded-lg border border-border ` +
          "bg-surface-secondary px-3 py-2 text-sm text-text-primary transition-colors " +
          "focus:outline-none focus:ring-2 focus:ring-primary/50"
        }
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        onClick={() => setOpen((shown) => !shown)}
      >
        <span>{current?.label ?? ""}</span>
        <ChevronDown
          size={14}
          aria-hidden="true"
          className={`text-text-muted transition-transform ${open ? "rotate-180" : ""}`}
        />
      </button>
      {open && (
        <div
          role="listbox"
          aria-label={ariaLabel}
          className={`${minWidth} absolute right-0 top-full z-50 mt-1 overflow-hidden rounded-lg border border-border bg-surface py-1 shadow-lg`}
        >
          {options.map((option) => {
            const selected = option.value === value;
            return (
              <button
                key={String(option.value)}
                type="button"
                role="option"
                aria-selected={selected}
                className={
                  "block w-full px-3 py-2 text-left text-sm transition-colors " +
                  (selected ? "bg-primary/10 text-primary" : "text-text-primary hover:bg-surface-secondary")
                }
                // Keeps the focus on the button, so the blur rule cannot close the list before the click.
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => {
                  onChange(option.value);
                  setOpen(false);
                }}
              >
                {option.label}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

// The look that single-line and multi-line fields share.

export const FIELD_LABEL =
  "mb-1.5 block text-xs font-medium uppercase tracking-wider text-text-secondary";

export const FIELD_INPUT =
  "w-full rounded-lg border border-border bg-surface-secondary px-3 py-2 text-sm text-text-primary " +
  "placeholder:text-text-muted transition-colors " +
  "focus:border-primary focus:outline-none focus:ring-2 focus:ring-primary/50";

export const FIELD_ERROR = "mt-1 text-xs text-danger";

import type { HTMLAttributes, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";

/** A tool page of the vault: a centred column that scrolls inside the content frame. */
export function PageColumn({ title, subtitle, children }: { title: string; subtitle: string; children: ReactNode }) {
  return (
    <div className="h-full w-full overflow-y-auto">
      <div className="mx-auto max-w-xl p-6">
        <h1 className="text-xl font-semibold text-text-primary">{title}</h1>
        <p className="mt-1 text-sm text-text-secondary">{subtitle}</p>
        <div className="mt-6 flex flex-col gap-6">{children}</div>
      </div>
    </div>
  );
}

export interface PageSectionProps {
  title: string;
  icon?: LucideIcon;
  /** Controls at the right of the heading. */
  actions?: ReactNode;
  children: ReactNode;
}

/** A small heading over its content. */
export function PageSection({ title, icon: Icon, actions, children }: PageSectionProps) {
  return (
    <section aria-label={title}>
      <div className="mb-2 flex min-h-7 items-center justify-between gap-2">
        <h2 className="flex items-center gap-1.5 text-xs font-semibold uppercase tracking-wider text-text-secondary">
          {Icon && <Icon size={13} aria-hidden="true" />}
          {title}
        </h2>
        {actions && <div className="flex items-center gap-1">{actions}</div>}
      </div>
      {children}
    </section>
  );
}

/** The card under a section heading; its rows are separated by border lines. */
export function Card({ children, className = "", ...rest }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div {...rest} className={`divide-y divide-border rounded-xl border border-border bg-surface-secondary ${className}`}>
      {children}
    </div>
  );
}

export type PillTone = "good" | "bad";

const PILL_TONES: Record<PillTone, string> = {
  good: "bg-green-500/10 text-green-500",
  bad: "bg-red-500/10 text-red-400",
};

/** A short status word on a tinted background. */
export function StatusPill({ tone, children }: { tone: PillTone; children: ReactNode }) {
  return (
    <span className={`inline-flex shrink-0 items-center rounded-full px-2 py-0.5 text-[11px] font-medium ${PILL_TONES[tone]}`}>
      {children}
    </span>
  );
}

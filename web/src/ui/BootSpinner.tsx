/** Busy indicator shown while the stored session is being restored. */
export function BootSpinner() {
  return (
    <div
      className="flex h-screen w-screen items-center justify-center bg-[var(--color-surface-secondary)]"
      role="status"
      aria-busy="true"
      data-testid="boot-spinner"
    >
      <div className="h-6 w-6 animate-spin rounded-full border-2 border-[var(--color-primary)] border-t-transparent" />
    </div>
  );
}

/** Placeholder until the update card lands; the root component already shows it over every screen. */
export function UpdateNotifier() {
  return null;
}

// Field names in export and import records come from vault data and from files;
// a plain assignment of "__proto__" would swap the record's prototype (and drop
// the value) instead of storing it.
export function setOwnField(record: Record<string, unknown>, field: string, value: unknown): void {
  Object.defineProperty(record, field, { value, writable: true, enumerable: true, configurable: true });
}

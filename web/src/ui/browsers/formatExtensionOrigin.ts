/** "chrome-extension://<id>/" reads "Chrome Extension: <id>". */
export function formatExtensionOrigin(origin: string): string {
  const named = origin.replace("chrome-extension://", "Chrome Extension: ");
  return named.endsWith("/") ? named.slice(0, -1) : named;
}

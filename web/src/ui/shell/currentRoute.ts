/** What records name as the route: the address's fragment, or its path when there is none. */
export function currentRoute(): string {
  const fragment = window.location.hash.replace(/^#/, "");
  return fragment || window.location.pathname;
}

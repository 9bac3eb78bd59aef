// When a sidebar link is active: on its own path and on every path below it, so
// "/passwords" is active on "/passwords/create" but not on "/" or "/passwordsX".
export function isNavActive(pathname: string, target: string): boolean {
  return pathname === target || pathname.startsWith(`${target}/`);
}

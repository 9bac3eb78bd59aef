import type { LogFields } from "../../platform/logger";

export interface AuthTriple {
  authenticated: boolean;
  locked: boolean;
  hasUserKey: boolean;
}

/**
 * The fields of the "auth.state_changed" record for a move from `previous` to
 * `next`, or null when nothing is to be written: the first triple of a page life
 * is only remembered, and an unchanged triple (a key replaced by another) is no change.
 */
export function authStateChangeFields(previous: AuthTriple | null, next: AuthTriple, route: string): LogFields | null {
  if (previous === null) return null;
  if (
    previous.authenticated === next.authenticated &&
    previous.locked === next.locked &&
    previous.hasUserKey === next.hasUserKey
  ) {
    return null;
  }
  return {
    previous_authenticated: previous.authenticated,
    previous_locked: previous.locked,
    previous_has_user_key: previous.hasUserKey,
    authenticated: next.authenticated,
    locked: next.locked,
    has_user_key: next.hasUserKey,
    route,
  };
}

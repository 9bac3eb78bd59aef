import type { LogoutClickInfo } from "../../vault/authStore";
import { currentRoute } from "./currentRoute";

interface Activation {
  type: string;
  isTrusted: boolean;
  detail?: number;
  button?: number;
}

/** How a logout button was activated, for its record and the logout's own. */
export function logoutClickInfo(event: Activation): LogoutClickInfo {
  const active = document.activeElement;
  return {
    event_type: event.type,
    is_trusted: event.isTrusted,
    detail: event.detail ?? 0,
    button: event.button ?? 0,
    route: currentRoute(),
    active_element_tag: active ? active.tagName.toLowerCase() : null,
  };
}

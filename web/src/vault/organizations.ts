// The user's organizations and their keys, loaded for one session.

import { appLogger } from "../platform/logger";
import { isSessionEnded } from "../platform/sessionSignal";
import { writeStorage } from "../platform/storage";
import { ApiError } from "./api";
import { defaultOrgIdOf, errorMessage, ORGANIZATIONS, type AuthAccess } from "./authState";
import { unwrapOrgKeyWithUserKey, type SymmetricKey } from "./crypto";
import { OrganizationApi, type Organization } from "./services";
import type { Session } from "./session";

/** An organization key unwrapped with the user key; a failure is logged by the caller's rule. */
export function unwrapOrgKey(org: Organization, userKey: SymmetricKey): Promise<SymmetricKey> {
  return unwrapOrgKeyWithUserKey(org.encrypted_org_key as string, userKey);
}

/**
 * Loads the organizations into the state of `session` and unwraps the keys it
 * lacks. A failed request only logs; a session that ended meanwhile makes it
 * reject with `SessionEndedError`, and nothing of the load is kept.
 */
export async function loadOrganizations(access: AuthAccess, session: Session): Promise<void> {
  let organizations: Organization[];
  try {
    organizations = await OrganizationApi.getAll(session);
  } catch (error) {
    if (isSessionEnded(error)) throw error;
    void appLogger.error("org.fetch_failed", "Failed to fetch organizations", {
      status: error instanceof ApiError ? error.response.status : null,
      error: errorMessage(error),
    });
    console.error("Failed to fetch organizations:", errorMessage(error));
    return;
  }
  const orgKeys = { ...access.get().orgKeys };
  const userKey = access.get().userKey;
  if (userKey) {
    for (const org of organizations) {
      if (!org.encrypted_org_key || orgKeys[org.id]) continue;
      try {
        orgKeys[org.id] = await unwrapOrgKey(org, userKey);
      } catch (error) {
        console.error(`Failed to unwrap org key for org ${org.id}:`, errorMessage(error));
      }
    }
  }
  const defaultOrgId = defaultOrgIdOf(organizations);
  access.write(session, { organizations, defaultOrgId, orgKeys });
  writeStorage(ORGANIZATIONS, JSON.stringify(organizations), session.signal);
  void appLogger.info("org.fetch_success", "Organizations loaded", {
    organizations_count: organizations.length,
    default_org_present: defaultOrgId !== null,
  });
}

// Every server endpoint the client uses, with the bodies it sends.

import { apiClient, type ApiResponse, type SendOptions, type SessionTokens } from "./api";
import type { KdfConfig } from "./crypto";
import type { OrgItem } from "./items";
import type { Session } from "./session";

export interface UserProfile {
  email?: string;
  name?: string;
  [key: string]: unknown;
}

export interface SignInAnswer {
  access_token?: string;
  refresh_token?: string;
  protected_user_key?: string;
  user?: UserProfile;
  two_factor_required?: boolean;
  two_factor_token?: string;
  require_two_factor_setup?: { is_mandatory?: boolean };
  [key: string]: unknown;
}

export interface SignInRequest {
  email: string;
  master_password_hash: string;
  app: "desktop";
}

export type VerifyTwoFactorRequest =
  | { two_factor_token: string; totp_code: string }
  | { two_factor_token: string; recovery_code: string };

export interface Organization {
  id: string;
  public_id: string;
  name: string;
  is_personal: boolean;
  encrypted_org_key?: string | null;
  plan?: string;
  subscription_status?: string;
  [key: string]: unknown;
}

export interface ItemQuery {
  type?: number;
  per_page?: number;
  search?: string;
  is_favorite?: boolean;
  folder_id?: string;
}

export interface CreateItemBody {
  item_type: number;
  data: string;
  metadata: Record<string, unknown>;
  folder_id?: string;
  is_favorite: boolean;
  auto_fill: boolean;
  auto_login: boolean;
  reprompt: boolean;
}

export interface UpdateItemBody {
  data: string;
  metadata: Record<string, unknown>;
  folder_id?: string | null;
  is_favorite?: boolean;
  auto_fill?: boolean;
  auto_login?: boolean;
  reprompt?: boolean;
}

export type ItemAnswer = { item?: OrgItem } | OrgItem | null;

export class AuthApi {
  /** The e-mail goes out as typed (only trimmed): the server decides how it compares. */
  static async preLogin(email: string, session?: Session): Promise<KdfConfig> {
    const answer = await apiClient.get<KdfConfig>(`/auth/prelogin?email=${encodeURIComponent(email.trim())}`, { session });
    return answer.data;
  }

  static async signIn(body: SignInRequest, options?: SendOptions): Promise<SignInAnswer> {
    return (await apiClient.post<SignInAnswer>("/auth/signin", body, options)).data ?? {};
  }

  static async verify2FA(body: VerifyTwoFactorRequest, options?: SendOptions): Promise<SignInAnswer> {
    return (await apiClient.post<SignInAnswer>("/auth/2fa/verify", body, options)).data ?? {};
  }

  /** The sign-out of a session that has ended here, with its own tokens. */
  static async logout(tokens: SessionTokens): Promise<void> {
    await apiClient.transport.signOut(tokens);
  }
}

function itemQueryString(query: ItemQuery): string {
  const params = new URLSearchParams();
  if (query.type !== undefined && query.type !== null) params.set("type", String(query.type));
  if (query.per_page !== undefined && query.per_page !== null) params.set("per_page", String(query.per_page));
  if (query.search) params.set("search", query.search);
  if (query.is_favorite !== undefined && query.is_favorite !== null) params.set("is_favorite", String(query.is_favorite));
  if (query.folder_id) params.set("folder_id", query.folder_id);
  const text = params.toString();
  return text ? `?${text}` : "";
}

export class OrganizationApi {
  static async getAll(session?: Session): Promise<Organization[]> {
    const answer = await apiClient.get<unknown>("/api/organizations", { session });
    return Array.isArray(answer.data) ? (answer.data as Organization[]) : [];
  }

  static async listItems(publicId: string, query: ItemQuery = {}, session?: Session): Promise<{ items?: OrgItem[] } | OrgItem[] | null> {
    const answer = await apiClient.get<{ items?: OrgItem[] } | OrgItem[] | null>(
      `/api/organizations/${publicId}/items${itemQueryString(query)}`,
      { session },
    );
    return answer.data;
  }

  static async createItem(publicId: string, body: CreateItemBody, session?: Session): Promise<ItemAnswer> {
    return (await apiClient.post<ItemAnswer>(`/api/organizations/${publicId}/items`, body, { session })).data;
  }

  static async updateItem(id: string | number, body: UpdateItemBody, session?: Session): Promise<ItemAnswer> {
    return (await apiClient.put<ItemAnswer>(`/api/org-items/${id}`, body, { session })).data;
  }

  static async deleteItem(id: string | number, session?: Session): Promise<ApiResponse> {
    return apiClient.delete(`/api/org-items/${id}`, { session });
  }
}

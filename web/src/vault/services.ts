// Every server endpoint the client uses, with the bodies it sends.

import { apiClient, type ApiResponse } from "./api";
import type { KdfConfig } from "./crypto";
import type { OrgItem } from "./items";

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
  static async preLogin(email: string): Promise<KdfConfig> {
    const answer = await apiClient.get<KdfConfig>(`/auth/prelogin?email=${encodeURIComponent(email.trim())}`);
    return answer.data;
  }

  static async signIn(body: SignInRequest): Promise<SignInAnswer> {
    return (await apiClient.post<SignInAnswer>("/auth/signin", body)).data ?? {};
  }

  static async verify2FA(body: VerifyTwoFactorRequest): Promise<SignInAnswer> {
    return (await apiClient.post<SignInAnswer>("/auth/2fa/verify", body)).data ?? {};
  }

  static async logout(): Promise<void> {
    await apiClient.post("/api/signout");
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
  static async getAll(): Promise<Organization[]> {
    const answer = await apiClient.get<unknown>("/api/organizations");
    return Array.isArray(answer.data) ? (answer.data as Organization[]) : [];
  }

  static async listItems(publicId: string, query: ItemQuery = {}): Promise<{ items?: OrgItem[] } | OrgItem[] | null> {
    const answer = await apiClient.get<{ items?: OrgItem[] } | OrgItem[] | null>(
      `/api/organizations/${publicId}/items${itemQueryString(query)}`,
    );
    return answer.data;
  }

  static async createItem(publicId: string, body: CreateItemBody): Promise<ItemAnswer> {
    return (await apiClient.post<ItemAnswer>(`/api/organizations/${publicId}/items`, body)).data;
  }

  static async updateItem(id: string | number, body: UpdateItemBody): Promise<ItemAnswer> {
    return (await apiClient.put<ItemAnswer>(`/api/org-items/${id}`, body)).data;
  }

  static async deleteItem(id: string | number): Promise<ApiResponse> {
    return apiClient.delete(`/api/org-items/${id}`);
  }
}

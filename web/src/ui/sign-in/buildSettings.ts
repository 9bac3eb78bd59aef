// Settings of the build (Vite environment), with the defaults of the released product.

const WEB_VAULT_URL = (import.meta.env.VITE_TORNVALE_WEB_VAULT_URL as string | undefined) || "https://vault.tornvale.io";

/** The web vault's sign-up page, opened in the system's browser. */
export const SIGN_UP_URL = new URL("/sign-up", WEB_VAULT_URL).href;

/** The sample address shown in the empty e-mail field. */
export const SAMPLE_EMAIL = (import.meta.env.VITE_TORNVALE_SAMPLE_EMAIL as string | undefined) || "name@example.com";

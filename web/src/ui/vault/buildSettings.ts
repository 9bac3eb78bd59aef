// Settings of the build (Vite environment) that the vault layout needs, with the
// defaults of the released product. The favicon origin must stay the one that the
// native build names in the page's img-src (its TORNVALE_FAVICON_ORIGIN).

/** Scheme and host of the site-icon service, without a path or a trailing slash. */
export const FAVICON_ORIGIN = new URL(
  (import.meta.env.VITE_TORNVALE_FAVICON_ORIGIN as string | undefined) || "https://icons.tornvale.io",
).origin;

/** The feedback form, opened in the system's browser. */
export const FEEDBACK_URL = (import.meta.env.VITE_TORNVALE_FEEDBACK_URL as string | undefined) || "https://tornvale.io/feedback";

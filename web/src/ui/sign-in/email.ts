const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** A plausible e-mail address: a local part, "@", and a domain with a dot inside it. */
export function isValidEmail(text: string): boolean {
  return EMAIL_PATTERN.test(text);
}

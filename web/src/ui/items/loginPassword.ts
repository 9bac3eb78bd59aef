// The login editor's one-click password: no options, one fixed alphabet. It
// takes each random value modulo the alphabet's size, which favours the first
// 44 characters by about one part in 56 million; the generator page draws
// without that bias.

export const LOGIN_PASSWORD_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()_+-=";
export const LOGIN_PASSWORD_LENGTH = 20;

/** One character per random value: the value modulo the alphabet's size. */
export function loginPasswordFrom(randomValues: ArrayLike<number>): string {
  let password = "";
  for (let index = 0; index < randomValues.length; index += 1) {
    password += LOGIN_PASSWORD_ALPHABET[randomValues[index]! % LOGIN_PASSWORD_ALPHABET.length];
  }
  return password;
}

export function generateLoginPassword(): string {
  return loginPasswordFrom(crypto.getRandomValues(new Uint32Array(LOGIN_PASSWORD_LENGTH)));
}

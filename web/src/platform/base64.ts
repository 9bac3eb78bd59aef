// Standard base64 (with "=" padding) to bytes. The web view's own decoder, where it
// has one, is many times faster than the loop below: response bodies arrive as
// base64 pieces of a mebibyte, and every vault item carries three base64 pieces.

type Bytes = Uint8Array<ArrayBuffer>;

const withDecoder = Uint8Array as { fromBase64?: (text: string) => Bytes };
const hasNativeDecoder = typeof withDecoder.fromBase64 === "function";

export function decodeBase64(text: string): Bytes {
  if (hasNativeDecoder) return withDecoder.fromBase64!(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The native build embeds dist/ and serves it from its own scheme, so every
// reference must be an absolute path inside the bundle and nothing may be inlined
// (the page's policy admits no inline script).
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true, fs: { allow: [".."] } },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    // Sign-in tests derive keys at real iteration counts (up to 2,000,000 rounds of
    // PBKDF2), which takes seconds on a busy machine.
    testTimeout: 20_000,
    include: ["src/**/*.test.{ts,tsx}", "../tests/web/**/*.test.{ts,tsx}"],
  },
});

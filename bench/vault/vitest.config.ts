// Run on demand from web/: npx vitest bench --run --config ../bench/vault/vitest.config.ts
// (a plain object: this folder has no node_modules of its own to resolve vitest/config from)
export default {
  root: __dirname,
  test: {
    environment: "jsdom",
    benchmark: { include: ["*.bench.ts"] },
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
};

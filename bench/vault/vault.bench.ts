// Time to a filled vault store: list and decrypt every item of two organizations
// from the test vault server, and one master-password unlock at the PBKDF2 floor.
import { afterAll, bench, describe } from "vitest";
import { newKeystore, openPage, startVaultServer, type ItemSeed } from "../../tests/web/vault/harness";

const PASSWORD = "benchmark master password";

function items(count: number, offset: number): ItemSeed[] {
  return Array.from({ length: count }, (_, i) => {
    const n = offset + i;
    return n % 2 === 0
      ? {
          item_type: 1,
          metadata: { name: `Site ${n}`, uri_hint: `site${n}.example.com` },
          data: {
            name: `Site ${n}`,
            username: `user${n}`,
            password: `pw-${n}-${"x".repeat(16)}`,
            notes: "",
            uris: [{ uri: `https://site${n}.example.com/login`, match: null }],
          },
        }
      : { item_type: 2, metadata: { name: `Note ${n}` }, data: { name: `Note ${n}`, notes: "n".repeat(200), attachments: [] } };
  });
}

const server = await startVaultServer();
const page = await openPage(newKeystore());
const auth = page.auth.authStore;
const vault = page.vault.vaultStore;

type Snapshot = { state: ReturnType<typeof auth.getState>; access: string; refresh: string };

async function signedInWith(total: number, tag: string): Promise<Snapshot> {
  const email = `bench-${tag}@example.test`;
  await server.addAccount({
    email,
    password: PASSWORD,
    organizations: [
      { name: "Personal", is_personal: true, items: items(total / 2, 0) },
      { name: "Team", items: items(total / 2, total / 2) },
    ],
  });
  await auth.getState().login({ email, master_password: PASSWORD, server: server.url });
  return {
    state: auth.getState(),
    access: page.secrets.getSessionSecret("access_token")!,
    refresh: page.secrets.getSessionSecret("refresh_token")!,
  };
}

const sessions = { 1000: await signedInWith(1000, "1k"), 10000: await signedInWith(10000, "10k") };

function use(snapshot: Snapshot): void {
  auth.setState(snapshot.state);
  void page.secrets.setSessionSecrets({ access_token: snapshot.access, refresh_token: snapshot.refresh });
}

afterAll(async () => {
  await server.stop();
});

describe("vault fetch, two organizations", () => {
  for (const total of [1000, 10000] as const) {
    bench(
      `fetch and decrypt ${total} items`,
      async () => {
        use(sessions[total]);
        await vault.getState().fetchItems();
        if (vault.getState().items.length !== total) throw new Error(`expected ${total} items`);
      },
      { iterations: total === 1000 ? 10 : 5, warmupIterations: 1, time: 0 },
    );
  }
});

describe("unlock", () => {
  bench(
    "unlock with 600,000 PBKDF2 iterations",
    async () => {
      use(sessions[10000]); // the account signed in last: its protected user key is in memory
      await auth.getState().lock();
      await auth.getState().unlock(PASSWORD);
    },
    { iterations: 5, warmupIterations: 1, time: 0 },
  );
});

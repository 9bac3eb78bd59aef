#!/usr/bin/env node
// Vault export and re-import of 10,000 items in the real window: the time each
// takes (from the settings page's own "requested" record to its "completed"
// record) and the peak resident memory of the page's web process.
//
//   TORNVALE_BIN=$PWD/build/test/src/tornvale bash scripts/with-test-session.sh node bench/transfer/transfer_bench.mjs [COUNT]
//
// Only a test build lets WebDriver drive the window, so the times include its
// sanitizers and debug code; compare runs of the same build with each other.
// The items lie in two organizations: the vault store fetches at most 5,000
// items per organization, and the re-import puts all of them into one.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { createVaultServer } from "../../tests/vault-server/server.mjs";
import { AppSession } from "../../tests/e2e/harness.mjs";
import { appLog, chooseFolder, openPage, signIn, waitText } from "../../tests/e2e/screens.mjs";

const COUNT = Number(process.argv[2] ?? 10_000);
const PASSWORD = "benchmark master password";

// The five exported categories in turn, each with a few fields of ordinary length.
function seedItems(count) {
  return Array.from({ length: count }, (_, n) => {
    switch (n % 5) {
      case 0:
        return {
          item_type: 1,
          metadata: { name: `Site ${n}`, uri_hint: `site${n}.example.com` },
          data: { name: `Site ${n}`, username: `user${n}`, password: `=pw-${n}-xxxxxxxxxxxx`, notes: "", uris: [{ uri: `https://site${n}.example.com/`, match: null }] },
        };
      case 1:
        return { item_type: 2, metadata: { name: `Note ${n}` }, data: { name: `Note ${n}`, notes: `line one, "two"\nline ${n}`, attachments: [] } };
      case 2:
        return {
          item_type: 3,
          metadata: { name: `Card ${n}`, brand: "Visa" },
          data: { name: `Card ${n}`, name_on_card: "Ann Example", card_type: "Visa", card_number: "4111111111111111", security_code: "123", exp_month: "05", exp_year: "2030" },
        };
      case 3:
        return {
          item_type: 4,
          metadata: { name: `Bank ${n}` },
          data: { name: "Ann Example", bank_name: `Bank ${n}`, account_type: "EUR", routing_number: "12345", account_number: String(n), iban_number: "DE89370400440532013000", pin: "9876" },
        };
      default:
        return { item_type: 9, metadata: { name: `Address ${n}` }, data: { title: `Address ${n}`, first_name: "Ann", last_name: "Example", address1: `${n} Main St`, city: "Springfield", zip: "12345", country: "US", attachments: [] } };
    }
  });
}

function webProcessPid(app) {
  const appPid = execFileSync("ps", ["-o", "pid=", "--ppid", String(app.driver.pid)], { encoding: "utf8" }).trim();
  return execFileSync("ps", ["-o", "pid=,comm=", "--ppid", appPid], { encoding: "utf8" })
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .find(([, comm]) => comm === "WebKitWebProces")?.[0];
}

/** Resident and peak resident memory of a process in MiB. */
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? NaN);
  return { rssMiB: kib("VmRSS") / 1024, peakMiB: kib("VmHWM") / 1024 };
}

function between(app, from, to) {
  const records = appLog(app);
  const start = records.findLast((r) => r.event === from);
  const end = records.findLast((r) => r.event === to);
  return Date.parse(end.timestamp) - Date.parse(start.timestamp);
}

const vault = createVaultServer();
const { url: base } = await vault.listen(0);
const seeded = seedItems(COUNT);
await vault.addAccount({
  email: "full@example.test",
  password: PASSWORD,
  organizations: [
    { name: "Personal", is_personal: true, items: seeded.slice(0, COUNT / 2) },
    { name: "Team", items: seeded.slice(COUNT / 2) },
  ],
});
await vault.addAccount({ email: "empty@example.test", password: PASSWORD });

const app = await AppSession.start();
try {
  const pid = webProcessPid(app);
  await signIn(app, { email: "full@example.test", password: PASSWORD, server: base });
  await openPage(app, "#/settings");
  await waitText(app, "Export Vault");
  const loaded = memory(pid);

  const out = join(app.home, "export");
  mkdirSync(out);
  await app.clickElement(await app.button("Export VaultDownload all items as CSV files"));
  await chooseFolder(app, "Choose export folder", out);
  await waitText(app, "Exported 6 file(s)", 600_000);
  // The time the user spends in the folder chooser is not the export's.
  const exportMs = between(app, "settings.export_items_requested", "settings.export_items_succeeded");
  const exported = memory(pid);
  const backup = readdirSync(out).find((name) => name.endsWith(".json"));
  const backupItems = JSON.parse(readFileSync(join(out, backup), "utf8")).items.length;
  if (backupItems !== COUNT) throw new Error(`the backup holds ${backupItems} of ${COUNT} items`);
  await signIn(app, { email: "empty@example.test", password: PASSWORD, server: base });
  await openPage(app, "#/settings");
  await waitText(app, "Import Items");
  const before = memory(pid);
  await app.type(await app.find("[data-testid=import-file-input]"), join(out, backup));
  await waitText(app, `Imported ${COUNT} of ${COUNT} items`, 3_600_000);
  const importMs = between(app, "settings.import_items_requested", "settings.import_items_completed");
  const imported = memory(pid);

  console.log(JSON.stringify({
    items: COUNT,
    export_ms: exportMs,
    import_ms: importMs,
    import_ms_per_item: Number((importMs / COUNT).toFixed(2)),
    web_process_rss_mib: { signed_in_with_items: loaded.rssMiB, after_export: exported.rssMiB, before_import: before.rssMiB, after_import: imported.rssMiB },
    web_process_peak_mib: { through_export: exported.peakMiB, through_import: imported.peakMiB },
  }, null, 2));
} finally {
  await app.stop();
  await vault.close();
}

// Builds nothing: runs the browser tests against the built `quarnel` (QUARNEL_BIN, relative to
// frontend/web) and, for the stand-in cases, the page that build embeds (QUARNEL_PAGE_DIR).
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { availableParallelism } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { shots } from "./browser.mjs";
import { pageDir, quarnelBinary } from "./quarnel.mjs";

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(pageDir, "index.html"))) {
  console.error(`e2e: no ${join(pageDir, "index.html")}; build quarnel first or set QUARNEL_PAGE_DIR`);
  process.exit(1);
}
if (!existsSync(quarnelBinary)) {
  console.error(`e2e: no ${quarnelBinary}; build quarnel first or set QUARNEL_BIN`);
  process.exit(1);
}
const files = ["frame", "instances", "clone", "import", "transfer", "sync", "launch", "screenshots", "skins", "home", "settings", "addons", "packs", "catalogue", "catalogue-curseforge", "modpacks", "modpack-import", "modpack-updates", "modpack-export", "datapacks", "worlds", "deps", "updates", "updates-real", "self-update", "overview", "logs", "servers", "servers-hosting", "server-console-logs", "translations", "server-settings", "server-addons", "server-mods", "screens", "wording", "pickers", "picked-files", "walk-screens", "controls"].map((name) => join(here, `${name}.test.mjs`));
// Each test starts its own program, home folder, ports and browser, so files run side by side:
// QUARNEL_E2E_JOBS at once (default: one more than the cores, at most four). A file waits on its
// program and browser at times, and on 2 cores two at once left a tenth of the time idle.
const jobs = Number(process.env.QUARNEL_E2E_JOBS) || Math.min(4, availableParallelism() + 1);
// Names given on the command line ("servers" or "tests/e2e/servers.test.mjs") pick those files.
const picked = process.argv.slice(2).map((arg) => join(here, `${arg.replace(/^.*\//, "").replace(/\.test\.mjs$/, "")}.test.mjs`));
for (const file of picked) {
  if (!files.includes(file)) {
    console.error(`e2e: ${file} is not one of the browser test files`);
    process.exit(1);
  }
}
// The usual report on the terminal, and one line per failed test in a file of its own (never
// one left by an earlier run), which ./dev test repeats at its end. A failed test's screenshots
// and logs go to failed/ beside it (browser.mjs), also only this run's.
mkdirSync(shots, { recursive: true });
const failed = join(shots, "failed.txt");
rmSync(failed, { force: true });
rmSync(join(shots, "failed"), { recursive: true, force: true });
const reporters = ["--test-reporter", process.stdout.isTTY ? "spec" : "tap", "--test-reporter-destination", "stdout", "--test-reporter", join(here, "failures.mjs"), "--test-reporter-destination", failed];
const r = spawnSync(process.execPath, ["--test", `--test-concurrency=${jobs}`, ...reporters, ...(picked.length ? picked : files)], {
  stdio: "inherit",
});
const named = r.status !== 0 && existsSync(failed) ? readFileSync(failed, "utf8") : "";
if (named) console.error(`e2e: failed:\n${named}e2e: their screenshots and the programs' logs: ${join(shots, "failed")}`);
process.exit(r.status ?? 1);

// A dedicated server's Hosting and Backups tabs and its diagnosis banner on the real
// `quarnel --headless`, in both languages: a saved SFTP target signed in by key to a real sshd,
// the first-time host-key panel, an upload held mid-way (the sshd fixture's gate), cancelled and
// continued, compared with the server's files; the size check; snapshots made, restored and
// deleted; the zip export; the schedule. A server zip imported and a client instance made from
// it. Then the banner's EULA and heap repairs with the stand-in server (tests/support/tiny_server)
// on real Java 17.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel, startKeyring } from "./quarnel.mjs";
import { JAVA, freePort, gameMirror } from "./servers-fixture.mjs";
import { startPasswordSftp, startSshd } from "./sshd-fixture.mjs";
import { waitFor } from "./wait.mjs";
import { IntlMessageFormat } from "intl-messageformat";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;
const here = dirname(fileURLToPath(import.meta.url));
const locales = Object.fromEntries(["en", "ru"].map((l) => [l, JSON.parse(readFileSync(join(here, "..", "..", "src/lib/i18n/locales", `${l}.json`), "utf8"))]));
/** A text of the locale by its key, with `{name}` values filled in. */
const text = (language, key, values = {}) =>
  Object.entries(values).reduce((s, [k, v]) => s.replaceAll(`{${k}}`, String(v)), key.split(".").reduce((o, k) => o[k], locales[language]));

const PART = 256 * 1024;
const PARTS = 40;

/** A stopped server "Lobby" made from the mirror, on Java 17 and a port of its own. */
async function makeServer(quarnel) {
  const [status, created] = await quarnel.call("server_create", { name: "Lobby", mcVersion: "1.20.4", loader: "vanilla", loaderVersion: null, maxHeapMb: 1024, eulaAccepted: true, createdFromInstance: null });
  assert.equal(status, 200, JSON.stringify(created));
  const id = created.server.id;
  const [javaStatus] = await quarnel.call("server_set_java", { id, choice: { kind: "custom", path: JAVA } });
  assert.equal(javaStatus, 200);
  const runtime = join(quarnel.dataRoot, "servers", id, "runtime");
  writeFileSync(join(runtime, "server.properties"), `server-port=${await freePort()}\nonline-mode=false\n`);
  return { id, runtime, dir: join(quarnel.dataRoot, "servers", id) };
}

async function openServerTab(page, tab) {
  await page.getByTestId("rail-servers").click();
  await page.getByTestId("servers-tab-hosting").click();
  await page.getByTestId("server-workspace").waitFor();
  await page.locator(`#server-panel-tab-${tab}`).click();
}

const openLines = (log) => log.split("\n").filter((l) => /\bopen "/.test(l));

for (const language of ["en", "ru"]) {
  describe(`server hosting (${language})`, () => {
    it("saves a target, trusts the host key once seen, uploads, cancels, continues, backs up and exports", async () => {
      const tr = (key, values) => text(language, key, values);
      const mirror = await gameMirror(running);
      const sshd = await startSshd();
      running.add(sshd.stop);
      const keyring = await startKeyring();
      running.add(keyring.stop);
      const remote = mkdtempSync(join(tmpdir(), "quarnel-e2e-remote-"));
      running.add(() => rmSync(remote, { recursive: true, force: true }));
      const exportDest = join(tmpdir(), `quarnel-e2e-export-${process.pid}-${language}.zip`);
      running.add(() => rmSync(exportDest, { force: true }));

      let server;
      // The event socket passes through the test, which can hold what the program sends on it.
      const events = { held: null, socket: undefined, opened: 0 };
      const saveAsked = [];
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 1000 }, keyring, refusals: true, prepare: async (q) => (server = await makeServer(q)),
        env: { QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json`, QUARNEL_TEST_PICK_FILES: sshd.clientKey },
        route: async (p) => {
          await p.routeWebSocket(/\/events/, (ws) => {
            ws.connectToServer().onMessage((m) => (events.held ? events.held.push(m) : ws.send(m)));
            events.socket = ws;
            events.opened++;
          });
          await p.route((url) => decodeURIComponent(url.pathname) === "/ipc/plugin:dialog|save", (route) => {
            saveAsked.push(JSON.parse(route.request().postData() ?? "{}"));
            return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(exportDest) });
          });
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `servers-hosting-${name}-${language}.png`), fullPage: true });
      // Equal parts, so that whatever order they go in, the gate holds the upload with parts still
      // to send and more than 16 done (the progress record is saved every 16 files).
      mkdirSync(join(server.runtime, "world"), { recursive: true });
      writeFileSync(join(server.runtime, "world", "level.dat"), "level one");
      mkdirSync(join(server.runtime, "big"), { recursive: true });
      for (let i = 0; i < PARTS; i++) writeFileSync(join(server.runtime, "big", `part-${i}.bin`), randomBytes(PART));

      await openServerTab(page, "hosting");
      await page.getByTestId("server-hosting").waitFor();
      const upload = page.getByTestId("hosting-upload-button");
      assert.equal(await upload.textContent(), tr("servers.hosting.upload"));
      // Nothing typed yet: saving and uploading wait for a valid form.
      assert.equal(await page.getByTestId("hosting-save").locator("..").isDisabled(), true);

      await page.getByTestId("hosting-host").fill("127.0.0.1");
      await page.getByTestId("hosting-port").fill("0");
      assert.equal(await page.getByTestId("hosting-port").getAttribute("aria-invalid"), "true");
      await page.getByTestId("hosting-port").fill(String(sshd.port));
      assert.equal(await page.getByTestId("hosting-port").getAttribute("aria-invalid"), "false");
      await page.getByTestId("hosting-user").fill(sshd.user);
      await page.getByTestId("hosting-remote-path").fill(remote);
      await page.getByTestId("hosting-auth-key").check();
      // The key comes from the file chooser.
      await page.getByTestId("hosting-key-browse").click();
      await page.waitForFunction((want) => document.querySelector('[data-testid="hosting-key-path"]')?.value === want, sshd.clientKey);
      await page.getByTestId("hosting-save").click();
      await page.getByTestId("hosting-save-message").getByText(tr("servers.hosting.saved")).waitFor();
      const [, rows] = await quarnel.call("server_list");
      const saved = rows[0].upload;
      assert.deepEqual([saved.host, saved.port, saved.user, saved.remote_path, saved.known_host_fp ?? null], ["127.0.0.1", sshd.port, sshd.user, remote, null]);
      const [, auth] = await quarnel.call("server_get_upload_auth", { id: server.id });
      assert.deepEqual(auth, { method: "key", private_key_path: sshd.clientKey });

      // The size check before the key is trusted: the host is not asked for its free space.
      await page.getByTestId("hosting-check-size").click();
      await page.getByTestId("hosting-preflight").waitFor();
      assert.match(await page.getByTestId("hosting-preflight").textContent(), new RegExp(tr("servers.hosting.preflightUnknown").replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));

      // First upload: the host's key is shown before any file is sent.
      await upload.click();
      await page.getByTestId("host-key-first").waitFor();
      assert.equal(await page.getByTestId("host-key-fingerprint").textContent(), sshd.fingerprint);
      assert.deepEqual(openLines(sshd.sftpLog()), [], "no file was opened before the key was trusted");
      await shot("host-key");

      // Trusted: the upload runs until the gate holds it, then is cancelled.
      sshd.hold(28 * PART);
      await page.getByTestId("host-key-trust").click();
      await page.getByTestId("hosting-progress").waitFor();
      await page.waitForFunction(() => / \/ .* · /.test(document.querySelector('[data-testid="hosting-upload-button"]')?.textContent ?? ""), null, { timeout: 60000 });
      await page.getByTestId("server-idle-uploading").waitFor();
      await sshd.held();
      assert.equal(await page.getByTestId("server-start").locator("..").isDisabled(), true, "no start while uploading");
      // The rail keeps the upload in sight, and Start says why it waits.
      await page.getByTestId("rail-servers-uploading").waitFor();
      assert.equal(await page.getByTestId("rail-servers").getAttribute("aria-label"), `${tr("shell.rail.servers")} · ${tr("sidebar.serversUploading")}`);
      await page.getByTestId("server-start").locator("..").hover();
      await page.locator("#q-tooltip.shown").getByText(tr("servers.hosting.startBlockedByUpload"), { exact: true }).waitFor();
      assert.equal(tr("servers.hosting.startBlockedByUpload"), { en: "Idle while uploading to hosting", ru: "Недоступно во время загрузки на хостинг" }[language]);
      await shot("uploading");
      await page.getByTestId("hosting-cancel-upload").click();
      sshd.release();
      const resume = page.getByTestId("hosting-resume");
      await resume.waitFor({ timeout: 60000 });
      assert.deepEqual(await page.getByTestId("hosting-upload-error").allTextContents(), [], "a cancel shows no error");
      assert.equal(await page.getByTestId("rail-servers-uploading").count(), 0, "an ended upload leaves the rail");
      assert.equal(await page.getByTestId("rail-servers").getAttribute("aria-label"), tr("shell.rail.servers"));
      const [, state] = await quarnel.call("server_upload_resume_state", { id: server.id });
      assert.equal(state.resumable, true);
      assert.ok(state.files_done >= 16 && state.files_done < state.files_total, JSON.stringify(state));
      assert.match(await resume.textContent(), new RegExp(`${state.files_done}.*${state.files_total}`));
      await shot("resume");

      // Continue: only what the saved progress does not show as done is sent again (and the file
      // handed out last, which may have been cut off), then the trees match.
      const manifest = JSON.parse(readFileSync(join(server.dir, "upload-progress.json"), "utf8"));
      const undone = manifest.files.filter((f) => !f.done || f.rel === manifest.in_flight).length;
      assert.ok(undone < manifest.files.length, JSON.stringify(manifest));
      sshd.hold(null);
      const before = openLines(sshd.sftpLog()).length;
      await page.getByTestId("hosting-resume-upload").click();
      await page.getByTestId("hosting-uploaded").waitFor({ timeout: 60000 });
      assert.equal(openLines(sshd.sftpLog()).length - before, undone);
      for (const sub of ["big", "world"]) execFileSync("diff", ["-r", join(server.runtime, sub), join(remote, sub)]);
      await page.getByTestId("hosting-last-upload").waitFor();
      const [, uploaded] = await quarnel.call("server_list");
      assert.equal(uploaded[0].upload.known_host_fp, sshd.fingerprint);
      assert.equal(await page.getByTestId("hosting-resume").count(), 0);

      // Trusted now: the size check asks the host for its free space.
      await page.getByTestId("hosting-check-size").click();
      await page.getByText(tr("servers.hosting.preflightFree", { size: "" }).trim(), { exact: false }).waitFor();
      await shot("uploaded");

      // The host comes back with another key: nothing is sent until that key is confirmed.
      const trustedFp = sshd.fingerprint;
      await sshd.switchHostKey();
      const opensBefore = openLines(sshd.sftpLog()).length;
      await upload.click();
      await page.getByTestId("host-key-changed").waitFor({ timeout: 60000 });
      assert.equal(await page.getByTestId("host-key-fingerprint").textContent(), sshd.fingerprint);
      assert.notEqual(sshd.fingerprint, trustedFp);
      assert.equal(openLines(sshd.sftpLog()).length, opensBefore);
      assert.equal(await page.getByTestId("hosting-upload-error").count(), 0);
      const [, unchanged] = await quarnel.call("server_list");
      assert.equal(unchanged[0].upload.known_host_fp, trustedFp);
      await shot("host-key-changed");
      // Events and answers travel apart: this run's events reach the page only after its answer,
      // then the socket drops. Once the page has connected again it has read them all, and the
      // upload still shows as done.
      events.held = [];
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/server_upload");
      await page.getByTestId("host-key-trust").click();
      await answered;
      await page.getByTestId("hosting-uploaded").waitFor({ timeout: 60000 });
      const late = events.held;
      events.held = null;
      assert.ok(late.some((m) => String(m).includes('"server-upload-progress"')), "the run sent progress");
      const opened = events.opened;
      for (const m of late) events.socket.send(m);
      await events.socket.close();
      await waitFor(() => events.opened > opened, { what: "the page to connect its events again" });
      await page.getByTestId("hosting-uploaded").waitFor();
      assert.equal(await page.getByTestId("hosting-progress").count(), 0);
      await page.waitForFunction(() => !document.querySelector('[data-testid="host-key-changed"]'));
      const [, retrusted] = await quarnel.call("server_list");
      assert.equal(retrusted[0].upload.known_host_fp, sshd.fingerprint);

      // The schedule: a fraction of a minute is stored as one.
      await page.getByTestId("auto-backup-enable").check();
      await page.getByTestId("auto-backup-interval").fill("0.4");
      await page.getByTestId("auto-backup-apply").click();
      await page.getByTestId("auto-backup-message").getByText(tr("servers.backups.autoSaved")).waitFor();
      const [, policy] = await quarnel.call("server_backup_policy_get", { id: server.id });
      assert.equal(policy.enabled, true);
      assert.equal(policy.interval_minutes, 1);

      // Export: the zip holds the server's files.
      await page.getByTestId("hosting-export-zip").click();
      await page.getByTestId("hosting-export-message").getByText(tr("servers.hosting.exported")).waitFor({ timeout: 60000 });
      // The save dialog proposes the server's name as a zip.
      assert.equal(saveAsked.length, 1);
      assert.equal(saveAsked[0].options.defaultPath, "Lobby.zip");
      assert.deepEqual(saveAsked[0].options.filters, [{ name: tr("common.fileFilter.zip"), extensions: ["zip"] }]);
      assert.equal(tr("common.fileFilter.zip"), "Zip");
      const listing = execFileSync("unzip", ["-l", exportDest], { encoding: "utf8" });
      assert.match(listing, /world\/level\.dat/);
      assert.match(listing, /big\/part-39\.bin/);

      // Backups: made, restored over a changed world, deleted.
      await page.locator("#server-panel-tab-backups").click();
      await page.getByTestId("backups-empty").waitFor();
      await page.getByTestId("backup-create").click();
      await page.getByTestId("backup-row").first().waitFor({ timeout: 60000 });
      assert.equal(await page.getByTestId("backup-row").count(), 1);
      writeFileSync(join(server.runtime, "world", "level.dat"), "level two");
      const name = await page.getByTestId("backup-name").first().textContent();
      await page.getByTestId("backup-restore").first().click();
      assert.equal(await page.getByTestId("backup-confirm-text").textContent(), tr("servers.backups.restoreConfirm", { name }));
      await shot("backup-confirm");
      await page.getByTestId("backup-confirm").click();
      await page.waitForFunction(() => !document.querySelector('[data-testid="backup-confirm"]'), null, { timeout: 60000 });
      assert.equal(readFileSync(join(server.runtime, "world", "level.dat"), "utf8"), "level one");
      // The state before the restore was kept as a backup of its own.
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="backup-row"]').length === 2);
      await shot("backups");
      const names = await page.getByTestId("backup-name").allTextContents();
      const row = page.getByTestId("backup-row").filter({ hasText: name });
      await row.getByTestId("backup-delete").click();
      assert.equal(await row.getByTestId("backup-confirm-text").textContent(), tr("servers.backups.deleteConfirm", { name }));
      await row.getByTestId("backup-confirm").click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="backup-row"]').length === 1);
      assert.deepEqual(await page.getByTestId("backup-name").allTextContents(), names.filter((n) => n !== name));
      const [, listed] = await quarnel.call("server_backup_list", { id: server.id });
      assert.deepEqual(listed.map((b) => b.file_name), names.filter((n) => n !== name));

      assert.ok(!existsSync(`${exportDest}.tmp`));
      assert.deepEqual(problems, []);
    });

    it("signs in with a password kept in the system keyring, never in a file or log", async () => {
      const tr = (key, values) => text(language, key, values);
      const mirror = await gameMirror(running);
      const keyring = await startKeyring();
      running.add(keyring.stop);
      const root = mkdtempSync(join(tmpdir(), "quarnel-e2e-sftp-root-"));
      running.add(() => rmSync(root, { recursive: true, force: true }));
      mkdirSync(join(root, "srv", "x"), { recursive: true });
      const PASSWORD = "pa55-w0rd-e2e";
      const sftp = await startPasswordSftp(root, PASSWORD);
      running.add(sftp.stop);
      let server;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 1000 }, keyring, refusals: true,
        env: { QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json` },
        prepare: async (q) => {
          server = await makeServer(q);
          mkdirSync(join(server.runtime, "world"), { recursive: true });
          writeFileSync(join(server.runtime, "world", "level.dat"), "level");
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `servers-hosting-${name}-${language}.png`) });
      await openServerTab(page, "hosting");
      await page.getByTestId("hosting-host").fill("127.0.0.1");
      await page.getByTestId("hosting-port").fill(String(sftp.port));
      await page.getByTestId("hosting-user").fill("mc");
      await page.getByTestId("hosting-remote-path").fill("/srv/x");
      // The password method with nothing stored: no upload until a password is typed.
      await page.getByTestId("hosting-save-password").uncheck();
      assert.equal(await page.getByTestId("hosting-upload-button").locator("..").isDisabled(), true);
      await page.getByText(tr("servers.hosting.passwordNeededEachUpload")).waitFor();
      await page.getByTestId("hosting-save-password").check();
      await page.getByText(tr("servers.hosting.savePasswordHint")).waitFor();
      await page.getByTestId("hosting-password").fill(PASSWORD);
      await page.getByTestId("hosting-save").click();
      await page.getByTestId("hosting-save-message").getByText(tr("servers.hosting.saved")).waitFor();
      assert.equal(keyring.lookup("quarnel-sftp-password", server.id), PASSWORD);
      // Stored: the field may stay empty, the upload uses the keyring's password.
      await page.getByTestId("hosting-password").fill("");
      await page.getByTestId("hosting-secret-stored").getByText(tr("servers.hosting.passwordStored")).waitFor();
      await shot("password-saved");
      await page.getByTestId("hosting-upload-button").click();
      await page.getByTestId("host-key-first").waitFor({ timeout: 60000 });
      await page.getByTestId("host-key-trust").click();
      await page.getByTestId("hosting-uploaded").waitFor({ timeout: 60000 });
      execFileSync("diff", ["-r", join(server.runtime, "world"), join(root, "srv", "x", "world")]);
      assert.equal(readFileSync(join(root, "srv", "x", "server.properties"), "utf8"), readFileSync(join(server.runtime, "server.properties"), "utf8"));
      // The password is in no file of the server and no line the program wrote.
      const grep = spawnSync("grep", ["-rl", PASSWORD, server.dir], { encoding: "utf8" });
      assert.equal(grep.stdout, "", "no server file holds the password");
      assert.ok(!quarnel.stderr().includes(PASSWORD), "no log line holds the password");

      assert.deepEqual(problems, []);
    });

    it("imports a server zip and makes a matching client instance", async () => {
      const tr = (key, values) => text(language, key, values);
      const mirror = await gameMirror(running);
      // A server folder as a player would zip it: a vanilla jar that names its version, an
      // accepted EULA, a port of its own and a world.
      const src = mkdtempSync(join(tmpdir(), "quarnel-e2e-server-src-"));
      running.add(() => rmSync(src, { recursive: true, force: true }));
      const root = join(src, "MyServer");
      mkdirSync(join(root, "world"), { recursive: true });
      writeFileSync(join(src, "version.json"), JSON.stringify({ id: "1.20.4" }));
      execFileSync("zip", ["-q", join(root, "server.jar"), "version.json"], { cwd: src });
      const port = await freePort();
      writeFileSync(join(root, "eula.txt"), "eula=true\n");
      writeFileSync(join(root, "server.properties"), `server-port=${port}\n`);
      writeFileSync(join(root, "world", "level.dat"), "imported level");
      const archive = join(src, "MyServer.zip");
      execFileSync("zip", ["-q", "-r", archive, "MyServer"], { cwd: src });

      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 }, refusals: true,
        env: { QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json`, QUARNEL_TEST_PICK_FILES: archive },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `servers-import-${name}-${language}.png`) });
      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("servers-empty-create").click();
      await page.getByTestId("wizard-import").click();
      await page.getByTestId("import-dropzone").waitFor();
      await shot("pick");

      // Inspected: what was read is offered, ready to run as it is.
      await page.getByTestId("import-pick-zip").click();
      await page.getByTestId("import-badge").waitFor({ timeout: 60000 });
      assert.equal((await page.getByTestId("import-badge").textContent()).trim(), tr("servers.import.willPreserve"));
      assert.equal(await page.getByTestId("import-name").inputValue(), "MyServer");
      assert.equal(await page.getByTestId("import-version").inputValue(), "1.20.4");
      assert.equal(await page.getByTestId("import-eula").isChecked(), true);
      assert.match(await page.getByTestId("import-summary").textContent(), new RegExp(tr("servers.import.worldPresent")));
      // Without a version nothing can be imported.
      await page.getByTestId("import-version").fill("");
      assert.equal(await page.getByTestId("import-blocked").textContent(), tr("servers.import.disabledReason.version"));
      assert.equal(await page.getByTestId("import-commit").locator("..").isDisabled(), true);
      await page.getByTestId("import-version").fill("1.20.4");
      await shot("confirm");
      // The staged copy lives until Back, or until the flow is left another way.
      const staged = () => readdirSync(join(quarnel.dataRoot, "servers")).filter((n) => n.startsWith(".tmp-import-")).length;
      const noneStaged = () => waitFor(() => staged() === 0, { what: "the staged copy to go" });
      assert.equal(staged(), 1);
      await page.getByTestId("import-back").click();
      await noneStaged();
      await page.getByTestId("import-pick-zip").click();
      await page.getByTestId("import-commit").waitFor({ timeout: 60000 });
      assert.equal(staged(), 1);
      await page.getByTestId("wizard-standalone").click();
      await noneStaged();
      await page.getByTestId("wizard-import").click();
      await page.getByTestId("import-pick-zip").click();
      await page.getByTestId("import-commit").waitFor({ timeout: 60000 });
      await page.getByTestId("import-name").fill("Imported");
      await page.getByTestId("import-commit").click();

      await page.waitForFunction(() => document.querySelector('[data-testid="server-name"]')?.textContent === "Imported", null, { timeout: 60000 });
      const [, rows] = await quarnel.call("server_list");
      assert.deepEqual(rows.map((r) => [r.name, r.mc_version, r.loader, r.port]), [["Imported", "1.20.4", "vanilla", port]]);
      const runtime = join(quarnel.dataRoot, "servers", rows[0].id, "runtime");
      assert.equal(readFileSync(join(runtime, "world", "level.dat"), "utf8"), "imported level");
      assert.equal(staged(), 0);

      // The client instance: named after the server, with the server in its list.
      await page.getByTestId("server-client-instance").click();
      const dialog = page.getByTestId("client-instance-dialog");
      await dialog.waitFor();
      assert.equal(await page.getByTestId("client-instance-name").inputValue(), "Imported");
      assert.match(await dialog.textContent(), new RegExp(`localhost:${port}`));
      await shot("client-instance");
      await page.getByTestId("client-instance-name").fill(" ");
      await page.getByTestId("client-instance-create").click();
      assert.equal(await page.getByTestId("client-instance-error").textContent(), tr("servers.toInstance.nameRequired"));
      await page.getByTestId("client-instance-name").fill("Imported client");
      await page.getByTestId("client-instance-create").click();
      // The instance page opens on the new instance once it is the active one.
      await page.waitForFunction(() => document.querySelector('[data-testid="instance-page-name"]')?.textContent === "Imported client", null, { timeout: 60000 });
      await page.getByText(tr("servers.toInstance.success", { name: "Imported client" })).waitFor();
      const [, instances] = await quarnel.call("list_instances");
      const made = instances.find((i) => i.name === "Imported client");
      assert.ok(made, JSON.stringify(instances.map((i) => i.name)));
      assert.equal(made.mc_version, "1.20.4");
      const [, saved] = await quarnel.call("list_saved_servers", { instanceId: made.id });
      assert.ok(saved.some((s) => s.address === `localhost:${port}`), JSON.stringify(saved));

      assert.deepEqual(problems, []);
    });

    it("gives another server its own console logs, target and backups, never the last one's", async () => {
      const tr = (key, values) => text(language, key, values);
      const record = (id, extra = {}) => JSON.stringify({ id, name: id, mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000, eula_accepted: true, ...extra });
      const { page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 },
        files: {
          "servers/Lobby/server.json": record("Lobby", { upload: { host: "lobby.example.net", port: 2222, user: "steve", remote_path: "/srv/lobby" } }),
          "servers/Lobby/runtime/logs/server-2026-12-18-1.log": "[12:00:00] [Server thread/INFO]: Done\n",
          "servers/Lobby/backups/backup-lobby.zip": "PK\u0005\u0006" + "\u0000".repeat(18),
          "servers/Survival/server.json": record("Survival"),
          "servers/Survival/runtime/server.properties": "motd=x\n",
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `servers-switch-${name}-${language}.png`) });
      const pick = async (name) => {
        await page.getByTestId("server-pick").click();
        await page.getByTestId("server-pick-list").getByText(`${name} · 1.20.4 · Vanilla`).click();
        await page.waitForFunction((n) => document.querySelector('[data-testid="server-name"]')?.textContent === n, name);
      };
      const hostValue = (want) => page.waitForFunction((v) => document.querySelector('[data-testid="hosting-host"]')?.value === v, want);

      await openServerTab(page, "overview");
      await pick("Lobby");
      await page.getByTestId("console-past").locator("option", { hasText: "server-2026-12-18-1.log" }).waitFor({ state: "attached" });
      await pick("Survival");
      await page.getByTestId("console-lines").getByText(tr("servers.console.empty")).waitFor();
      assert.equal(await page.getByTestId("console-past").count(), 0, "Survival has no past run");

      await page.locator("#server-panel-tab-hosting").click();
      await hostValue("");
      await pick("Lobby");
      await hostValue("lobby.example.net");
      assert.equal(await page.getByTestId("hosting-user").inputValue(), "steve");
      await pick("Survival");
      await hostValue("");
      assert.equal(await page.getByTestId("hosting-user").inputValue(), "");
      assert.equal(await page.getByTestId("hosting-port").inputValue(), "22");
      await shot("hosting");

      await page.locator("#server-panel-tab-backups").click();
      await page.getByTestId("backups-empty").getByText(tr("servers.backups.empty")).waitFor();
      await pick("Lobby");
      await page.getByTestId("backup-name").getByText("backup-lobby.zip").waitFor();
      await pick("Survival");
      await page.getByTestId("backups-empty").waitFor();
      assert.equal(await page.getByTestId("backup-row").count(), 0);
      await shot("backups");

      assert.deepEqual(problems, []);
    });

    it("repairs an unaccepted EULA and a too small heap from the banner, and remembers a dismissal", async () => {
      const tr = (key, values) => text(language, key, values);
      const mirror = await gameMirror(running);
      let server;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 }, refusals: true,
        env: { QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json` },
        prepare: async (q) => {
          server = await makeServer(q);
          // The record says the EULA was never accepted.
          const record = JSON.parse(readFileSync(join(server.dir, "server.json"), "utf8"));
          writeFileSync(join(server.dir, "server.json"), JSON.stringify({ ...record, eula_accepted: false }));
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `servers-diagnosis-${name}-${language}.png`) });

      await openServerTab(page, "overview");
      const banner = page.getByTestId("server-diagnosis");
      // Start says beforehand what it will meet.
      assert.equal(await page.getByTestId("server-eula-pending").innerText(), tr("servers.hosting.eulaPending"));
      await page.getByTestId("server-start").click();
      await banner.waitFor();
      assert.equal(await page.getByTestId("diagnosis-title").textContent(), tr("servers.diagnose.eula.title"));
      assert.equal(await page.getByTestId("diagnosis-repair").textContent(), tr("servers.diagnose.fix.acceptEula"));
      // Only its EULA waits: the badge tells the server's own state, the banner the fix.
      const badge = page.getByTestId("server-status").locator(".badge");
      assert.match(await badge.innerText(), new RegExp(`^${tr("servers.status.stopped")}`));
      assert.doesNotMatch(await badge.getAttribute("class"), /danger/);
      // The banner explains the refused start: its error line would say the same again.
      assert.equal(await page.getByTestId("server-action-error").count(), 0);
      await shot("eula");
      await page.getByTestId("server-diagnosis-dismiss").click();
      await page.getByTestId("server-action-error").waitFor();
      await page.getByTestId("server-show-warning").click();
      await banner.waitFor();
      assert.equal(await page.getByTestId("server-action-error").count(), 0);
      await page.getByTestId("diagnosis-repair").click();
      await page.getByTestId("console-lines").getByText("Done (").waitFor({ timeout: 60000 });
      assert.equal(await banner.count(), 0, "a running server shows no banner");
      const [, accepted] = await quarnel.call("server_list");
      assert.equal(accepted[0].eula_accepted, true);
      assert.equal(await page.getByTestId("server-eula-pending").count(), 0);
      assert.match(readFileSync(join(server.runtime, "eula.txt"), "utf8"), /eula=true/);

      // Out of memory: the banner offers more memory.
      await page.waitForFunction(() => !document.querySelector('[data-testid="console-input"]')?.disabled);
      await page.getByTestId("console-input").fill("oom");
      await page.getByTestId("console-input").press("Enter");
      await page.getByTestId("diagnosis-title").getByText(tr("servers.diagnose.oom.title")).waitFor({ timeout: 60000 });
      const [, diagnosed] = await quarnel.call("server_diagnose", { id: server.id });
      assert.equal(diagnosed.server_repair, "raise_heap");
      const mb = diagnosed.suggested_heap_mb ?? 4096;
      assert.equal(await page.getByTestId("diagnosis-repair").textContent(), tr("servers.diagnose.fix.raiseHeap", { mb }));

      // Dismissed, it stays away for this log until "Show warning".
      await page.getByTestId("server-diagnosis-dismiss").click();
      await page.getByTestId("server-show-warning").waitFor();
      assert.equal(await banner.count(), 0);
      const stored = await page.evaluate(() => localStorage.getItem("quarnel.diagnosisDismissed"));
      assert.equal(JSON.parse(stored)[`server:${server.id}`], `server-out-of-memory|${diagnosed.log_signature}`);
      await page.getByTestId("server-show-warning").click();
      await banner.waitFor();
      await shot("oom");

      await page.getByTestId("diagnosis-repair").click();
      await page.getByTestId("console-lines").getByText("Done (").last().waitFor({ timeout: 60000 });
      await page.waitForFunction((want) => document.querySelector('[data-testid="server-status"]')?.textContent?.includes(want), tr("servers.status.running"), { timeout: 60000 });
      const [, raised] = await quarnel.call("server_list");
      assert.equal(raised[0].max_heap_mb, mb);
      assert.equal(raised[0].running, true);
      await page.getByTestId("server-stop").click();
      await page.getByTestId("server-start").waitFor({ timeout: 60000 });

      assert.deepEqual(problems, []);
    });

    // The logs are a stand-in here: first a client-only mod crash, then, once the mod is gone, a
    // drive running low, which only a fresh read of them can show.
    it("reads the logs again after the chooser removes the client-only mods", async () => {
      const tr = (key, values) => text(language, key, values);
      const finding = (pattern_id, over) => ({
        status: "advisory", diagnosis: { pattern_id, title: pattern_id, explanation: "", recommendation: "", matched_excerpt: "", repair: null }, client_mods: [],
        forge_skip_count: null, log_signature: null, server_repair: null, port_in_use: null, orphan_pid: null, corrupt_jar: null, suggested_heap_mb: null,
        conflict_mods: [], suggested_port: null, exit_code: 1, ...over,
      });
      const crash = finding("server-client-only-mod-crash", {
        status: "actionable", log_signature: "crash-1", server_repair: "remove_client_mods", client_mods: [{ filename: "menu.jar", reason: "manifest_client", confidence: "high" }],
      });
      let removed = false;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 },
        files: {
          "servers/Lobby/server.json": JSON.stringify({ id: "Lobby", name: "Lobby", mc_version: "1.20.4", loader: "fabric", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000, eula_accepted: true }),
          "servers/Lobby/runtime/mods/menu.jar": "client menu",
        },
        route: async (p) => {
          await p.route("**/ipc/server_diagnose", (r) => r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(removed ? finding("server-disk-low") : crash) }));
          await p.route("**/ipc/server_remove_mods", (r) => ((removed = true), r.continue()));
        },
      });
      await openServerTab(page, "overview");
      const banner = page.getByTestId("server-diagnosis");
      await banner.getByTestId("diagnosis-title").getByText(tr("servers.diagnose.clientOnly.title")).waitFor();
      await banner.getByText(tr("servers.diagnose.showClientMods")).click();
      await banner.getByText(tr("servers.diagnose.removeSelected")).click();
      await page.getByTestId("toast").filter({ hasText: tr("servers.diagnose.restartHint") }).waitFor();
      await banner.getByTestId("diagnosis-title").getByText(tr("servers.diagnose.diskLow.title")).waitFor();
      assert.ok(!existsSync(join(quarnel.dataRoot, "servers", "Lobby", "runtime", "mods", "menu.jar")));
      await page.screenshot({ path: join(shots, `servers-diagnosis-rediagnosed-${language}.png`) });
      assert.deepEqual(problems, []);
    });

    // The one-press repair sets the client-only mods aside and says how many went and stayed,
    // from the fields the command answers with.
    it("says what setting the client-only mods aside did", async () => {
      const tr = (key, values) => text(language, key, values);
      const crash = {
        status: "actionable", diagnosis: { pattern_id: "server-client-only-mod-crash", title: "", explanation: "", recommendation: "", matched_excerpt: "", repair: null },
        client_mods: [{ filename: "menu.jar", reason: "manifest_client", confidence: "high" }], forge_skip_count: null, log_signature: "crash-1",
        server_repair: "remove_client_mods", port_in_use: null, orphan_pid: null, corrupt_jar: null, suggested_heap_mb: null, conflict_mods: [], suggested_port: null, exit_code: 1,
      };
      const { page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 },
        files: {
          "servers/Lobby/server.json": JSON.stringify({ id: "Lobby", name: "Lobby", mc_version: "1.20.4", loader: "fabric", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000, eula_accepted: true }),
        },
        route: async (p) => {
          await p.route("**/ipc/server_diagnose", (r) => r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(crash) }));
          await p.route("**/ipc/server_quarantine_client_mods", (r) => r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ disabled: ["menu.jar"], kept_because_required: ["core.jar", "api.jar"] }) }));
        },
      });
      await openServerTab(page, "overview");
      const banner = page.getByTestId("server-diagnosis");
      await banner.getByTestId("diagnosis-repair").filter({ hasText: tr("servers.diagnose.quarantineClientMods") }).click();
      const plural = (key, count) => new IntlMessageFormat(tr(key), language).format({ count });
      const toast = page.getByTestId("toast").filter({ hasText: plural("servers.diagnose.quarantined", 1) });
      await toast.waitFor();
      assert.ok((await toast.innerText()).includes(plural("servers.diagnose.quarantineKeptRequired", 2)));
      await page.screenshot({ path: join(shots, `servers-diagnosis-quarantined-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  });
}

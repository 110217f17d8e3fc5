// Playing from the launch pad on the real `quarnel --headless`: the real Java 17 starts the tiny
// test game (tests/support/tiny_game, compiled here), and the refusals show their prompts.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { startQuarnel, skipContextualTours, tinyGameJars, tinyGameFiles, JAVA_HOME } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

/** A data root with two installed instances of the game: one on Java 17, one on Quarnel's Java. */
function dataFiles(language, jars) {
  const instance = (id, name, extra) => JSON.stringify({
    id, name, mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 512, extra_jvm_args: "", created_unix_ms: 1, ...extra,
  });
  return {
    "app.json": JSON.stringify({ general: { language, compact_mode: true } }),
    "account.json": JSON.stringify({ version: 3, accounts: [{ id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null }], active_id: "of-1" }),
    ...tinyGameFiles(jars),
    "instances/tiny/instance.json": instance("tiny", "Tiny Game", { java: { kind: "custom", path: `${JAVA_HOME}/bin/java` } }),
    // Far more memory than any machine has: the pre-launch check warns.
    "instances/greedy/instance.json": instance("greedy", "Greedy Game", { max_heap_mb: 4_000_000, java: { kind: "custom", path: `${JAVA_HOME}/bin/java` } }),
    // Quarnel's own Java for this version was never downloaded.
    "instances/bare/instance.json": instance("bare", "Bare Game", {}),
    // An old version whose log configuration is neither there nor to be had.
    ...oldVersionFiles(jars),
    "instances/old/instance.json": instance("old", "Old Game", { mc_version: "1.7.10", java: { kind: "custom", path: `${JAVA_HOME}/bin/java` } }),
  };
}

function oldVersionFiles(jars) {
  const logging = {
    client: {
      argument: "-Dlog4j.configurationFile=${path}",
      file: { id: "client-1.7.xml", sha1: "0".repeat(40), size: 10, url: "http://127.0.0.1:9/client-1.7.xml" },
      type: "log4j2-xml",
    },
  };
  const files = tinyGameFiles(jars, { record: { id: "1.7.10", logging } });
  return { "versions/1.7.10/1.7.10.json": files["versions/1.20.4/1.20.4.json"], "versions/1.7.10/1.7.10.jar": jars.client };
}

async function open(language, jars) {
  const quarnel = await startQuarnel({ files: dataFiles(language, jars) });
  running.add(quarnel.stop);
  const page = await shared.browser.newPage({ viewport: { width: 420, height: 820 }, locale: "en-US" });
  await skipContextualTours(page);
  running.add(() => page.close());
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  return { quarnel, page, problems };
}

async function showInstance(quarnel, page, id) {
  assert.equal((await quarnel.call("set_active_instance", { id }))[0], 200);
  await page.goto(quarnel.url);
  await page.getByTestId("launch-pad").waitFor();
}

const TEXTS = {
  en: { warning: "Launch another instance?", anyway: "Launch anyway", missing: "Download Java", logConfig: "Minecraft 1.7.10 can't start without its log configuration (client-1.7.xml)" },
  ru: { warning: "Запустить ещё одну сборку?", anyway: "Всё равно запустить", missing: "Скачать Java", logConfig: "Minecraft 1.7.10 не запустится без своей конфигурации журнала (client-1.7.xml)" },
};

describe("launch flow", () => {
  let jars;
  before(() => (jars = tinyGameJars()));

  for (const language of ["en", "ru"]) {
    it(`plays the game and shows the refusals (${language})`, async () => {
      const words = TEXTS[language];
      const { quarnel, page, problems } = await open(language, jars);
      const pad = page.getByTestId("launch-pad");

      // Play: the game starts, the pad offers Stop while it runs, and Play comes back after.
      await showInstance(quarnel, page, "tiny");
      await pad.getByTestId("play").click();
      await pad.getByTestId("running-pill").waitFor();
      const [, runningNow] = await quarnel.call("running_instances");
      assert.deepEqual(runningNow.map((r) => r.instance_id), ["tiny"]);
      await page.screenshot({ path: join(shots, `launch-running-${language}.png`) });
      await pad.getByTestId("play").waitFor();
      await pad.getByTestId("running-pill").waitFor({ state: "detached" });
      const [, playtime] = await quarnel.call("get_playtime", { instanceId: "tiny" });
      assert.equal(playtime.session_count, 1);
      const logs = join(quarnel.dataRoot, "instances/tiny/logs");
      const log = readdirSync(logs).find((f) => f.startsWith("launch-"));
      const output = readFileSync(join(logs, log), "utf8");
      assert.match(output, /arg=Steve/);
      assert.match(output, /native=true/);
      assert.match(output, /lib=library-loaded/);

      // The memory warning asks first; cancel starts nothing.
      await showInstance(quarnel, page, "greedy");
      await pad.getByTestId("play").click();
      const warning = page.getByTestId("launch-warning");
      await warning.getByText(words.warning).waitFor();
      assert.equal(await warning.getByTestId("confirm-button").innerText(), words.anyway);
      await page.screenshot({ path: join(shots, `launch-warning-${language}.png`) });
      await warning.getByRole("button", { name: language === "en" ? "Cancel" : "Отмена" }).click();
      await warning.waitFor({ state: "detached" });
      assert.deepEqual((await quarnel.call("running_instances"))[1], []);

      // A refusal of the launch itself: Quarnel's Java is missing, and the rescue offers it.
      await showInstance(quarnel, page, "bare");
      await pad.getByTestId("play").click();
      const banner = pad.getByTestId("launch-problem");
      await banner.getByTestId("java-rescue-download").waitFor();
      assert.equal(await banner.getByTestId("java-rescue-download").innerText(), words.missing);
      await page.screenshot({ path: join(shots, `launch-java-missing-${language}.png`) });
      // It belongs to that visit: another instance and back, and it is gone.
      const pick = async (name) => {
        await pad.getByTestId("instance-picker").click();
        await page.getByTestId("instance-picker-list").getByRole("option").filter({ hasText: name }).click();
        await pad.getByTestId("instance-picker").filter({ hasText: name }).waitFor();
      };
      await pick("Tiny Game");
      await pick("Bare Game");
      await pad.getByTestId("play").waitFor();
      assert.equal(await banner.count(), 0);
      await pad.getByTestId("play").click();
      await banner.getByTestId("java-rescue-download").waitFor();
      await banner.getByTestId("launch-problem-dismiss").click();
      await banner.waitFor({ state: "detached" });

      // An old version without its log configuration never starts, and says why.
      await showInstance(quarnel, page, "old");
      await pad.getByTestId("play").click();
      await banner.getByText(words.logConfig).waitFor();
      await page.screenshot({ path: join(shots, `launch-log-config-${language}.png`) });
      assert.deepEqual((await quarnel.call("running_instances"))[1], []);
      await banner.getByTestId("launch-problem-dismiss").click();
      await banner.waitFor({ state: "detached" });

      // The refused launch answers with its error status, which the browser reports on its own.
      assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
    });
  }
});

// Two hand-made instances as a player has them after a few runs: a vanilla 1.20.4 one whose last
// run ran out of memory (its latest.log, an older log, a crash report and a screenshot), and a
// Fabric 1.21.1 one with a single jar that needs fabric-api. Written under the data root before
// the program starts.
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { jar } from "./deps-fixture.mjs";
import { makePng } from "./png.mjs";

const instance = (id, name, mc_version, loader) =>
  JSON.stringify({ id, name, mc_version, loader, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 });

export const files = {
  "instances/van/instance.json": instance("van", "Vanilla Walk", "1.20.4", "vanilla"),
  "instances/fab/instance.json": instance("fab", "Fabric Walk", "1.21.1", "fabric"),
};

// A line before any level tag, then the run, then the heap failure.
const LATEST = [
  "Setting user: Steve",
  "[12:00:00] [main/INFO]: Loading Minecraft 1.20.4",
  "[12:00:01] [Render thread/WARN]: Missing sound for event: minecraft:item.goat_horn.play",
  "[12:00:06] [Render thread/ERROR]: Unreported exception thrown!",
  "java.lang.OutOfMemoryError: Java heap space",
  "\tat net.minecraft.client.main.Main.run(Main.java:10)",
  "[12:00:07] [Render thread/INFO]: Stopping!",
].join("\n") + "\n";
const CRASH = [
  "---- Minecraft Crash Report ----",
  "// Shall we play a game?",
  "",
  "Description: Unexpected error",
  "java.lang.OutOfMemoryError: Java heap space",
  "",
  "-- System Details --",
  "\tMinecraft Version: 1.20.4",
].join("\n") + "\n";

/** Writes the logs, the crash report, the screenshot and the jar; the game's logs are older than the launcher's own. */
export function writeWalk(dataRoot) {
  const van = join(dataRoot, "instances", "van", ".minecraft");
  const now = Date.now();
  const placed = [
    [join(van, "logs", "latest.log"), LATEST, 5],
    [join(van, "logs", "2026-12-20-1.log"), "[10:00:00] [main/INFO]: an older run\n", 60],
    // Written as the game went down, after its latest.log's last line.
    [join(van, "crash-reports", "crash-2026-12-27_12.00.07-client.txt"), CRASH, 4],
    [join(van, "screenshots", "2026-12-27_12.00.00.png"), makePng(64, 36, [90, 160, 70, 255]), 10],
  ];
  for (const [path, body, minutesAgo] of placed) {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, body);
    const at = new Date(now - minutesAgo * 60_000);
    utimesSync(path, at, at);
  }
  const mods = join(dataRoot, "instances", "fab", ".minecraft", "mods");
  mkdirSync(mods, { recursive: true });
  jar(join(mods, "walker-1.0.jar"), {
    "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "walker", name: "Walker", version: "1.0.0", description: "Walks around.", depends: { "fabric-api": "*", minecraft: "1.21.1" } }),
  });
  // A Forge mod dropped into the Fabric instance: the offline check finds it incompatible.
  jar(join(mods, "forgeonly-2.0.jar"), {
    "META-INF/mods.toml": 'modLoader="javafml"\nloaderVersion="[47,)"\nlicense="MIT"\n[[mods]]\nmodId="forgeonly"\nversion="2.0"\ndisplayName="Forge Only"\n',
  });
  return { latest: placed[0][0], crash: placed[2][0] };
}

/** A manifest address nothing answers on: the program is offline. */
export const OFFLINE = { QUARNEL_MANIFEST_URL_OVERRIDE: "http://127.0.0.1:9/manifest.json", QUARNEL_FABRIC_META_OVERRIDE: "http://127.0.0.1:9/fabric" };

import { describe, expect, it } from "vitest";
import type { DatapackPlan, DatapackResult, LeftReason, LevelDatPresence, PackCompat, StrandedWorld, WorldDatapack } from "../bindings";
import { playBlockReason } from "../home/jumpIn";
import { backupLabel, importEach, localStamp, migrateEntryBlock, recoverySections, tabBody, totalBytes } from "./worlds";
import { addBlockReason, blockReason, bulkTargets, compatNote, ignoredText, rowAccent, rowClass, stateBadge, willLoad, type BulkAction } from "./worldDatapacks";
import { datapackLines, hasCaveat, migrationTargets, outcomeToast, progressTracker, runBlockReason, summaryLines, targetLabel, verdictLine } from "./migration";

// Keys come back with their values, so a test reads which text and what it names.
const tr = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);

describe("backups on screen", () => {
  it("names a backup by its local time with two-digit fields, or by its file name when it holds none", () => {
    const at = new Date(2026, 0, 5, 7, 3, 9).getTime();
    expect(localStamp(at, "en-GB")).toBe("05/01/2026, 07:03:09");
    expect(localStamp(at, "ru")).toBe("05.01.2026, 07:03:09");
    expect(backupLabel({ filename: "2026-01-05T07-03-09.zip", created_unix_ms: at }, "en-GB")).toBe("05/01/2026, 07:03:09");
    expect(backupLabel({ filename: "holiday.zip", created_unix_ms: 0 }, "en-GB")).toBe("holiday.zip");
    expect(totalBytes([{ size_bytes: 1024 }, { size_bytes: 2048 }])).toBe(3072);
  });
});

describe("the tab's body", () => {
  const base: Parameters<typeof tabBody>[0] = { instanceId: "a", loading: false, error: undefined, worlds: 0, orphaned: 0, stranded: 0 };
  it.each<[string, Partial<typeof base>, string]>([
    ["no instance, even while loading", { instanceId: undefined, loading: true }, "noInstance"],
    ["loading", { loading: true, worlds: 3 }, "loading"],
    ["a failed listing", { error: "boom", worlds: 2 }, "error"],
    ["nothing at all", {}, "empty"],
    ["no worlds but backups without a world", { orphaned: 1 }, "recoveryOnly"],
    ["no worlds but a parked one", { stranded: 1 }, "recoveryOnly"],
    ["worlds", { worlds: 1, stranded: 1 }, "list"],
  ])("%s", (_, over, body) => expect(tabBody({ ...base, ...over })).toBe(body));
});

describe("importing several paths", () => {
  it("adds the first and third when the second fails, telling one failure", async () => {
    const told: string[] = [];
    const answers: Record<string, () => Promise<{ status: "ok"; data: { folder_name: string } } | { status: "error"; error: { kind: string } }>> = {
      "/a.zip": async () => ({ status: "ok", data: { folder_name: "A" } }),
      "/b.zip": async () => ({ status: "error", error: { kind: "world_import_not_a_world" } }),
      "/c": async () => ({ status: "ok", data: { folder_name: "C (2)" } }),
      // A thrown failure counts like a refused one.
      "/d": () => Promise.reject(new Error("gone")),
    };
    const tell = { added: (f: string) => told.push(`added ${f}`), failed: (p: string, e: unknown) => told.push(`failed ${p} ${e instanceof Error ? e.message : (e as { kind: string }).kind}`) };
    expect(await importEach(["/a.zip", "/b.zip", "/c"], (p) => answers[p](), tell)).toBe(2);
    expect(told).toEqual(["added A", "failed /b.zip world_import_not_a_world", "added C (2)"]);
    told.length = 0;
    expect(await importEach(["/d", "/a.zip"], (p) => answers[p](), tell)).toBe(1);
    expect(told).toEqual(["failed /d gone", "added A"]);
  });
});

describe("parked worlds by section", () => {
  it("sorts by what parked them and whether their name is free again", () => {
    const s = (dir: string, kind: StrandedWorld["kind"], taken: boolean): StrandedWorld => ({ dir_name: dir, world_folder: dir.split(".")[0], target_occupied: taken, kind });
    const out = recoverySections([s("A.r", "restore", false), s("B.r", "restore", true), s("C.m", "migration", false), s("D.m", "migration", true), s("E.r", "restore", false)]);
    expect(Object.fromEntries(Object.entries(out).map(([k, v]) => [k, v.map((x) => x.dir_name)]))).toEqual({
      interrupted: ["A.r", "E.r"], leftover: ["B.r"], migration: ["C.m"], migrationBlocked: ["D.m"],
    });
  });
});

describe("what is off while the game runs or the data folder is away", () => {
  it.each<[string, { ready: boolean } | undefined, boolean, boolean, string | undefined]>([
    ["not installed", { ready: false }, false, true, "worlds.quickPlay.disabledNotReady"],
    ["running", { ready: true }, true, true, "worlds.quickPlay.disabledRunning"],
    ["too old for quick play", { ready: true }, false, false, "worlds.quickPlay.disabledUnsupported"],
    ["playable", { ready: true }, false, true, undefined],
  ])("playing a world: %s", (_, inst, running, qp, reason) => expect(playBlockReason(tr, inst, running, qp)).toBe(reason));

  it.each<[string, boolean, boolean, string | undefined]>([
    ["the data folder is away", true, true, "page.dataRootFallback.createDisabledReason"],
    ["the game runs", false, true, 'worlds.migrate.entry.disabledRunning {"name":"Survival"}'],
    ["neither", false, false, undefined],
  ])("migrate entry: %s", (_, fellBack, running, reason) => expect(migrateEntryBlock(tr, { fellBack, running, instanceName: "Survival" })).toBe(reason));

  it.each<[string, { running: boolean; levelDat: LevelDatPresence | undefined; busy: boolean }, string | undefined, string | undefined]>([
    ["the game runs, before anything else", { running: true, levelDat: "absent", busy: true }, "worlds.datapacks.blockedRunning", "worlds.datapacks.blockedRunning"],
    ["no level.dat", { running: false, levelDat: "absent", busy: true }, "worlds.datapacks.blockedNoLevelDat", "worlds.datapacks.blockedNoLevelDat"],
    ["only level.dat_old", { running: false, levelDat: "only_old", busy: false }, "worlds.datapacks.blockedOnlyOld", "worlds.datapacks.blockedOnlyOld"],
    ["a change runs", { running: false, levelDat: "present", busy: true }, "worlds.datapacks.blockedBusy", "worlds.datapacks.blockedBusy"],
    ["not listed yet: only adding waits", { running: false, levelDat: undefined, busy: false }, undefined, "worlds.datapacks.blockedUntilListed"],
    ["free", { running: false, levelDat: "present", busy: false }, undefined, undefined],
  ])("datapack changes: %s", (_, s, all, adding) => {
    expect(blockReason(s)).toBe(all);
    expect(addBlockReason(s)).toBe(adding);
  });
});

const pack = (filename: string, over: Partial<WorldDatapack> = {}): WorldDatapack => ({ filename, state: "enabled", ignored_reason: null, in_library: true, compat: { kind: "compatible" }, ...over });

describe("a world's datapack rows", () => {
  it.each<[string, WorldDatapack, string, string, string]>([
    ["enabled", pack("a.zip"), "live", "worlds.datapacks.stateEnabled success", "plain"],
    ["disabled", pack("a.zip", { state: "disabled" }), "live", "worlds.datapacks.stateDisabled muted", "muted"],
    ["a library pack not in the world", pack("a.zip", { state: "not_added" }), "addable", "worlds.datapacks.stateNotAdded plain", "plain"],
    ["not added and not in the library", pack("a.zip", { state: "not_added", in_library: false }), "ghost", "worlds.datapacks.stateOrphaned muted", "none"],
    ["named in level.dat, file gone", pack("a.zip", { state: "orphaned", in_library: false }), "ghost", "worlds.datapacks.stateOrphaned muted", "none"],
    ["ignored for its upper-case name", pack("a.ZIP", { state: "ignored", ignored_reason: "zip_extension_not_lowercase" }), "ignored", "worlds.datapacks.stateIgnored warning", "warning"],
    ["ignored as unreadable", pack("a.zip", { state: "ignored", ignored_reason: "unreadable" }), "ignored", "worlds.datapacks.stateCouldNotCheck warning", "warning"],
    ["enabled but made for an older game", pack("a.zip", { compat: { kind: "too_old", made_for: "10", game: "48" } }), "live", "worlds.datapacks.stateEnabled success", "warning"],
  ])("%s", (_, p, cls, badge, accent) => {
    expect(rowClass(p)).toBe(cls);
    const b = stateBadge(p);
    expect(`${b.key} ${b.tone}`).toBe(badge);
    expect(rowAccent(p)).toBe(accent);
  });

  it.each<[PackCompat, string | undefined]>([
    [{ kind: "compatible" }, undefined],
    [{ kind: "unknown" }, undefined],
    [{ kind: "too_old", made_for: "10", game: "48" }, 'worlds.datapacks.compatTooOld {"madeFor":"10","game":"48"}'],
    [{ kind: "too_new", made_for: "61", game: "48" }, 'worlds.datapacks.compatTooNew {"madeFor":"61","game":"48"}'],
    [{ kind: "broken" }, "worlds.datapacks.compatBroken"],
    [{ kind: "wont_load", reason: "no_pack_format" }, "worlds.datapacks.compatWontLoadNoPackFormat"],
    [{ kind: "wont_load", reason: "no_description" }, "worlds.datapacks.compatWontLoadNoDescription"],
  ])("compatibility %j", (c, text) => {
    const n = compatNote(c);
    expect(n && tr(n.key, n.values)).toBe(text);
  });

  it.each<[WorldDatapack["ignored_reason"], PackCompat, string]>([
    ["folder_pack_nested_inside", { kind: "compatible" }, "worlds.datapacks.ignoredReason.folderPackNestedInside"],
    ["zip_without_pack_mcmeta", { kind: "compatible" }, "worlds.datapacks.ignoredReason.zipWithoutPackMcmeta"],
    ["not_loadable", { kind: "wont_load", reason: "no_pack_section" }, "worlds.datapacks.compatWontLoadNoPackSection"],
    ["not_loadable", { kind: "unknown" }, "worlds.datapacks.compatUnknown"],
  ])("ignored for %s", (reason, compat, key) => expect(ignoredText({ ignored_reason: reason, compat }).key).toBe(key));

  it("offers no adding for a pack that will not load, in a row or in bulk", () => {
    const broken = pack("nofmt.zip", { state: "not_added", compat: { kind: "wont_load", reason: "no_pack_format" } });
    expect(willLoad(broken)).toBe(false);
    const rows = [pack("on.zip"), pack("off.zip", { state: "disabled" }), pack("lib.zip", { state: "not_added" }), broken, pack("gone.zip", { state: "orphaned", in_library: false }), pack("odd.ZIP", { state: "ignored", ignored_reason: "zip_extension_not_lowercase" })];
    const names = (a: BulkAction) => bulkTargets(a, rows).map((p) => p.filename);
    expect(names("enable")).toEqual(["off.zip"]);
    expect(names("disable")).toEqual(["on.zip"]);
    expect(names("add")).toEqual(["lib.zip"]);
    expect(names("remove")).toEqual(["on.zip", "off.zip", "gone.zip", "odd.ZIP"]);
  });
});

const instance = (id: string, name: string, mc: string, loader = "vanilla") => ({ id, name, mc_version: mc, loader });

describe("the migration dialog", () => {
  it("offers every other instance with a game version and names the rest", () => {
    const list = [instance("src", "Source", "1.21.1"), instance("a", "Alpha", "1.21.1", "fabric"), instance("b", "Blank", ""), instance("c", "Cold", "1.20.4"), instance("d", "Draft", "")];
    const { candidates, excluded } = migrationTargets(list, "src");
    expect(candidates.map((i) => i.id)).toEqual(["a", "c"]);
    expect(excluded).toEqual(["Blank", "Draft"]);
    expect(targetLabel(tr, candidates[0], false)).toBe("Alpha · Fabric 1.21.1");
    expect(targetLabel(tr, candidates[1], true)).toBe("Cold · Vanilla 1.20.4 — worlds.quickPlay.disabledRunning");
  });

  it.each<[string, Parameters<typeof runBlockReason>[1], string | undefined]>([
    ["the data folder is away, before all", { fellBack: true, candidates: 0, sourceBusy: true, target: "", planning: true }, "page.dataRootFallback.createDisabledReason"],
    ["no candidates", { fellBack: false, candidates: 0, sourceBusy: true, target: "", planning: false }, "worlds.migrate.noTargets"],
    ["the source has a task", { fellBack: false, candidates: 2, sourceBusy: true, target: "a", planning: false }, "worlds.migrate.disabledBusy"],
    ["no target", { fellBack: false, candidates: 2, sourceBusy: false, target: "", planning: false }, "worlds.migrate.disabledNoTarget"],
    ["the plan loads", { fellBack: false, candidates: 2, sourceBusy: false, target: "a", planning: true }, "worlds.migrate.disabledPlanning"],
    ["ready (a failed plan does not hold it back)", { fellBack: false, candidates: 2, sourceBusy: false, target: "a", planning: false }, undefined],
  ])("run button: %s", (_, s, reason) => expect(runBlockReason(tr, s)).toBe(reason));

  const left = (kind: string): DatapackResult => ({ kind: "left_as_copy", reason: { kind } as LeftReason });
  const plan = (over = {}) => ({
    world_version_name: "1.21.1", verdict: { kind: "same" as const }, source_loader: "fabric" as const, target_loader: "fabric" as const, mods_missing_in_target: 0,
    datapacks: [], datapacks_folders: 0, ...over,
  });

  it("counts datapacks by what the target will do with them", () => {
    const datapacks: DatapackPlan[] = [
      ...["linked", "linked", "adopted"].map((kind, i) => ({ filename: `${i}.zip`, predicted: { kind } as DatapackResult })),
      { filename: "n.zip", predicted: left("name_held_by_different_pack") }, { filename: "t.zip", predicted: left("too_large") },
      { filename: "r.zip", predicted: { kind: "left_as_copy", reason: { kind: "not_a_datapack", reason: "is_a_resource_pack" } } },
    ];
    expect(datapackLines({ datapacks, datapacks_folders: 2 }).map((l) => tr(l.key, l.values))).toEqual([
      'worlds.migrate.datapacks.total {"count":6}', 'worlds.migrate.datapacks.inTarget {"count":2}', 'worlds.migrate.datapacks.adopted {"count":1}',
      'worlds.migrate.datapacks.keptNameTaken {"count":1}', 'worlds.migrate.datapacks.keptNotAdded {"count":2}', 'worlds.migrate.datapacks.folders {"count":2}',
    ]);
    expect(datapackLines({ datapacks: [], datapacks_folders: 0 }).map((l) => tr(l.key, l.values))).toEqual(['worlds.migrate.datapacks.total {"count":0}']);
  });

  it.each<[string, object, string | undefined, boolean]>([
    ["same", { verdict: { kind: "same" } }, undefined, false],
    ["upgrade", { verdict: { kind: "will_upgrade" } }, 'worlds.migrate.verdict.willUpgrade {"target":"1.21.4"}', true],
    ["newer, name known", { verdict: { kind: "world_is_newer" } }, 'worlds.migrate.verdict.worldIsNewer {"name":"1.21.1","target":"1.21.4"}', true],
    ["newer, no name", { verdict: { kind: "world_is_newer" }, world_version_name: null }, 'worlds.migrate.verdict.worldIsNewer {"name":"worlds.migrate.verdict.versionNameUnknown","target":"1.21.4"}', true],
    ["target not installed", { verdict: { kind: "unknown", reason: "target_not_installed" } }, 'worlds.migrate.verdict.unknown.targetNotInstalled {"target":"1.21.4"}', false],
    ["not recorded", { verdict: { kind: "unknown", reason: "not_recorded" } }, 'worlds.migrate.verdict.unknown.notRecorded {"target":"1.21.4"}', false],
  ])("verdict: %s", (_, over, text, warn) => {
    const l = verdictLine(tr, plan(over) as never, "1.21.4");
    expect(l && tr(l.key, l.values)).toBe(text);
    expect(!!l?.warn).toBe(warn);
  });

  it("lists size, backups by mode, then the plan's lines in order", () => {
    const p = plan({ mods_missing_in_target: 3, source_loader: "fabric", target_loader: "quilt", verdict: { kind: "will_upgrade" } });
    const keys = (mode: "copy" | "move", withPlan: boolean) => summaryLines(tr, { mode, sizeText: "2 MB", backups: 1, plan: withPlan ? (p as never) : undefined, targetVersion: "1.21.4" }).map((l) => l.key.replace("worlds.migrate.", ""));
    expect(keys("copy", false)).toEqual(["size", "backupsCopy"]);
    expect(keys("move", true)).toEqual(["size", "backupsMove", "worldVersion", "datapacks.total", "verdict.willUpgrade", "modsMissing", "loaderDiffers"]);
  });

  it("shows copied bytes with a rate refreshed at most once a second, and files while linking", () => {
    let now = 0;
    const track = progressTracker(() => now);
    expect(track({ phase: "copying", current: 0, total: 4000 })).toMatchObject({ phase: "copying", progress: { current: 0, total: 4000, unit: "bytes" }, rate: { bytesPerSec: null } });
    now = 500;
    expect(track({ phase: "copying", current: 500, total: 4000 }).rate).toBeUndefined();
    now = 1000;
    expect(track({ phase: "copying", current: 1000, total: 4000 }).rate).toEqual({ bytesPerSec: 1000, etaSeconds: 3 });
    expect(track({ phase: "linking", current: 1, total: 2 })).toEqual({ phase: "linking", progress: { current: 1, total: 2, unit: "files" }, rate: null });
    expect(track({ phase: "finalising", current: 0, total: 0 })).toEqual({ phase: "finalising", progress: null, rate: null });
  });

  const outcome = (over = {}) => ({ final_folder_name: "Home", path: "renamed", datapacks: [], datapacks_folders_copied: 0, links_skipped: 0, source_state: { kind: "untouched" }, backups_moved: 0, backups_left: 0, ...over }) as never;
  const done = (mode: "copy" | "move", over = {}) => ({ mode, outcome: outcome(over), world: "Home", source: "Old", target: "New" });

  it.each<[string, ReturnType<typeof done>, "success" | "warning", string[]]>([
    ["a clean copy", done("copy"), "success", ['worlds.migrate.toast.nowIn {"target":"New","name":"Home"}']],
    ["a move under a new name", done("move", { final_folder_name: "Home (2)", source_state: { kind: "removed" } }), "success", ['worlds.migrate.toast.nowIn {"target":"New","name":"Home (2)"}']],
    ["a pack left as a copy, with its reason", done("copy", { datapacks: [{ filename: "big.zip", result: { kind: "left_as_copy", reason: { kind: "too_large" } } }, { filename: "ok.zip", result: { kind: "linked" } }] }), "warning", [
      'worlds.migrate.toast.nowIn {"target":"New","name":"Home"}', 'worlds.migrate.toast.datapackLeftAsCopy {"filename":"big.zip","reason":"worlds.migrate.leftReason.tooLarge"}',
    ]],
    ["a resource pack kept", done("copy", { datapacks: [{ filename: "rp.zip", result: { kind: "left_as_copy", reason: { kind: "not_a_datapack", reason: "is_a_resource_pack" } } }] }), "warning", [
      'worlds.migrate.toast.nowIn {"target":"New","name":"Home"}', 'worlds.migrate.toast.datapackLeftAsCopy {"filename":"rp.zip","reason":"errors.datapackInvalidReason.isAResourcePack"}',
    ]],
    ["copied without a link, links skipped", done("copy", { datapacks: [{ filename: "c.zip", result: { kind: "copied_not_linked" } }], links_skipped: 2 }), "warning", [
      'worlds.migrate.toast.nowIn {"target":"New","name":"Home"}', 'worlds.migrate.toast.datapackCopiedNotLinked {"filename":"c.zip"}', 'worlds.migrate.toast.linksSkipped {"count":2}',
    ]],
    ["a move whose source stayed with its backups", done("move", { source_state: { kind: "left_intact", reason: "EBUSY" }, backups_left: 3 }), "warning", [
      'worlds.migrate.toast.nowIn {"target":"New","name":"Home"}', 'worlds.migrate.toast.backupsLeft {"source":"Old","count":3}', 'worlds.migrate.toast.sourceLeftIntact {"name":"Home","source":"Old","target":"New"}',
    ]],
    ["a move whose source is half gone", done("move", { source_state: { kind: "left_partial", reason: "EIO" } }), "warning", [
      'worlds.migrate.toast.nowIn {"target":"New","name":"Home"}', 'worlds.migrate.toast.sourceLeftPartial {"name":"Home","source":"Old","target":"New"}',
    ]],
  ])("outcome toast: %s", (_, d, kind, lines) => {
    const toast = outcomeToast(tr, d);
    expect(toast.kind).toBe(kind);
    expect(hasCaveat(d.outcome)).toBe(kind === "warning");
    expect(toast.title).toBe(`worlds.migrate.toast.${d.mode === "move" ? "titleMoved" : "titleCopied"} {"name":"Home"}`);
    expect(toast.lines).toEqual(lines);
  });
});

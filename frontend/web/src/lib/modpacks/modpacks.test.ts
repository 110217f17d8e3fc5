import { afterEach, describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import type { Answer, ModpackHit, ModpackSearchPage, ResolvedImportUrl } from "./api";
import { latestSearch, packPageUrl, runSearch, searchArgs, versionsFor, webAddress, type BrowseChoice } from "./browse";
import { canContinue, createLinkDialog } from "./link";

afterEach(() => vi.useRealTimers());

const choice: BrowseChoice = { source: "curseforge", query: "  sky  ", mcFilter: " ", loaderFilter: "", sortChoice: "relevance", page: 2, pageSize: 20 };
const page = (title: string): ModpackSearchPage => ({ hits: [{ title } as ModpackHit], total: 1, offset: 0, limit: 20 });

describe("a modpack search", () => {
  it("sends trimmed text and no blank filters", () => {
    expect(searchArgs(choice)).toEqual({ source: "curseforge", query: "sky", page: 2, mcVersion: null, loader: null, sort: "relevance", pageSize: 20 });
    expect(searchArgs({ ...choice, mcFilter: "1.20.1", loaderFilter: "fabric" })).toMatchObject({ mcVersion: "1.20.1", loader: "fabric" });
  });

  it.each<[string, (() => Promise<Answer<string>>) | "throws", string]>([
    ["no key", async () => ({ status: "ok", data: "missing" }), "key"],
    ["a key that could not be checked", async () => ({ status: "ok", data: "unknown" }), "key"],
    ["a failed status answer", async () => ({ status: "error", error: { kind: "keyring", op: "read", details: "" } as any }), "key"],
    ["a status call that throws", "throws", "key"],
    ["a stored key", async () => ({ status: "ok", data: "set" }), "page"],
  ])("for a catalogue that needs a key, with %s, ends in %s", async (_, status, expected) => {
    const search = vi.fn(async () => ({ status: "ok" as const, data: page("A") }));
    const keyStatus = status === "throws" ? () => Promise.reject(new Error("gone")) : status;
    const outcome = await runSearch(choice, true, { search, keyStatus });
    expect(outcome.kind).toBe(expected);
    expect(search).toHaveBeenCalledTimes(expected === "page" ? 1 : 0);
  });

  it("asks no key status where none is needed, and tells a refused key from other failures", async () => {
    const keyStatus = vi.fn();
    const refused = await runSearch(choice, false, { search: async () => ({ status: "error", error: { kind: "mods_platform_auth", kind_detail: "invalid" } as any }), keyStatus });
    expect(refused).toEqual({ kind: "key" });
    const down = { kind: "mods_platform_unreachable", url: "https://api.modrinth.com" } as const;
    expect(await runSearch(choice, false, { search: async () => ({ status: "error", error: down }), keyStatus })).toEqual({ kind: "error", error: down });
    expect(keyStatus).not.toHaveBeenCalled();
  });

  it("is sent 300 ms after the last change, and only the newest answer applies", async () => {
    vi.useFakeTimers();
    const pending: Record<string, (v: string) => void> = {};
    const run = vi.fn((q: string) => new Promise<string>((r) => (pending[q] = r)));
    const applied: string[] = [];
    const s = latestSearch({ delayMs: 300, run, apply: (r) => applied.push(r) });
    s.request("s");
    vi.advanceTimersByTime(200);
    s.request("sk");
    vi.advanceTimersByTime(299);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run.mock.calls).toEqual([["sk"]]);
    // A change while "sk" is on its way makes its answer stale, even before "sky" is sent.
    s.request("sky");
    pending.sk("answer for sk");
    await vi.advanceTimersByTimeAsync(300);
    expect(applied).toEqual([]);
    pending.sky("answer for sky");
    await vi.runAllTimersAsync();
    expect(applied).toEqual(["answer for sky"]);
    // Reload goes at once; a stopped search applies nothing.
    s.now("sky");
    s.stop();
    pending.sky("late");
    await vi.runAllTimersAsync();
    expect(applied).toEqual(["answer for sky"]);
  });
});

describe("pack addresses", () => {
  it.each<[Partial<ModpackHit>, string | undefined]>([
    [{ source: "modrinth", slug: "fabulously optimized", project_id: "1KVo5zza" }, "https://modrinth.com/modpack/fabulously%20optimized"],
    [{ source: "curseforge", slug: "all-the-mods-9", project_id: "715572" }, "https://www.curseforge.com/minecraft/modpacks/all-the-mods-9"],
    [{ source: "ftb", slug: "ftb-evolution", project_id: "125" }, "https://www.feed-the-beast.com/modpacks/125"],
    [{ source: "atlauncher", slug: "SkyFactory4", project_id: "SkyFactory4" }, undefined],
    // A slug that would climb out of the path is one encoded segment.
    [{ source: "modrinth", slug: "../../mod/evil", project_id: "x" }, "https://modrinth.com/modpack/..%2F..%2Fmod%2Fevil"],
  ])("the page of %o is %s", (hit, url) => {
    expect(packPageUrl(hit as ModpackHit)).toBe(url);
  });

  it.each<[string | null, string | undefined]>([
    ["https://cdn.modrinth.com/icon.png", "https://cdn.modrinth.com/icon.png"],
    ["http://media.forgecdn.net/a.png", "http://media.forgecdn.net/a.png"],
    ["javascript:alert(1)", undefined],
    ["data:image/png;base64,AAAA", undefined],
    ["file:///etc/passwd", undefined],
    ["not a url", undefined],
    [null, undefined],
  ])("an address from a catalogue, %s, is used as %s", (url, expected) => {
    expect(webAddress(url)).toBe(expected);
  });

  it("keeps the versions of the filtered game version, in order, and all without a filter", () => {
    const v = (id: string, mc: string[]) => ({ id, name: id, version_number: id, game_versions: mc, loaders: [], date_published: "" });
    const list = [v("3", ["1.21.1"]), v("2", ["1.20.1", "1.20"]), v("1", ["1.20.1"])];
    expect(versionsFor(list, " 1.20.1 ").map((x) => x.id)).toEqual(["2", "1"]);
    expect(versionsFor(list, "1.20.10")).toEqual([]);
    expect(versionsFor(list, "")).toBe(list);
  });
});

describe("the link dialog", () => {
  const hit = { project_id: "p1", title: "Sky" } as ModpackHit;
  const found: ResolvedImportUrl = { hit, version_id: "v2" };

  it("continues only with a link, looks it up once at a time and hands over the pack", async () => {
    let finish: (a: Answer<ResolvedImportUrl>) => void = () => undefined;
    const resolve = vi.fn(() => new Promise<Answer<ResolvedImportUrl>>((r) => (finish = r)));
    const d = createLinkDialog(resolve);
    expect(canContinue(get(d))).toBe(false);
    d.edit("   ");
    expect(canContinue(get(d))).toBe(false);
    d.edit("  https://modrinth.com/modpack/sky\n");
    const answer = d.submit();
    expect(get(d).phase).toBe("resolving");
    expect(await d.submit()).toBeUndefined();
    d.edit("changed while looking up");
    finish({ status: "ok", data: found });
    expect(await answer).toEqual(found);
    expect(resolve.mock.calls).toEqual([["https://modrinth.com/modpack/sky"]]);
  });

  it("says why a link failed and lets it be corrected, keeping the note of a handed-over link", async () => {
    const refusal = { kind: "import_url_invalid", reason: "empty link" } as const;
    const resolve = vi.fn(async (): Promise<Answer<ResolvedImportUrl>> => ({ status: "error", error: refusal }));
    const d = createLinkDialog(resolve, { url: "quarnel://modpack?source=ftb", fromOutside: true });
    expect(get(d)).toEqual({ phase: "editing", url: "quarnel://modpack?source=ftb", fromOutside: true });
    expect(await d.submit()).toBeUndefined();
    expect(get(d)).toEqual({ phase: "editing", url: "quarnel://modpack?source=ftb", fromOutside: true, error: refusal });
    d.edit("https://modrinth.com/modpack/sky");
    expect(get(d)).toEqual({ phase: "editing", url: "https://modrinth.com/modpack/sky", fromOutside: true });
  });

  it("opens nothing for an answer that comes after it closed", async () => {
    let finish: (a: Answer<ResolvedImportUrl>) => void = () => undefined;
    const d = createLinkDialog(() => new Promise((r) => (finish = r)), { url: "https://modrinth.com/modpack/sky" });
    const answer = d.submit();
    d.close();
    finish({ status: "ok", data: found });
    expect(await answer).toBeUndefined();
  });
});

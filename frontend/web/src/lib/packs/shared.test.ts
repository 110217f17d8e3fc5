import { afterEach, describe, expect, it, vi } from "vitest";
import { commands, type DatapackLibraryView, type ModSummary } from "../bindings";
import { bumpDatapackList } from "../datapacks/library";
import { readLibrary } from "../datapacks/state";
import { packSummaries } from "./shared";

afterEach(() => vi.restoreAllMocks());

const summary = (source: "modrinth" | "curseforge", id: string) => ({ source, project_id: id, name: `Name ${id}` }) as ModSummary;

describe("catalogue names of packs", () => {
  it("asks once per source for projects not yet known, and again for those a failed ask missed", async () => {
    const asked: string[] = [];
    let fail = true;
    vi.spyOn(commands, "modsProjects").mockImplementation(async (source, ids) => {
      asked.push(`${source}: ${ids.join(",")}`);
      if (source === "curseforge" && fail) return { status: "error", error: { kind: "network" } as never };
      return { status: "ok", data: ids.map((id) => summary(source as "modrinth", id)) };
    });
    const packs = [{ source: "modrinth", project_id: "a" }, { source: "modrinth", project_id: "b" }, { source: "curseforge", project_id: "7" }, { source: null, project_id: null }] as const;
    const first = await packSummaries([...packs]);
    expect([...first.keys()]).toEqual(["modrinth:a", "modrinth:b"]);
    fail = false;
    const second = await packSummaries([...packs, { source: "modrinth", project_id: "c" }]);
    expect([...second.keys()]).toEqual(["modrinth:a", "modrinth:b", "curseforge:7", "modrinth:c"]);
    expect(asked).toEqual(["modrinth: a,b", "curseforge: 7", "curseforge: 7", "modrinth: c"]);
  });
});

describe("the shared library read", () => {
  it("shares a read running since the latest change; a change or another instance reads again", async () => {
    const pending: ((v: unknown) => void)[] = [];
    const spy = vi.spyOn(commands, "datapacksListLibrary").mockImplementation(() => new Promise((resolve) => pending.push(resolve as never)));
    const view = { entries: [], library_folders: [] } as unknown as DatapackLibraryView;
    bumpDatapackList("i");
    const a = readLibrary("i");
    const b = readLibrary("i");
    expect(b).toBe(a);
    readLibrary("j");
    bumpDatapackList("i");
    const c = readLibrary("i");
    expect(c).not.toBe(a);
    expect(spy.mock.calls.map(([id]) => id)).toEqual(["i", "j", "i"]);
    for (const resolve of pending) resolve({ status: "ok", data: view });
    await c;
    // Once answered, the next read asks again.
    void readLibrary("i");
    expect(spy).toHaveBeenCalledTimes(4);
  });
});

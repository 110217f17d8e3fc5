import { describe, expect, it, vi } from "vitest";

const answers: Array<() => Promise<unknown>> = [];
vi.mock("../ipc", () => ({ invoke: vi.fn(() => answers.shift()!()) }));
const { pickPaths, typedPathProblem } = await import("./links");

describe("choosing paths", () => {
  it("tells a closed chooser from a missing one", async () => {
    answers.push(
      () => Promise.resolve(["/a.jar", "/b.jar"]),
      () => Promise.resolve("/one"),
      () => Promise.resolve(null),
      () => Promise.reject(new Error("404 plugin:dialog|open")),
    );
    expect(await pickPaths({ multiple: true })).toEqual(["/a.jar", "/b.jar"]);
    expect(await pickPaths({})).toEqual(["/one"]);
    expect(await pickPaths({})).toEqual([]);
    expect(await pickPaths({})).toBeUndefined();
  });

  it.each([
    ["/home/ana/world.zip", undefined],
    ["C:\\Games\\pack.mrpack", undefined],
    ["\\\\nas\\share", undefined],
    ["Downloads/world.zip", "notAbsolute"],
    ["~/world.zip", "notAbsolute"],
    ["world.zip", "notAbsolute"],
  ])("a typed %s", (path, problem) => {
    expect(typedPathProblem(path)).toBe(problem);
  });
});

import { describe, expect, it } from "vitest";
import type { RecoveredUpdate } from "../bindings";
import { lastComponent, noticeFor } from "./notices";

const entry = (operation: RecoveredUpdate["operation"], outcome: RecoveredUpdate["outcome"]): RecoveredUpdate => ({
  instance_id: "pack",
  instance_name: "Pack",
  operation,
  outcome,
});

describe("recovery notices", () => {
  it.each([
    [entry({ kind: "update" }, { kind: "restored" }), "info", 'An update of "Pack" was interrupted last time; it was undone and the profile is as it was.'],
    [entry({ kind: "data_copy", source: "Other" }, { kind: "restored" }), "info", 'Copying data from "Other" into "Pack" was interrupted last time; it was undone and the instance is as it was.'],
    [entry({ kind: "unknown" }, { kind: "restored" }), "info", 'A change to "Pack" was interrupted last time; it was undone and the profile is as it was.'],
    [entry({ kind: "update" }, { kind: "incomplete", folder: "/i/pack/quarnel/txn/x", details: "" }), "warning", 'An interrupted update of "Pack" could not be fully undone. Check its mods; what could not go back is kept in /i/pack/quarnel/txn/x.'],
    [entry({ kind: "data_copy", source: "Other" }, { kind: "incomplete", folder: "/k", details: "" }), "warning", 'An interrupted copy of data into "Pack" could not be fully undone; what could not go back is kept in /k.'],
    [entry({ kind: "unknown" }, { kind: "incomplete", folder: "/k", details: "" }), "warning", 'An interrupted change to "Pack" could not be fully undone; what could not go back is kept in /k.'],
    [entry({ kind: "data_copy", source: "Other" }, { kind: "kept_in_place", folder: "/k", details: "" }), "warning", 'Files that an earlier copy of data replaced in "Pack" could not be moved out; they are kept in /k.'],
  ] as const)("words %# as the entry says", (e, kind, text) => {
    expect(noticeFor(e)).toEqual({ kind, text });
  });

  it("names a folder kept aside by its last component and opens it by that name", () => {
    const n = noticeFor(entry({ kind: "data_copy", source: "Other" }, { kind: "kept_aside", folder: "/data/instances/pack/.minecraft/kept-2026-12-17" }));
    expect(n).toEqual({
      kind: "info",
      text: 'Files that an earlier copy of data replaced in "Pack" were moved to the folder "kept-2026-12-17".',
      keptFolder: "kept-2026-12-17",
    });
  });

  it.each([
    ["/a/b/c", "c"],
    ["/a/b/c/", "c"],
    ["C:\\x\\kept", "kept"],
    ["kept", "kept"],
  ])("takes the last component of %s", (path, last) => {
    expect(lastComponent(path)).toBe(last);
  });
});

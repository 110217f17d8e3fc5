import { describe, expect, it } from "vitest";
import { statusProblem } from "./keyring";

const tr = (key: string) => `[${key}]`;
const describe_ = (e: unknown) => `described ${(e as { kind: string }).kind}`;

describe("a key status that could not be read", () => {
  it("gives advice for a keyring that does not answer, with the system's words kept apart", () => {
    const raw = { kind: "keyring", op: "read", details: "Cannot autolaunch D-Bus without X11 $DISPLAY" };
    expect(statusProblem(tr, describe_, raw)).toEqual({
      keyringDown: true,
      detail: "[settings.curseforge.keyringUnavailable]",
      technical: "Cannot autolaunch D-Bus without X11 $DISPLAY",
    });
    expect(statusProblem(tr, describe_, { kind: "keyring", op: "read", details: "" }).technical).toBeUndefined();
  });

  it("words any other failure as the error it is, leaving saving open", () => {
    expect(statusProblem(tr, describe_, { kind: "io", path: "/x", details: "gone" })).toEqual({ keyringDown: false, detail: "described io" });
  });
});

import { describe, expect, it } from "vitest";
import { served } from "./backend";

describe("commands not served yet", () => {
  it("are asked for only once the bindings have them", async () => {
    expect(served("latestCrash", {})).toBeUndefined();
    const bindings = { tag: "b", latestCrash() { return Promise.resolve({ status: "ok", data: this.tag }); } };
    expect(await served("latestCrash", bindings)!("a")).toEqual({ status: "ok", data: "b" });
    // A name the bindings lack gives "not served" without a request.
    expect(served("latestCrash", { tag: "b" })).toBeUndefined();
    // The accounts and the crash lookup are served now.
    expect(served("listAccounts")).toBeDefined();
    expect(served("latestCrash")).toBeDefined();
  });
});

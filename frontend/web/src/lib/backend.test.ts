import { describe, expect, it } from "vitest";
import { backend, served } from "./backend";

describe("commands not served yet", () => {
  it("are asked for only once the bindings have them", async () => {
    expect(served("latestCrash", {})).toBeUndefined();
    const bindings = { tag: "b", latestCrash() { return Promise.resolve({ status: "ok", data: this.tag }); } };
    expect(await served("latestCrash", bindings)!("a")).toEqual({ status: "ok", data: "b" });
    // The generated bindings have no crash lookup yet: the page gets "not served" without a request.
    expect(await backend.latestCrash("a")).toBeUndefined();
    // The accounts are served now.
    expect(served("listAccounts")).toBeDefined();
  });
});

import { describe, expect, it } from "vitest";
import { backend, served } from "./backend";

describe("commands not served yet", () => {
  it("are asked for only once the bindings have them", async () => {
    expect(served("listAccounts", {})).toBeUndefined();
    const bindings = { tag: "b", listAccounts() { return Promise.resolve({ status: "ok", data: [this.tag] }); } };
    expect(await served("listAccounts", bindings)!()).toEqual({ status: "ok", data: ["b"] });
    // The generated bindings have no accounts yet: the page gets "not served" without a request.
    expect(await backend.listAccounts()).toBeUndefined();
  });
});

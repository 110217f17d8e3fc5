import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import { outcomeLine, reportText } from "./report";
import type { TaskDetail } from "../bindings";

const c = new Catalogue({ "en.json": en as Dict });
c.current = "en";
const t = c.translate.bind(c);
const row = (outcome: object, extra: Partial<TaskDetail> = {}) =>
  ({ name: "sodium.jar", install_path: "mods/sodium.jar", origin: "modrinth", host: null, bytes: 10, sha1: null, outcome, ...extra }) as TaskDetail;

describe("install report", () => {
  it.each([
    [{ kind: "installed", fetched: "downloaded", placement: "linked" }, "Downloaded · linked to the shared file"],
    [{ kind: "installed", fetched: "cached", placement: "copied" }, "Already cached · copied as an independent file"],
    [{ kind: "unchanged" }, "Already up to date — nothing was downloaded"],
    [{ kind: "failed", reason: "checksum" }, "Reason: checksum"],
  ])("words %j", (outcome, text) => expect(outcomeLine(t, row(outcome))).toBe(text));

  it("copies a heading and one line per row, leaving out unknown host and checksum", () => {
    const text = reportText(t, "Installing mods", "Pack", [row({ kind: "skipped", reason: "exists" }, { host: "cdn.modrinth.com" })]);
    expect(text).toBe("Installing mods — Pack (1)\nsodium.jar — Skipped — Reason: exists — cdn.modrinth.com — mods/sodium.jar");
  });
});

import { describe, expect, it } from "vitest";
import type { DepRoot, DepTreeNode, InstalledMod } from "../bindings";
import { pickDepsTour, typingIn } from "./tour";

const mod = (sha: string, project: string, enabled = true): InstalledMod =>
  ({ sha1: sha.toUpperCase(), filename: `${project}.jar`, name: project, enabled, source: "modrinth", project_id: project }) as InstalledMod;
const node = (project: string, installed = true): DepTreeNode =>
  ({ source: "modrinth", project_id: project, name: project, installed, declared: "required", cycle: false, children: [] }) as DepTreeNode;
const root = (sha: string, project: string, required: DepTreeNode[], optional: DepTreeNode[] = [], unknown = false): DepRoot =>
  ({ sha1: sha, source: "modrinth", project_id: project, name: project, required, optional, deps_unknown: unknown ? "unreachable" : null }) as DepRoot;

describe("the dependencies tour's target", () => {
  const lib = mod("11", "lib");
  const offLib = mod("12", "offlib", false);
  const a = mod("aa", "a");
  const b = mod("bb", "b");
  const c = mod("cc", "c");

  it.each([
    {
      name: "prefers a mod whose required library is an enabled row, with the library's step",
      page: [a, b, lib],
      roots: [root("aa", "a", [node("ghost", false)]), root("bb", "b", [node("lib")], [node("extra", false)])],
      want: { sha1: "bb", librarySha1: "11", steps: ["cell", "requires", "optional", "requiredBy"] },
    },
    {
      name: "falls back to the first mod with any dependency, without the library step",
      page: [a, b],
      roots: [root("aa", "a", [], [node("extra", false)]), root("bb", "b", [node("offlib")])],
      want: { sha1: "aa", librarySha1: undefined, steps: ["cell", "requires", "optional"] },
    },
    {
      name: "skips disabled mods, unknown dependencies and mods without any",
      page: [mod("aa", "a", false), b, c],
      roots: [root("aa", "a", [node("lib")]), root("bb", "b", [node("lib")], [], true), root("cc", "c", [])],
      want: undefined,
    },
  ])("$name", ({ page, roots, want }) => {
    const all = [...page, lib, offLib];
    const rootOf = (sha: string) => roots.find((r) => r.sha1 === sha.toLowerCase());
    expect(pickDepsTour(page, all, rootOf)).toEqual(want);
  });

  it("does not take the mod itself for its library", () => {
    const self = mod("aa", "a");
    expect(pickDepsTour([self], [self], () => root("aa", "a", [node("a")]))?.librarySha1).toBeUndefined();
  });
});

describe("typing", () => {
  const el = (tagName: string, type = "", isContentEditable = false) => ({ tagName, type, isContentEditable }) as unknown as Element;
  it.each([
    ["a search field", el("INPUT", "search"), true],
    ["a text field", el("INPUT", "text"), true],
    ["a text area", el("TEXTAREA"), true],
    ["editable text", el("DIV", "", true), true],
    ["a check box", el("INPUT", "checkbox"), false],
    ["a button", el("BUTTON"), false],
    ["nothing", null, false],
  ])("%s takes typing: %s", (_, target, want) => {
    expect(typingIn(target)).toBe(want);
  });
});

// A Fabric instance whose hand-placed jars break the dependency rules in known ways, ready to
// play: its version files are there, so Play reaches the dependency gate.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

/** A jar with the given entries, written by Python's zipfile. */
export function jar(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
}

const fabric = (id, name, version, depends = {}) => ({ "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id, name, version, depends }) });

export const LOADER = "0.16.0";

/** Data-root files: the instance, its version files and an offline account. */
export function depsFiles(language) {
  const id = `fabric-loader-${LOADER}-1.21.1`;
  return {
    "app.json": JSON.stringify({ general: { language } }),
    "account.json": JSON.stringify({ version: 3, accounts: [{ id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null }], active_id: "of-1" }),
    [`versions/${id}/${id}.json`]: JSON.stringify({ id, inheritsFrom: "1.21.1", mainClass: "net.fabricmc.loader.impl.launch.knot.KnotClient" }),
    "versions/1.21.1/1.21.1.jar": "not a real client",
    "instances/deps/instance.json": JSON.stringify({ id: "deps", name: "Deps Pack", mc_version: "1.21.1", loader: "fabric", loader_version: LOADER, max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  };
}

/**
 * The jars: Core Lib is needed by Alpha and Beta; Gamma needs Helper, which is switched off;
 * Epsilon needs a Core Lib the instance doesn't have (`withRange`).
 */
export function depsJars(dataRoot, { withRange = true } = {}) {
  const mods = join(dataRoot, "instances", "deps", ".minecraft", "mods");
  mkdirSync(mods, { recursive: true });
  jar(join(mods, "corelib.jar"), fabric("corelib", "Core Lib", "2.0.0"));
  jar(join(mods, "alpha.jar"), fabric("alpha", "Alpha", "1.0.0", { corelib: ">=1.0.0" }));
  jar(join(mods, "beta.jar"), fabric("beta", "Beta", "1.0.0", { corelib: "*" }));
  jar(join(mods, "gamma.jar"), fabric("gamma", "Gamma", "1.0.0", { helper: "*" }));
  jar(join(mods, "helper.jar.disabled"), fabric("helper", "Helper", "1.0.0"));
  if (withRange) jar(join(mods, "epsilon.jar"), fabric("epsilon", "Epsilon", "1.0.0", { corelib: ">=3.0.0 <4.0.0" }));
  return mods;
}

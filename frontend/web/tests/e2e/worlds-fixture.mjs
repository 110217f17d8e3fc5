// Worlds and packs as the game leaves them on disk, for the browser tests that read them.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { dirname, basename } from "node:path";
import { gzipSync } from "node:zlib";

/** A zip at `path` holding `entries` (name to text). */
export function zip(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
}

/** A zip at `path` of the folder `folder`, its entries under the folder's own name. */
export function zipFolder(path, folder) {
  const r = spawnSync("python3", ["-c", "import sys, os, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor root, _, files in os.walk(sys.argv[2]):\n  for f in files:\n    p = os.path.join(root, f)\n    z.write(p, os.path.relpath(p, sys.argv[3]))\nz.close()", path, folder, dirname(folder)]);
  assert.equal(r.status, 0, String(r.stderr));
  return basename(folder);
}

export const mcmeta = (description) => JSON.stringify({ pack: { pack_format: 48, description } });

/** A gzip level.dat as the game writes it, with a Data compound naming the world and no pack lists. */
export function levelDat() {
  const name = (s) => [0, s.length, ...Buffer.from(s)];
  const nbt = [10, 0, 0, 10, ...name("Data"), 8, ...name("LevelName"), ...name("World"), 0, 0];
  return gzipSync(Buffer.from(nbt));
}

// The page's content security policy allows no inline script and no inline style. SvelteKit
// writes its start-up snippet into index.html and gives its route announcer a style
// attribute; the snippet moves into a module file and the announcer takes a class instead.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const build = new URL("../build/", import.meta.url).pathname;
const indexPath = join(build, "index.html");
let html = readFileSync(indexPath, "utf8");

const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
if (scripts.length !== 1) throw new Error(`expected one inline script in index.html, found ${scripts.length}`);
let code = scripts[0][1];

// A module runs in strict mode: the start-up global must be assigned on globalThis, and a
// module script has no currentScript, so the mount point is found by its marker.
const global = code.match(/(__sveltekit_\w+)\s*=/);
if (!global || !code.includes("document.currentScript.parentElement")) {
  throw new Error("the start-up snippet no longer has the expected shape");
}
code = code
  .replace(global[0], `globalThis.${global[1]} =`)
  .replace("document.currentScript.parentElement", 'document.querySelector("[data-app-root]")');
code = code.split("\n").map((l) => l.trim()).filter(Boolean).join("\n") + "\n";

const hash = createHash("sha256").update(code).digest("base64url").slice(0, 8);
const name = `_app/immutable/entry/boot.${hash}.js`;
writeFileSync(join(build, name), code);
html = html.replace(scripts[0][0], `<script type="module" src="/${name}"></script>`);
if (/<script>|\sstyle=/.test(html)) throw new Error("index.html still has inline script or style");
writeFileSync(indexPath, html);

const ANNOUNCER_STYLE =
  'style="position: absolute; left: 0; top: 0; clip: rect(0 0 0 0); clip-path: inset(50%); overflow: hidden; white-space: nowrap; width: 1px; height: 1px"';
const entryDir = join(build, "_app", "immutable", "entry");
let patched = 0;
for (const file of readdirSync(entryDir)) {
  const path = join(entryDir, file);
  const js = readFileSync(path, "utf8");
  if (!js.includes(ANNOUNCER_STYLE)) continue;
  writeFileSync(path, js.replace(ANNOUNCER_STYLE, 'class="sr-only"'));
  patched++;
}
if (patched !== 1) throw new Error(`expected the route announcer's style in one entry file, found ${patched}`);

// Any other style attribute in a template would be blocked in the window: fail the build instead.
const walk = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)]));
for (const path of walk(join(build, "_app"))) {
  if (path.endsWith(".js") && /\sstyle="/.test(readFileSync(path, "utf8"))) throw new Error(`${path} has an inline style attribute`);
}

// The page's content security policy allows no inline script, so the router's start-up
// snippet that SvelteKit writes into index.html moves into a module file of its own.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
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

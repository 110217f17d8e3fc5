// Copies the six font files and their licence next to fonts.css before a build.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(web, "static", "fonts");
mkdirSync(out, { recursive: true });

const families = [
  ["unbounded", "Unbounded"],
  ["manrope", "Manrope"],
  ["jetbrains-mono", "JetBrains Mono"],
];
for (const [id] of families) {
  for (const subset of ["cyrillic", "latin"]) {
    const file = `${id}-${subset}-wght-normal.woff2`;
    copyFileSync(join(web, "node_modules", "@fontsource-variable", id, "files", file), join(out, file));
  }
}

const licence = readFileSync(join(web, "node_modules", "@fontsource-variable", "manrope", "LICENSE"), "utf8");
const body = licence.slice(Math.max(0, licence.indexOf("This Font Software is licensed")));
const header = families.map(([, name]) => `${name} (variable font)`).join(", ");
writeFileSync(
  join(out, "OFL.txt"),
  `${header}\nare licensed under the SIL Open Font License, Version 1.1.\n\n${body}`,
);

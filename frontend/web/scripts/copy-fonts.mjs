// Copies the six font files and their licence into static/fonts and writes fonts.css for them.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(web, "static", "fonts");
mkdirSync(out, { recursive: true });

// Variable fonts with a weight axis; the browser picks the subset by character range.
const families = [
  ["unbounded", "Unbounded", "200 900"],
  ["manrope", "Manrope", "200 800"],
  ["jetbrains-mono", "JetBrains Mono", "100 800"],
];
const ranges = {
  cyrillic: "U+0301, U+0400-045F, U+0490-0491, U+04B0-04B1, U+2116",
  latin:
    "U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD",
};
let css = "";
for (const [id, name, weights] of families) {
  for (const [subset, range] of Object.entries(ranges)) {
    const file = `${id}-${subset}-wght-normal.woff2`;
    copyFileSync(join(web, "node_modules", "@fontsource-variable", id, "files", file), join(out, file));
    css += `@font-face {\n  font-family: "${name}";\n  font-style: normal;\n  font-display: swap;\n  font-weight: ${weights};\n`;
    css += `  src: url("./${file}") format("woff2-variations");\n  unicode-range: ${range};\n}\n`;
  }
}
writeFileSync(join(out, "fonts.css"), css);

const licence = readFileSync(join(web, "node_modules", "@fontsource-variable", "manrope", "LICENSE"), "utf8");
const body = licence.slice(Math.max(0, licence.indexOf("This Font Software is licensed")));
const header = families.map(([, name]) => `${name} (variable font)`).join(", ");
writeFileSync(
  join(out, "OFL.txt"),
  `${header}\nare licensed under the SIL Open Font License, Version 1.1.\n\n${body}`,
);

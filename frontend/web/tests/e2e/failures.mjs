// A test reporter that writes one line per failed test: its file, its name and the first lines
// of why. A run prints a great deal after the browser tests (the C++ tests' output, for one), so
// these lines are what a failed run can repeat at its very end.
import { basename } from "node:path";

// A suite fails with its tests, and a test its suite stopped is cancelled: neither says why.
const ECHOES = new Set(["subtestsFailed", "cancelledByParent"]);

export default async function* failures(source) {
  // Each file's suites, outermost first, so a test is named with the suite it is in.
  const within = new Map();
  for await (const event of source) {
    const { name, nesting, file, details } = event.data ?? {};
    const where = file ? basename(file) : "?";
    if (event.type === "test:start") {
      const path = within.get(where) ?? [];
      path.length = nesting;
      path.push(name);
      within.set(where, path);
    }
    if (event.type !== "test:fail") continue;
    const error = details?.error;
    if (ECHOES.has(error?.failureType)) continue;
    const lines = String(error?.cause?.message ?? error?.message ?? "failed").split("\n").map((line) => line.trim()).filter(Boolean);
    const why = lines.slice(0, 4).join(" ") || "failed";
    const suites = (within.get(where) ?? []).slice(0, nesting);
    yield `${where}: ${[...suites, name].join(" › ")}: ${why.slice(0, 300)}\n`;
  }
}

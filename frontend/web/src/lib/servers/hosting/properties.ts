// The documented keys of server.properties, and how the editor reads and writes the file so that
// everything it does not touch stays as the user wrote it.

export type PropGroup = "gameplay" | "world" | "players" | "performance" | "network" | "rcon" | "resourcePack" | "misc";
export type PropKind =
  | { type: "bool" }
  | { type: "choice"; values: string[] }
  | { type: "int"; min?: number; max?: number }
  | { type: "text"; hidden?: boolean };

export interface PropEntry {
  key: string;
  group: PropGroup;
  kind: PropKind;
  default: string;
}

export const PROP_GROUPS: PropGroup[] = ["gameplay", "world", "players", "performance", "network", "rcon", "resourcePack", "misc"];

const bool: PropKind = { type: "bool" };
const text: PropKind = { type: "text" };
const int = (min?: number, max?: number): PropKind => ({ type: "int", min, max });
const e = (group: PropGroup, key: string, kind: PropKind, def: string): PropEntry => ({ key, group, kind, default: def });

export const PROPERTY_CATALOGUE: PropEntry[] = [
  e("gameplay", "gamemode", { type: "choice", values: ["survival", "creative", "adventure", "spectator"] }, "survival"),
  e("gameplay", "difficulty", { type: "choice", values: ["peaceful", "easy", "normal", "hard"] }, "easy"),
  e("gameplay", "hardcore", bool, "false"),
  e("gameplay", "pvp", bool, "true"),
  e("gameplay", "force-gamemode", bool, "false"),
  e("gameplay", "allow-flight", bool, "false"),
  e("gameplay", "allow-nether", bool, "true"),
  e("gameplay", "enable-command-block", bool, "false"),
  e("gameplay", "spawn-monsters", bool, "true"),
  e("gameplay", "spawn-animals", bool, "true"),
  e("gameplay", "spawn-npcs", bool, "true"),
  e("gameplay", "generate-structures", bool, "true"),
  e("gameplay", "player-idle-timeout", int(0), "0"),
  e("gameplay", "op-permission-level", int(0, 4), "4"),
  e("gameplay", "function-permission-level", int(1, 4), "2"),
  e("world", "level-name", text, "world"),
  e("world", "level-seed", text, ""),
  e("world", "level-type", text, "minecraft:normal"),
  e("world", "generator-settings", text, "{}"),
  e("world", "max-world-size", int(1, 29999984), "29999984"),
  e("world", "spawn-protection", int(0), "16"),
  e("world", "initial-enabled-packs", text, "vanilla"),
  e("world", "initial-disabled-packs", text, ""),
  e("players", "max-players", int(0), "20"),
  e("players", "white-list", bool, "false"),
  e("players", "enforce-whitelist", bool, "false"),
  e("players", "online-mode", bool, "true"),
  e("players", "enforce-secure-profile", bool, "true"),
  e("players", "motd", text, "A Minecraft Server"),
  e("players", "hide-online-players", bool, "false"),
  e("performance", "view-distance", int(2, 32), "10"),
  e("performance", "simulation-distance", int(2, 32), "10"),
  e("performance", "entity-broadcast-range-percentage", int(10, 1000), "100"),
  e("performance", "max-tick-time", int(-1), "60000"),
  e("performance", "sync-chunk-writes", bool, "true"),
  e("performance", "max-chained-neighbor-updates", int(), "1000000"),
  e("performance", "network-compression-threshold", int(-1), "256"),
  e("performance", "pause-when-empty-seconds", int(0), "60"),
  e("network", "server-ip", text, ""),
  e("network", "server-port", int(1, 65535), "25565"),
  e("network", "prevent-proxy-connections", bool, "false"),
  e("network", "rate-limit", int(0), "0"),
  e("network", "use-native-transport", bool, "true"),
  e("network", "enable-status", bool, "true"),
  e("network", "accepts-transfers", bool, "false"),
  e("rcon", "enable-rcon", bool, "false"),
  e("rcon", "rcon.port", int(1, 65535), "25575"),
  e("rcon", "rcon.password", { type: "text", hidden: true }, ""),
  e("rcon", "broadcast-rcon-to-ops", bool, "true"),
  e("rcon", "enable-query", bool, "false"),
  e("rcon", "query.port", int(1, 65535), "25565"),
  e("resourcePack", "resource-pack", text, ""),
  e("resourcePack", "resource-pack-sha1", text, ""),
  e("resourcePack", "resource-pack-id", text, ""),
  e("resourcePack", "resource-pack-prompt", text, ""),
  e("resourcePack", "require-resource-pack", bool, "false"),
  e("misc", "enable-jmx-monitoring", bool, "false"),
  e("misc", "broadcast-console-to-ops", bool, "true"),
  e("misc", "text-filtering-config", text, ""),
  e("misc", "log-ips", bool, "true"),
  e("misc", "bug-report-link", text, ""),
];

const DOCUMENTED = new Map(PROPERTY_CATALOGUE.map((p) => [p.key, p]));

/** The message-key name of a property: a dot or dash before a letter or digit becomes that character upper-cased. */
export const propName = (key: string): string => key.replace(/[.-]([A-Za-z0-9])/g, (_, c: string) => c.toUpperCase());

const splitLines = (raw: string): string[] => raw.split(/\r?\n/);

/** The key of a line, or none for a comment or a line without "=": taken exactly, untrimmed. */
function lineKey(line: string): string | undefined {
  if (line.trimStart().startsWith("#")) return undefined;
  const eq = line.indexOf("=");
  return eq < 0 ? undefined : line.slice(0, eq);
}

/** Every key of the file with its value, in order of first appearance; the last occurrence's value wins. */
export function parseProperties(raw: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const line of splitLines(raw)) {
    const key = lineKey(line);
    if (key !== undefined) out.set(key, line.slice(key.length + 1));
  }
  return out;
}

export interface EditorValues {
  /** Every documented key's value: the file's, else the default. */
  documented: Record<string, string>;
  /** The file's other keys, in order, each once. */
  custom: { key: string; value: string }[];
}

export function editorValues(raw: string): EditorValues {
  const file = parseProperties(raw);
  const documented: Record<string, string> = {};
  for (const p of PROPERTY_CATALOGUE) documented[p.key] = file.get(p.key) ?? p.default;
  const custom = [...file].filter(([k]) => !DOCUMENTED.has(k)).map(([key, value]) => ({ key, value }));
  return { documented, custom };
}

/**
 * The file a save writes: the text as read, each key written where the file has it already or
 * where its value differs from the default, so defaults the file never had are not added.
 */
export function buildProperties(raw: string, values: EditorValues): string {
  const lines = splitLines(raw);
  const present = new Set(lines.map(lineKey).filter((k): k is string => k !== undefined));
  const writes: [string, string][] = [];
  for (const p of PROPERTY_CATALOGUE) {
    const v = values.documented[p.key] ?? p.default;
    if (present.has(p.key) || v !== p.default) writes.push([p.key, v]);
  }
  for (const c of values.custom) writes.push([c.key, c.value]);
  for (const [key, value] of writes) {
    let matched = false;
    for (let i = 0; i < lines.length; ++i) {
      if (lineKey(lines[i]) === key) {
        lines[i] = `${key}=${value}`;
        matched = true;
      }
    }
    if (matched) continue;
    // Before the final empty line, so a file ending with a line break keeps ending with one.
    if (lines.length > 0 && lines[lines.length - 1] === "") lines.splice(lines.length - 1, 0, `${key}=${value}`);
    else lines.push(`${key}=${value}`);
  }
  return lines.join("\n");
}

export interface PropRow {
  entry: PropEntry;
  value: string;
  changed: boolean;
}

/** The rows left by the search and the "Only changed" box; `words(key)` gives a key's label and description. */
export function filterRows(
  values: EditorValues,
  search: string,
  onlyChanged: boolean,
  words: (entry: PropEntry) => { label: string; desc: string },
): { groups: { group: PropGroup; rows: PropRow[] }[]; custom: { key: string; value: string }[] } {
  const q = search.trim().toLowerCase();
  const groups = PROP_GROUPS.map((group) => ({
    group,
    rows: PROPERTY_CATALOGUE.filter((p) => p.group === group)
      .map((entry) => ({ entry, value: values.documented[entry.key] ?? entry.default, changed: (values.documented[entry.key] ?? entry.default) !== entry.default }))
      .filter((r) => {
        if (onlyChanged && !r.changed) return false;
        if (!q) return true;
        const w = words(r.entry);
        return `${r.entry.key} ${w.label} ${w.desc}`.toLowerCase().includes(q);
      }),
  })).filter((g) => g.rows.length > 0);
  const custom = onlyChanged ? [] : values.custom.filter((c) => c.key.toLowerCase().includes(q));
  return { groups, custom };
}

/** A signature of form values, for the "Saved" marker. */
export const signature = (value: unknown): string => JSON.stringify(value);

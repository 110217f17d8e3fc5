// A server's message of the day, read from its chat-component JSON or its legacy "§" codes
// into styled runs of plain text; the screens draw them as text, never as markup.

export interface MotdStyle {
  color?: string;
  bold?: boolean;
  italic?: boolean;
  underlined?: boolean;
  strikethrough?: boolean;
  obfuscated?: boolean;
}
export interface MotdRun extends MotdStyle {
  text: string;
}
export type MotdLine = MotdRun[];

/** The game's 16 chat colours by code and by name. */
const COLOURS: [string, string, string][] = [
  ["0", "black", "#000000"], ["1", "dark_blue", "#0000aa"], ["2", "dark_green", "#00aa00"], ["3", "dark_aqua", "#00aaaa"],
  ["4", "dark_red", "#aa0000"], ["5", "dark_purple", "#aa00aa"], ["6", "gold", "#ffaa00"], ["7", "gray", "#aaaaaa"],
  ["8", "dark_gray", "#555555"], ["9", "blue", "#5555ff"], ["a", "green", "#55ff55"], ["b", "aqua", "#55ffff"],
  ["c", "red", "#ff5555"], ["d", "light_purple", "#ff55ff"], ["e", "yellow", "#ffff55"], ["f", "white", "#ffffff"],
];
const BY_CODE = new Map(COLOURS.map(([code, , hex]) => [code, hex]));
const BY_NAME = new Map(COLOURS.map(([, name, hex]) => [name, hex]));
const FORMATS: Record<string, keyof MotdStyle> = { l: "bold", o: "italic", n: "underlined", m: "strikethrough", k: "obfuscated" };
const FLAGS = ["bold", "italic", "underlined", "strikethrough", "obfuscated"] as const;
const MAX_DEPTH = 8;
const MAX_CHARS = 400;
const MAX_LINES = 2;

/** A JSON colour: a standard name or "#" and six hex digits; anything else keeps the inherited one. */
function colourOf(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const v = value.toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(v)) return v;
  return BY_NAME.get(v);
}

function flagOf(value: unknown): boolean | undefined {
  if (value === true || value === 1 || value === "true") return true;
  if (value === false || value === 0 || value === "false") return false;
  return undefined;
}

function merged(inherited: MotdStyle, component: Record<string, unknown>): MotdStyle {
  const style: MotdStyle = { ...inherited };
  const colour = colourOf(component.color);
  if (colour) style.color = colour;
  for (const flag of FLAGS) {
    const on = flagOf(component[flag]);
    if (on !== undefined) style[flag] = on;
  }
  return style;
}

/** Collects runs and line breaks, dropping control characters and stopping at the character cap. */
class Collector {
  lines: MotdLine[] = [[]];
  private left = MAX_CHARS;

  /** Text with legacy codes, starting from `base`. */
  text(text: string, base: MotdStyle) {
    let style = { ...base };
    let run = "";
    const flush = () => {
      if (run) this.lines[this.lines.length - 1].push({ text: run, ...style });
      run = "";
    };
    const chars = [...text];
    for (let i = 0; i < chars.length && this.left > 0; i++) {
      const c = chars[i];
      if (c === "§") {
        const code = chars[++i]?.toLowerCase();
        if (code === undefined) break;
        flush();
        const colour = BY_CODE.get(code);
        if (colour) style = { color: colour };
        else if (code === "r") style = {};
        else if (FORMATS[code]) style = { ...style, [FORMATS[code]]: true };
        continue;
      }
      if (c === "\n") {
        flush();
        this.lines.push([]);
        this.left--;
        continue;
      }
      if (c < "\u0020" || c === "\u007f" || c === "\ufeff") continue;
      run += c;
      this.left--;
    }
    flush();
  }

  component(value: unknown, inherited: MotdStyle, depth: number) {
    if (depth >= MAX_DEPTH || this.left <= 0) return;
    if (typeof value === "string") return this.text(value, inherited);
    if (typeof value === "number" || typeof value === "boolean") return this.text(String(value), inherited);
    if (Array.isArray(value)) {
      // The first element is the parent of the rest: they inherit its style.
      if (value.length === 0) return;
      const [first, ...rest] = value;
      this.component(first, inherited, depth);
      const style = first && typeof first === "object" && !Array.isArray(first) ? merged(inherited, first as Record<string, unknown>) : inherited;
      for (const item of rest) this.component(item, style, depth + 1);
      return;
    }
    if (value && typeof value === "object") {
      const component = value as Record<string, unknown>;
      const style = merged(inherited, component);
      if (typeof component.text === "string" || typeof component.text === "number") this.text(String(component.text), style);
      if (Array.isArray(component.extra)) for (const item of component.extra) this.component(item, style, depth + 1);
    }
  }

  /** At most two lines, trailing empty ones removed. */
  done(): MotdLine[] {
    const lines = this.lines.slice(0, MAX_LINES);
    while (lines.length && lineText(lines[lines.length - 1]).trim() === "") lines.pop();
    return lines;
  }
}

const lineText = (line: MotdLine) => line.map((r) => r.text).join("");

function fromJson(json: string): MotdLine[] {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return [];
  }
  const c = new Collector();
  c.component(value, {}, 0);
  return c.done();
}

function fromText(text: string): MotdLine[] {
  const c = new Collector();
  c.text(text, {});
  return c.done();
}

/** The lines to draw: from the JSON when it yields text, else from the plain MOTD; none when neither does. */
export function motdLines(motd: string | null | undefined, motdJson: string | null | undefined): MotdLine[] {
  const json = motdJson ? fromJson(motdJson) : [];
  if (json.length) return json;
  return motd ? fromText(motd) : [];
}

/** The accessible text of drawn lines: their plain text joined by line feeds. */
export const motdPlain = (lines: MotdLine[]) => lines.map(lineText).join("\n");

/** A plain MOTD on one line: codes removed, each line break with its blanks as " · ", blanks collapsed. */
export function flattenMotd(motd: string | null | undefined): string {
  if (!motd) return "";
  return motd
    .replace(/§[\s\S]?/gu, "")
    .replace(/\s*\n\s*/g, " · ")
    .replace(/\s+/g, " ")
    .trim();
}

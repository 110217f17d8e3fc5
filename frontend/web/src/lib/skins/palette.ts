// The swatch palette kept in local storage, and colour text conversions.
import { KEYS, readString, writeString } from "../storage/local";
import type { Rgba } from "./paint";

export const PALETTE_MAX = 24;
export const DEFAULT_PALETTE = [
  "#e0e0e0", "#3c3c3c", "#b07d56", "#7a5234", "#46311f", "#2e7a9e", "#3a4a8a", "#a32d2d", "#3b6d11", "#ef9f27",
];

const HEX = /^#[0-9a-fA-F]{6}$/;

export function toHex(c: Rgba): string {
  return "#" + [c[0], c[1], c[2]].map((v) => v.toString(16).padStart(2, "0")).join("");
}

export function fromHex(hex: string): Rgba {
  return [parseInt(hex.slice(1, 3), 16), parseInt(hex.slice(3, 5), 16), parseInt(hex.slice(5, 7), 16), 255];
}

/** The stored palette: the well-formed entries in order, at most 24; the defaults when unreadable. */
export function parsePalette(text: string | undefined): string[] {
  if (text === undefined) return [...DEFAULT_PALETTE];
  try {
    const v: unknown = JSON.parse(text);
    if (!Array.isArray(v)) return [...DEFAULT_PALETTE];
    return v.filter((e): e is string => typeof e === "string" && HEX.test(e)).map((e) => e.toLowerCase()).slice(0, PALETTE_MAX);
  } catch {
    return [...DEFAULT_PALETTE];
  }
}

export const readPalette = () => parsePalette(readString(KEYS.skinPalette));
export const writePalette = (p: string[]) => writeString(KEYS.skinPalette, JSON.stringify(p));

export type Background = "neutral" | "plains" | "nether" | "stronghold";
export const BACKGROUNDS: Background[] = ["neutral", "plains", "nether", "stronghold"];

export function readBackground(): Background {
  const v = readString(KEYS.skinEditorBackground);
  return (BACKGROUNDS as string[]).includes(v ?? "") ? (v as Background) : "neutral";
}
export const writeBackground = (b: Background) => writeString(KEYS.skinEditorBackground, b);

/** Moves the swatch at `from` to position `to`. */
export function moveSwatch(p: string[], from: number, to: number): string[] {
  const next = [...p];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

// The known log patterns: the back end names them by id, the screens word them in the page's
// language and fall back to the back end's English copy for any other id.
import type { Translate } from "../i18n/catalogue";
import type { AnnotateResult } from "../bindings";

export const KNOWN_PATTERNS: readonly string[] = [
  "java-version-too-old",
  "mod-resolution-conflict",
  "fabric-loader-missing-main",
  "corrupt-mod-jar",
  "out-of-memory",
  "port-already-in-use",
  "disk-full",
  "server-missing-mods",
  "client-extra-mods",
  "create-goggle-overlay-crash",
  "javafml-language-provider",
  "forge-duplicate-mods",
  "forge-missing-dependencies",
  "fabric-unmet-dependency",
  "mixin-apply-failed",
  "broken-mod-metadata",
  "overlay-render-crash",
  "datapack-load-failed",
  "mod-linkage-error",
  "oom-metaspace",
  "oom-gc-overhead",
  "heap-reserve-failed",
  "bad-jvm-arg",
  "natives-link-error",
  "jvm-native-crash",
  "glfw-no-opengl",
  "pixel-format-not-accelerated",
  "opengl-error-spam",
  "invalid-session",
  "not-whitelisted",
  "dns-unknown-host",
  "ssl-handshake-failed",
  "connection-timed-out",
  "connection-refused",
  "session-lock",
  "chunk-corruption",
  "level-dat-corrupt",
  "access-denied",
  "shader-compile-failed",
  "server-eula-not-accepted",
  "server-port-in-use",
  "server-out-of-memory",
  "server-cant-keep-up",
  "server-watchdog-stall",
];
const known = new Set(KNOWN_PATTERNS);

/** The catalogue name of a known id ("out-of-memory" → "outOfMemory"), else undefined. */
export const patternName = (id: string) => (known.has(id) ? id.replace(/-([a-z0-9])/g, (_, c: string) => c.toUpperCase()) : undefined);

export interface PatternText {
  title: string;
  explanation: string;
  recommendation: string;
}
/** A pattern's texts: the page's own for a known id, else the copy that came with it. */
export function patternText(tr: Translate, id: string, copy: PatternText): PatternText {
  const name = patternName(id);
  if (!name) return { title: copy.title, explanation: copy.explanation, recommendation: copy.recommendation };
  const key = (part: string) => `logs.diagnosis.patterns.${name}.${part}`;
  return { title: tr(key("title")), explanation: tr(key("explanation")), recommendation: tr(key("recommendation")) };
}

/** The hint text of each annotated line (0-based), worded in the page's language. */
export function hintTexts(tr: Translate, annotation: AnnotateResult | undefined): Map<number, PatternText> {
  const m = new Map<number, PatternText>();
  if (!annotation) return m;
  const copies = new Map(annotation.patterns.map((p) => [p.id, p]));
  for (const a of annotation.annotations) {
    const copy = copies.get(a.pattern_id);
    if (copy) m.set(a.line, patternText(tr, a.pattern_id, copy));
  }
  return m;
}

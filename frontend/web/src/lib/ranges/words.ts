// Declared version ranges put into words for rows, questions and hints.
import type { RangeClause, RangeDescription } from "../bindings";
import type { Translate } from "../i18n/catalogue";

type Side = "lower" | "upper" | null;
type Piece = { text: string; side: Side };

/** The one-clause wording: a whole statement such as "1.2 or newer". */
function whole(clause: RangeClause, t: Translate): string {
  switch (clause.kind) {
    case "any":
      return t("mods.range.any");
    case "soft":
      return t("mods.range.soft", { version: clause.version });
    case "exact":
      return t("mods.range.exact", { version: clause.version });
    case "at_least":
      return t("mods.range.atLeast", { version: clause.version });
    case "above":
      return t("mods.range.above", { version: clause.version });
    case "at_most":
      return t("mods.range.atMost", { version: clause.version });
    case "below":
      return t("mods.range.below", { version: clause.version });
    case "between":
      return pieces([clause], t);
  }
}

/** A clause as one or two bounds, so several can be chained. */
function bounds(clause: RangeClause, t: Translate): Piece[] {
  switch (clause.kind) {
    case "at_least":
      return [{ text: t("mods.range.from", { version: clause.version }), side: "lower" }];
    case "above":
      return [{ text: t("mods.range.above", { version: clause.version }), side: "lower" }];
    case "at_most":
      return [{ text: t("mods.range.upTo", { version: clause.version }), side: "upper" }];
    case "below":
      return [{ text: t("mods.range.below", { version: clause.version }), side: "upper" }];
    case "between":
      return [
        ...bounds(clause.low_inclusive ? { kind: "at_least", version: clause.low } : { kind: "above", version: clause.low }, t),
        ...bounds(clause.high_inclusive ? { kind: "at_most", version: clause.high } : { kind: "below", version: clause.high }, t),
      ];
    default:
      return [{ text: whole(clause, t), side: null }];
  }
}

function pieces(clauses: RangeClause[], t: Translate): string {
  const parts = clauses.flatMap((c) => bounds(c, t));
  let text = parts[0]?.text ?? "";
  for (let i = 1; i < parts.length; i++) {
    const a = parts[i - 1].side;
    const b = parts[i].side;
    const opposite = a !== null && b !== null && a !== b;
    text = t(opposite ? "mods.range.joinSpan" : "mods.range.joinAnd", { a: text, b: parts[i].text });
  }
  return text;
}

function alternative(clauses: RangeClause[], t: Translate): string {
  if (clauses.length === 0) return t("mods.range.any");
  if (clauses.length === 1 && clauses[0].kind !== "between") return whole(clauses[0], t);
  return pieces(clauses, t);
}

/** The range in the user's language; what the program cannot read is shown as written. */
export function describeRangeWords(range: RangeDescription, t: Translate): string {
  if (range.unparseable || range.alternatives.length === 0) return range.raw;
  return range.alternatives.map((a) => alternative(a, t)).reduce((a, b) => t("mods.range.joinOr", { a, b }));
}

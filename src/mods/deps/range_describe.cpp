/*
 * Turns a declared version range into clauses that can be shown to a user. describe_range trims
 * the text, picks the grammar by family and relies on the splitting helpers of version_range.hpp,
 * so the displayed clauses come from the same parsing that decides whether a version satisfies the
 * range. Results collect in one RangeDescription, which the helpers fill in place. The soft flag
 * is worked out last because it reads the finished alternatives.
 */
#include "mods/deps/range_describe.hpp"

#include "mods/deps/version_range.hpp"

namespace quarnel::mods {

namespace {

using C = RangeClause;

// Presence of both ends is settled before both are dereferenced. "[1.0]" parses to equal inclusive
// ends and becomes Exact, while "[1.0,1.0.0]" stays Between because the ends are compared as text.
RangeClause interval_clause(const MavenInterval& iv) {
  if (!iv.low && !iv.high) return {C::Any{}};
  if (!iv.low)
    return iv.high_inclusive ? RangeClause{C::AtMost{.version = *iv.high}}
                             : RangeClause{C::Below{.version = *iv.high}};
  if (!iv.high)
    return iv.low_inclusive ? RangeClause{C::AtLeast{.version = *iv.low}}
                            : RangeClause{C::Above{.version = *iv.low}};
  if (*iv.low == *iv.high && iv.low_inclusive && iv.high_inclusive)
    return {C::Exact{.version = *iv.low}};
  return {C::Between{.low = *iv.low,
                     .low_inclusive = iv.low_inclusive,
                     .high = *iv.high,
                     .high_inclusive = iv.high_inclusive}};
}

bool all_soft(const RangeDescription& d) {
  // An unparseable range has no alternatives, and the loop below would otherwise report it as
  // soft.
  if (d.alternatives.empty()) return false;
  for (const auto& alternative : d.alternatives)
    for (const auto& clause : alternative)
      if (!std::holds_alternative<C::Any>(clause.value) &&
          !std::holds_alternative<C::Soft>(clause.value))
        return false;
  return true;
}

// Discards alternatives collected so far, so "1.0 || 2.x" does not end up showing only its first
// half.
void unparseable(RangeDescription& d) {
  d.alternatives.clear();
  d.unparseable = true;
}

void describe_predicate(RangeDescription& d, std::string_view r, RangeFamily family) {
  for (const auto piece : predicate_alternatives(r)) {
    if (piece.empty()) return unparseable(d);
    std::vector<RangeClause> clauses;
    for (const auto term : predicate_terms(piece)) {
      const auto [op, version] = split_predicate_term(term, family);
      // Terms are split at whitespace, so ">= 1.0" arrives here as an operator with an empty
      // version.
      if (version.empty() || version.find_first_of("xX*") != std::string_view::npos)
        return unparseable(d);
      const std::string v(version);
      if (op == "<") clauses.push_back({C::Below{.version = v}});
      else if (op == "<=") clauses.push_back({C::AtMost{.version = v}});
      else if (op == "=") clauses.push_back({C::Exact{.version = v}});
      else if (op == ">") clauses.push_back({C::Above{.version = v}});
      else if (op == ">=") clauses.push_back({C::AtLeast{.version = v}});
      else {
        // Only "^" and "~" reach this branch: "^1.2.3" runs from 1.2.3 up to but excluding 2.0.0,
        // and "~1.2.3" stops before 1.3.0.
        const auto upper = caret_tilde_upper(version, op == "^");
        if (!upper) return unparseable(d);
        clauses.push_back(
            {C::Between{.low = v, .low_inclusive = true, .high = *upper, .high_inclusive = false}});
      }
    }
    d.alternatives.push_back(std::move(clauses));
  }
}

}  // namespace

RangeDescription describe_range(std::string_view raw, RangeFamily family) {
  RangeDescription d;
  d.raw = std::string(raw);
  d.family = family;
  const auto r = trim_space(raw);
  if (r.empty() || r == "*") {
    d.alternatives.push_back({RangeClause{C::Any{}}});
  } else if (family != RangeFamily::Maven) {
    describe_predicate(d, r, family);
  } else if (r.front() != '[' && r.front() != '(') {
    d.alternatives.push_back({RangeClause{C::Soft{.version = std::string(r)}}});
  } else {
    const auto intervals = parse_maven_range(r);
    if (!intervals || intervals->empty()) {
      unparseable(d);
    } else {
      for (const auto& iv : *intervals) d.alternatives.push_back({interval_clause(iv)});
    }
  }
  d.soft = all_soft(d);
  return d;
}

}  // namespace quarnel::mods

/*
 * Compares mod versions and decides whether they satisfy a range in the Maven or predicate
 * grammar. version_satisfies dispatches on the family; both paths cut the range into bounds and
 * test them with compare_versions, and filter_satisfying applies that to a list. Versions are not
 * always orderable, so comparison can yield Incomparable, which the range checks turn into Unknown
 * instead of guessing. The splitting helpers return views into their input, so the caller's text
 * must outlive them, while Maven intervals own their strings.
 */
#include "mods/deps/version_range.hpp"

#include <limits>

namespace quarnel::mods {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A part reads as a number when it is digits with at most one "+" in front and fits 64 bits.
std::optional<std::uint64_t> part_number(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (!is_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. A number too large
    // for 64 bits is then handled as text by compare_components.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Dots and dashes separate alike: "1.2-3" gives 1, 2, 3. Running the index up to size() flushes
// the last part, so empty text yields one empty part and "1..2" keeps an empty one in the middle.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.' || text[i] == '-') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The first differing part decides. "1.0-rc1" against "1.1" is Less at the second part, but
// against "1.0" it is Incomparable, since "rc1" meets a filled-in "0".
VersionOrder compare_components(std::string_view a, std::string_view b) {
  const auto pa = split_parts(a);
  const auto pb = split_parts(b);
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter version is padded with zeros, which makes "1.2" equal to "1.2.0".
    const std::string_view x = i < pa.size() ? pa[i] : std::string_view("0");
    const std::string_view y = i < pb.size() ? pb[i] : std::string_view("0");
    const auto nx = part_number(x);
    const auto ny = part_number(y);
    if (nx && ny) {
      if (*nx < *ny) return VersionOrder::Less;
      if (*nx > *ny) return VersionOrder::Greater;
      continue;
    }
    if (x != y) return VersionOrder::Incomparable;
  }
  return VersionOrder::Equal;
}

// `prefix` holds the first two numbers only, and `no_patch` records that no third one was given.
// `rest` points into the version passed in.
struct McPrefix {
  std::string prefix;
  std::string_view rest;
  bool no_patch = false;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Recognizes a leading game version before the first dash: "1.20.1-0.5.3" yields prefix "1.20" and
// rest "0.5.3". Anything that does not fit returns nullopt, and the whole string is then compared
// part by part.
std::optional<McPrefix> split_mc_prefix(std::string_view version) {
  const auto dash = version.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view candidate = version.substr(0, dash);
  const std::string_view rest = version.substr(dash + 1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= candidate.size(); ++i) {
    if (i == candidate.size() || candidate[i] == '.') {
      parts.push_back(candidate.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  for (const auto p : parts)
    if (!all_digits(p)) return std::nullopt;
  const auto first = parts[0];
  // The digit check above and the length test here keep std::stoi from throwing.
  const bool first_ok = first == "1" || (first.size() == 2 && std::stoi(std::string(first)) >= 26);
  if (!first_ok) return std::nullopt;
  if (rest.empty() || !is_digit(rest.front())) return std::nullopt;
  // A rest made only of zeros and dots, as in "1.20-0", is not taken as a mod version of its own.
  if (rest.find_first_not_of("0.") == std::string_view::npos) return std::nullopt;
  return McPrefix{.prefix = std::string(parts[0]) + "." + std::string(parts[1]),
                  .rest = rest,
                  .no_patch = parts.size() == 2};
}

Satisfaction predicate_satisfies(std::string_view version, std::string_view predicate,
                                 RangeFamily family);

// Expects a version already known to be comparable with `base`, which predicate_satisfies ensures
// before calling. The upper bound is exclusive, so Equal falls into the default branch: 2.0.0 does
// not satisfy "^1.2.3".
Satisfaction caret_tilde_satisfies(std::string_view version, std::string_view base, bool caret) {
  if (compare_versions(version, base) == VersionOrder::Less) return Satisfaction::NotSatisfied;
  const auto upper = caret_tilde_upper(base, caret);
  if (!upper) return Satisfaction::Unknown;
  switch (compare_versions(version, *upper)) {
    case VersionOrder::Less: return Satisfaction::Satisfied;
    case VersionOrder::Incomparable: return Satisfaction::Unknown;
    default: return Satisfaction::NotSatisfied;
  }
}

bool has_wildcard(std::string_view bound) {
  return bound.find_first_of("xX*") != std::string_view::npos;
}

Satisfaction predicate_satisfies(std::string_view version, std::string_view predicate,
                                 RangeFamily family) {
  const auto p = trim_space(predicate);
  if (p.empty() || p == "*") return Satisfaction::Satisfied;
  bool any_unknown = false;
  bool any_passed = false;
  for (const auto alternative : predicate_alternatives(p)) {
    if (alternative.empty()) {
      any_unknown = true;
      continue;
    }
    // Terms of one alternative are ANDed, so these two flags start afresh for each alternative.
    bool unknown = false;
    bool failed = false;
    for (const auto term : predicate_terms(alternative)) {
      const auto [op, bound] = split_predicate_term(term, family);
      if (has_wildcard(bound)) {
        unknown = true;
        continue;
      }
      const auto order = compare_versions(version, bound);
      if (order == VersionOrder::Incomparable) {
        unknown = true;
        continue;
      }
      Satisfaction outcome = Satisfaction::NotSatisfied;
      if (op == "^" || op == "~") {
        outcome = caret_tilde_satisfies(version, bound, op == "^");
      } else {
        const bool pass = (op == "<" && order == VersionOrder::Less) ||
                          (op == "<=" && order != VersionOrder::Greater) ||
                          (op == "=" && order == VersionOrder::Equal) ||
                          (op == ">" && order == VersionOrder::Greater) ||
                          (op == ">=" && order != VersionOrder::Less);
        outcome = pass ? Satisfaction::Satisfied : Satisfaction::NotSatisfied;
      }
      // One definite failure settles an AND, even if an earlier term was unknown; the `failed`
      // test below therefore comes before `unknown`.
      if (outcome == Satisfaction::NotSatisfied) {
        failed = true;
        break;
      }
      if (outcome == Satisfaction::Unknown) unknown = true;
    }
    if (failed) continue;
    if (unknown) {
      any_unknown = true;
    } else {
      any_passed = true;
    }
  }
  if (any_unknown) return Satisfaction::Unknown;
  return any_passed ? Satisfaction::Satisfied : Satisfaction::NotSatisfied;
}

// Tells a plain Maven version from an interval by its first character, so the text must be trimmed
// beforehand.
bool maven_bare(std::string_view r) {
  return !r.empty() && r != "*" && r.front() != '[' && r.front() != '(';
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Returns at least one entry and keeps empty ones: "1.0 ||" gives "1.0" and "". Callers need the
// empty entry to notice an incomplete range.
std::vector<std::string_view> predicate_alternatives(std::string_view predicate) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto bar = predicate.find("||", start);
    if (bar == std::string_view::npos) {
      out.push_back(trim_space(predicate.substr(start)));
      return out;
    }
    out.push_back(trim_space(predicate.substr(start, bar - start)));
    start = bar + 2;
  }
}

// Cuts at whitespace alone, so an operator must touch its version to stay in the same term.
std::vector<std::string_view> predicate_terms(std::string_view alternative) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < alternative.size()) {
    while (i < alternative.size() && is_space(alternative[i])) ++i;
    const std::size_t start = i;
    while (i < alternative.size() && !is_space(alternative[i])) ++i;
    if (i > start) out.push_back(alternative.substr(start, i - start));
  }
  return out;
}

PredicateTerm split_predicate_term(std::string_view term, RangeFamily family) {
  // The two-character operators must be tried first, or ">=1.0" would be read as ">" with the
  // version "=1.0".
  if (term.size() > 1 && (term.starts_with(">=") || term.starts_with("<=")))
    return {term.substr(0, 2), term.substr(2)};
  if (!term.empty() && std::string_view("<=>^~").find(term.front()) != std::string_view::npos)
    return {term.substr(0, 1), term.substr(1)};
  return {family == RangeFamily::QuiltPredicate ? std::string_view("^") : std::string_view("="),
          term};
}

// Two builds for the same game line are compared by mod version when at least one omits the patch
// number. "1.20-0.5.4" is thus Greater than "1.20.1-0.5.3", although plain comparison would stop
// at 0 against 1 and say Less. If both name a patch, the full strings are compared.
VersionOrder compare_versions(std::string_view a, std::string_view b) {
  const auto pa = split_mc_prefix(a);
  const auto pb = split_mc_prefix(b);
  if (pa && pb && pa->prefix == pb->prefix && (pa->no_patch || pb->no_patch))
    return compare_components(pa->rest, pb->rest);
  return compare_components(a, b);
}

// Reads "[1.0,2.0),[3.0,)" as two intervals, the second without an upper end. A missing bracket or
// empty brackets make the result nullopt, whereas blank input gives an empty list, so callers
// check for both.
std::optional<std::vector<MavenInterval>> parse_maven_range(std::string_view r) {
  std::vector<MavenInterval> out;
  std::size_t i = 0;
  while (i < r.size()) {
    const char c = r[i];
    if (c == ' ' || c == ',') {
      ++i;
      continue;
    }
    if (c != '[' && c != '(') return std::nullopt;
    const auto close = r.find_first_of("])", i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view content = r.substr(i + 1, close - i - 1);
    MavenInterval interval;
    interval.low_inclusive = c == '[';
    interval.high_inclusive = r[close] == ']';
    const auto comma = content.find(',');
    // Without a comma the single version serves as both ends, so "[1.0]" admits only versions
    // equal to 1.0.
    if (comma == std::string_view::npos) {
      const auto exact = trim_space(content);
      if (exact.empty()) return std::nullopt;
      interval.low = std::string(exact);
      interval.high = std::string(exact);
    } else {
      const auto low = trim_space(content.substr(0, comma));
      const auto high = trim_space(content.substr(comma + 1));
      if (!low.empty()) interval.low = std::string(low);
      if (!high.empty()) interval.high = std::string(high);
    }
    out.push_back(std::move(interval));
    i = close + 1;
  }
  return out;
}

// Gives the exclusive upper end: caret turns "1.2.3" into "2.0.0" and "0.4.1" into "0.5.0", while
// tilde turns "1.2.3" into "1.3.0". Tilde needs a numeric minor part, so "~1" has no result.
std::optional<std::string> caret_tilde_upper(std::string_view base, bool caret) {
  const auto dot = base.find('.');
  const auto major = part_number(base.substr(0, dot));
  std::optional<std::uint64_t> minor;
  if (dot != std::string_view::npos) {
    const auto rest = base.substr(dot + 1);
    minor = part_number(rest.substr(0, rest.find('.')));
  }
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  if (caret) {
    if (!major) return std::nullopt;
    if (!minor || *major != 0) {
      // Adding one to the largest value would wrap to zero and put the upper end below the base.
      if (*major == kMax) return std::nullopt;
      return std::to_string(*major + 1) + ".0.0";
    }
    if (*minor == kMax) return std::nullopt;
    return "0." + std::to_string(*minor + 1) + ".0";
  }
  if (!major || !minor || *minor == kMax) return std::nullopt;
  return std::to_string(*major) + "." + std::to_string(*minor + 1) + ".0";
}

Satisfaction version_satisfies(std::string_view version, std::string_view range,
                               RangeFamily family) {
  // A blank version or this exact literal gives nothing to compare, so the answer is Unknown even
  // for a range that accepts everything.
  if (trim_space(version).empty() || version == "0.0NONE") return Satisfaction::Unknown;
  if (family != RangeFamily::Maven) return predicate_satisfies(version, range, family);
  const auto r = trim_space(range);
  if (r.empty() || r == "*") return Satisfaction::Satisfied;
  if (r.front() != '[' && r.front() != '(') return Satisfaction::Satisfied;
  const auto intervals = parse_maven_range(r);
  if (!intervals || intervals->empty()) return Satisfaction::Unknown;
  bool uncertain = false;
  // Intervals are ORed: 1.5 against "[1.0,1.2),[1.4,2.0)" misses the first and is accepted by the
  // second.
  for (const auto& iv : *intervals) {
    if (iv.low) {
      const auto order = compare_versions(version, *iv.low);
      if (order == VersionOrder::Incomparable) {
        // Only noted, not returned, because a later interval may still accept the version
        // outright.
        uncertain = true;
        continue;
      }
      if (order == VersionOrder::Less) continue;
      if (order == VersionOrder::Equal && !iv.low_inclusive) continue;
    }
    if (!iv.high) return Satisfaction::Satisfied;
    const auto order = compare_versions(version, *iv.high);
    if (order == VersionOrder::Less) return Satisfaction::Satisfied;
    if (order == VersionOrder::Equal && iv.high_inclusive) return Satisfaction::Satisfied;
    if (order == VersionOrder::Incomparable) uncertain = true;
  }
  return uncertain ? Satisfaction::Unknown : Satisfaction::NotSatisfied;
}

// Returns positions in `versions`, in input order, not the versions themselves. Builds whose
// outcome is Unknown are left out.
std::vector<std::uint32_t> filter_satisfying(std::span<const std::string> versions,
                                             std::string_view needed, RangeFamily family) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < versions.size(); ++i)
    if (version_satisfies(versions[i], needed, family) == Satisfaction::Satisfied)
      out.push_back(static_cast<std::uint32_t>(i));
  const auto r = trim_space(needed);
  if (family != RangeFamily::Maven || !maven_bare(r)) return out;
  // A soft requirement constrains nothing; prefer the builds at or above it when there are any.
  std::vector<std::uint32_t> narrowed;
  for (const auto i : out) {
    const auto order = compare_versions(versions[i], r);
    if (order == VersionOrder::Equal || order == VersionOrder::Greater) narrowed.push_back(i);
  }
  // With 1.4, 1.5 and 1.6 on offer, a bare "1.5" keeps positions 1 and 2, whereas a bare "2.0"
  // matches none and falls back to all three.
  return narrowed.empty() ? out : narrowed;
}

// True only if every alternative is limited from above: "<2" qualifies, "<2 || >=3" does not.
// Ranges that cannot be read count as unbounded.
bool has_upper_bound(std::string_view range, RangeFamily family) {
  const auto r = trim_space(range);
  if (r.empty() || r == "*") return false;
  if (family != RangeFamily::Maven) {
    for (const auto alternative : predicate_alternatives(r)) {
      if (alternative.empty()) return false;
      bool bounded = false;
      for (const auto term : predicate_terms(alternative)) {
        const auto [op, bound] = split_predicate_term(term, family);
        if (has_wildcard(bound)) continue;
        // Exact, caret and tilde terms limit the top as well as "<" and "<=" do. One such term is
        // enough, since terms in an alternative must hold together.
        if (op != ">" && op != ">=") bounded = true;
      }
      if (!bounded) return false;
    }
    return true;
  }
  if (maven_bare(r)) return false;
  const auto intervals = parse_maven_range(r);
  if (!intervals || intervals->empty()) return false;
  for (const auto& iv : *intervals)
    if (!iv.high) return false;
  return true;
}

}  // namespace quarnel::mods

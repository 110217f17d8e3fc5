#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/deps/range_family.hpp"

// The one place where declared version ranges are read and version strings ordered. Pure:
// text that cannot be read gives an unknown answer, never a pass or a failure.
namespace quarnel::mods {

enum class VersionOrder { Less, Equal, Greater, Incomparable };
enum class Satisfaction { Satisfied, NotSatisfied, Unknown };

struct MavenInterval {
  std::optional<std::string> low;   // absent: unbounded below
  std::optional<std::string> high;  // absent: unbounded above
  bool low_inclusive = false;
  bool high_inclusive = false;
  bool operator==(const MavenInterval&) const = default;
};

// How `a` stands to `b`.
VersionOrder compare_versions(std::string_view a, std::string_view b);
Satisfaction version_satisfies(std::string_view version, std::string_view range,
                               RangeFamily family);
// The bracket groups of a trimmed Maven range; none when it cannot be read.
std::optional<std::vector<MavenInterval>> parse_maven_range(std::string_view range);
// The exclusive upper bound of "^base" (caret) or "~base"; none when there is none.
std::optional<std::string> caret_tilde_upper(std::string_view base, bool caret);
// Positions (ascending) of the versions that satisfy `needed`.
std::vector<std::uint32_t> filter_satisfying(std::span<const std::string> versions,
                                             std::string_view needed, RangeFamily family);
bool has_upper_bound(std::string_view range, RangeFamily family);

// The operator of one predicate term and what follows it.
struct PredicateTerm {
  std::string_view op;  // ">=", "<=", "<", "=", ">", "^" or "~"
  std::string_view bound;
};
PredicateTerm split_predicate_term(std::string_view term, RangeFamily family);
// The "||" alternatives of a predicate, each trimmed; a trailing empty one counts.
std::vector<std::string_view> predicate_alternatives(std::string_view predicate);
// The white-space separated words of a text.
std::vector<std::string_view> predicate_terms(std::string_view alternative);
std::string_view trim_space(std::string_view text);

}  // namespace quarnel::mods

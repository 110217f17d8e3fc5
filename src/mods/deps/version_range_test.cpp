// Ordering versions, testing and describing declared ranges.
#include <gtest/gtest.h>

#include "ipc/codec.hpp"
#include "mods/deps/range_describe.hpp"
#include "mods/deps/version_range.hpp"

namespace quarnel::mods {
namespace {

using O = VersionOrder;
using S = Satisfaction;
// The one-letter names keep the rows of the tables below short enough to read as columns.
constexpr auto M = RangeFamily::Maven;
constexpr auto F = RangeFamily::FabricPredicate;
constexpr auto Q = RangeFamily::QuiltPredicate;

// The hyphen rows pin which part decides. Where one leading part only adds a component to the
// other, what follows the hyphen settles it, so 1.20-2.0 ranks above 1.20.1-1.0. Where the leading
// parts differ in a number, as 1.20.1 and 1.20.4 do, they decide and the 5.0 behind the first
// counts for nothing. The number in the last row does not fit 64 bits and has to come out
// incomparable, not wrapped or clamped.
TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    O want;
  } cases[] = {
      {"1.0", "1.0.0", O::Equal},         {"1.10", "1.9", O::Greater},
      {"007", "7", O::Equal},             {"+5", "5", O::Equal},
      {"1.0-beta", "1.0", O::Incomparable}, {"1.0-BETA", "1.0-beta", O::Incomparable},
      {"1..2", "1.0.2", O::Incomparable}, {"1.20-2.0", "1.20.1-1.0", O::Greater},
      {"1.20.1-5.0", "1.20.4-1.0", O::Less}, {"1.20.1-0.15.0", "1.20.1-0.16.0", O::Less},
      {"26.1-3.0", "26.1.1-2.0", O::Greater}, {"2.0-3", "2.0.1-2", O::Greater},
      {"99999999999999999999", "1", O::Incomparable},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// Unknowns combine differently by family. One Maven group that holds is enough beside an
// undecidable one, so 1.0-rc passes through [0.5,). An unreadable predicate alternative makes the
// whole answer unknown, as in ">=1.0 || 1.x", yet inside one alternative a failed term outweighs
// an unreadable one, so "1.x >=3" rejects 2.0. "~1" has no upper bound to derive but keeps its
// lower one: 0.9 fails while 1.5 stays unknown.
TEST(VersionSatisfies, Table) {
  struct Case {
    const char* version;
    const char* range;
    RangeFamily family;
    S want;
  } cases[] = {
      // unreadable versions are never judged
      {"", "*", M, S::Unknown}, {"   ", "*", F, S::Unknown}, {"0.0NONE", "", Q, S::Unknown},
      // Maven
      {"1.0", "", M, S::Satisfied}, {"1.0", "*", M, S::Satisfied}, {"1.0", "1.5", M, S::Satisfied},
      {"1.20.1", "[1.20,1.21)", M, S::Satisfied}, {"1.21", "[1.20,1.21)", M, S::NotSatisfied},
      {"1.19.4", "[1.20,1.21)", M, S::NotSatisfied}, {"1.0.0", "[1.0]", M, S::Satisfied},
      {"1.1", "[1.0]", M, S::NotSatisfied}, {"5", "(,)", M, S::Satisfied}, {"5", "[,]", M, S::Satisfied},
      {"1.0", "[]", M, S::Unknown}, {"1.0", "[1.0", M, S::Unknown}, {"1.0", "[1.0,2.0) x", M, S::Unknown},
      {"1.5", "[1.0,2.0)\t[3.0,)", M, S::Unknown}, {"1.0-beta", "[1.0,2.0)", M, S::Unknown},
      {"3.1", "[1.0,2.0),[3.0,)", M, S::Satisfied}, {"1.0", "(1.0)", M, S::NotSatisfied},
      {"1.0-rc", "[1.0-beta,2.0),[0.5,)", M, S::Satisfied}, {"1.0-rc", "[1.0-beta,2.0)", M, S::Unknown},
      // predicates
      {"1.0", "", F, S::Satisfied}, {"0.15.11", ">=0.14.0", F, S::Satisfied},
      {"1.21.0", "<1.21", F, S::NotSatisfied}, {"1.20.4", ">=1.20 <1.21", F, S::Satisfied},
      {"1.21", ">=1.20 <1.21", F, S::NotSatisfied}, {"1.20.1", "1.20.x", F, S::Unknown},
      {"1.0", "1.0 ||", F, S::Unknown}, {"2.0", ">=1.0 || 1.x", F, S::Unknown},
      {"2.0", "1.x >=3", F, S::NotSatisfied}, {"1.0", ">=", F, S::Unknown},
      {"1.20.2", "1.20.1", F, S::NotSatisfied}, {"1.20.2", "1.20.1", Q, S::Satisfied},
      {"2.0.0", "1.20.1", Q, S::NotSatisfied}, {"0.0.9", "^0.0.5", F, S::Satisfied},
      {"0.1.0", "^0.0.5", F, S::NotSatisfied}, {"1.20.9", "~1.20", F, S::Satisfied},
      {"1.21", "~1.20", F, S::NotSatisfied}, {"1.5", "~1", F, S::Unknown},
      {"0.9", "~1", F, S::NotSatisfied}, {"1.20.1-beta", "^1.20.1", F, S::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(version_satisfies(c.version, c.range, c.family), c.want)
        << c.version << " in " << c.range;
}

TEST(CaretTildeUpper, Bounds) {
  EXPECT_EQ(caret_tilde_upper("1.20.1", true), "2.0.0");
  EXPECT_EQ(caret_tilde_upper("0.4.2", true), "0.5.0");
  // A zero major raises the second number even when that is zero too, so ^0.0.5 admits 0.0.9 and
  // stops at 0.1.0.
  EXPECT_EQ(caret_tilde_upper("0.0.5", true), "0.1.0");
  EXPECT_EQ(caret_tilde_upper("3", true), "4.0.0");
  EXPECT_EQ(caret_tilde_upper("1.20.1", false), "1.21.0");
  // Tilde raises the second number, and "1" has none to raise.
  EXPECT_EQ(caret_tilde_upper("1", false), std::nullopt);
  // This is the largest unsigned 64-bit value. Adding one would wrap it to 0, so no bound is
  // given.
  EXPECT_EQ(caret_tilde_upper("18446744073709551615", true), std::nullopt);
}

TEST(FilterSatisfying, MavenSoftNarrowsAndUnknownsNeverAppear) {
  const std::vector<std::string> list{"2.0", "1.5", "1.0", "0.9"};
  // A bare Maven version filters as a minimum, although version_satisfies lets 1.0 pass "1.5":
  // here 2.0 and 1.5 stay, 1.0 and 0.9 go.
  EXPECT_EQ(filter_satisfying(list, "1.5", M), (std::vector<std::uint32_t>{0, 1}));
  // Nothing reaches 3.0, and a soft wish must not empty the list, so all positions come back.
  EXPECT_EQ(filter_satisfying(list, "3.0", M), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(filter_satisfying(list, "[1.0,2.0)", M), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(filter_satisfying(list, "*", M), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  const std::vector<std::string> odd{"", "0.0NONE", "1.0"};
  // Even an open range drops versions that cannot be read, which leaves position 2.
  EXPECT_EQ(filter_satisfying(odd, "", M), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(filter_satisfying({}, "*", F).empty());
}

// One open group or alternative is enough for false, as in "[1.0,2.0),[3.0,)". Text that cannot be
// read also gives false, and so does a bare Maven version, being only a soft wish.
TEST(HasUpperBound, Table) {
  EXPECT_FALSE(has_upper_bound(">=1.0", F));
  EXPECT_TRUE(has_upper_bound(">=1.0 <2.0", F));
  EXPECT_TRUE(has_upper_bound("1.0", F));
  EXPECT_TRUE(has_upper_bound("1.0", Q));
  EXPECT_FALSE(has_upper_bound("1.0", M));
  EXPECT_FALSE(has_upper_bound("[1.0,)", M));
  EXPECT_TRUE(has_upper_bound("[1.0,2.0),[3.0,4.0]", M));
  EXPECT_FALSE(has_upper_bound("[1.0,2.0),[3.0,)", M));
  EXPECT_FALSE(has_upper_bound(">=1.0 || <2.0", F));
  EXPECT_FALSE(has_upper_bound("1.x", F));
  EXPECT_FALSE(has_upper_bound("  ", F));
}

// Comparing serialised text pins the member names and their order as well as the values.
std::string described(std::string_view raw, RangeFamily family) {
  util::OrderedJson out;
  ipc::Codec<RangeDescription>::write(out, describe_range(raw, family));
  return out.dump();
}

TEST(DescribeRange, WireForms) {
  EXPECT_EQ(described("[1.20,1.21)", M),
            R"j({"raw":"[1.20,1.21)","family":"maven","alternatives":[[{"kind":"between","low":"1.20","low_inclusive":true,"high":"1.21","high_inclusive":false}]],"unparseable":false,"soft":false})j");
  EXPECT_EQ(described("", F),
            R"j({"raw":"","family":"fabric_predicate","alternatives":[[{"kind":"any"}]],"unparseable":false,"soft":true})j");
  // `raw` keeps the caller's spaces while the clause carries the trimmed version.
  EXPECT_EQ(described("  1.12.2 ", M),
            R"j({"raw":"  1.12.2 ","family":"maven","alternatives":[[{"kind":"soft","version":"1.12.2"}]],"unparseable":false,"soft":true})j");
  EXPECT_EQ(described("[1.0", M),
            R"j({"raw":"[1.0","family":"maven","alternatives":[],"unparseable":true,"soft":false})j");
}

// The outer list of `want` holds alternatives and the inner one the clauses that apply together,
// so ">=0.15 <0.16" is one alternative with two unmerged clauses. [1.0,1.0] collapses to Exact,
// whereas (1.0,1.0] stays Between because one end is open.
TEST(DescribeRange, ClauseTable) {
  using C = RangeClause;
  struct Case {
    const char* raw;
    RangeFamily family;
    std::vector<std::vector<RangeClause>> want;
  } cases[] = {
      {"[47.1,)", M, {{{C::AtLeast{"47.1"}}}}},
      {"(47.1,)", M, {{{C::Above{"47.1"}}}}},
      {"(,48)", M, {{{C::Below{"48"}}}}},
      {"(,48]", M, {{{C::AtMost{"48"}}}}},
      {"[1.0]", M, {{{C::Exact{"1.0"}}}}},
      {"[1.0,1.0]", M, {{{C::Exact{"1.0"}}}}},
      {"(1.0,1.0]", M, {{{C::Between{"1.0", false, "1.0", true}}}}},
      {"(,1.0],[1.2,)", M, {{{C::AtMost{"1.0"}}}, {{C::AtLeast{"1.2"}}}}},
      {">=0.15 <0.16", F, {{{C::AtLeast{"0.15"}}, {C::Below{"0.16"}}}}},
      {">=0.15 || 1.20.1", F, {{{C::AtLeast{"0.15"}}}, {{C::Exact{"1.20.1"}}}}},
      {"1.20.1", Q, {{{C::Between{"1.20.1", true, "2.0.0", false}}}}},
      {"^0.4.2", F, {{{C::Between{"0.4.2", true, "0.5.0", false}}}}},
      {"~1.20", F, {{{C::Between{"1.20", true, "1.21.0", false}}}}},
  };
  for (const auto& c : cases) {
    const auto d = describe_range(c.raw, c.family);
    EXPECT_FALSE(d.unparseable) << c.raw;
    EXPECT_EQ(d.alternatives, c.want) << c.raw;
  }
  // "1.0 ||" has a readable half, but no partial description is given: one unreadable piece
  // empties the alternatives and leaves only `raw`.
  for (const char* raw : {"1.20.x", "~1", ">=", "1.0 ||"}) {
    const auto d = describe_range(raw, F);
    EXPECT_TRUE(d.unparseable) << raw;
    EXPECT_TRUE(d.alternatives.empty());
    EXPECT_EQ(d.raw, raw);
    EXPECT_FALSE(d.soft);
  }
  EXPECT_TRUE(describe_range("[,]", M).soft);
  EXPECT_TRUE(describe_range("*", Q).soft);
}

}  // namespace
}  // namespace quarnel::mods

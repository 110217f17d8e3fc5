/*
 * Tables of texts run through the placeholder parser and the translation check, each with the
 * exact error expected or none. The helpers at the top build those errors, so a row fixes the
 * reported specifier or index as well as the failure itself.
 */
#include "l10n/validate.hpp"

#include <gtest/gtest.h>

namespace quarnel::l10n {
namespace {

using E = FormatError;

FormatError unsupported(std::string c) { return E{E::UnsupportedSpecifier{std::move(c)}}; }
FormatError dangling() { return E{E::DanglingPercent{}}; }
// Takes the offending argument number first, then how many the English supplies.
FormatError range(std::uint32_t i, std::uint32_t a) { return E{E::IndexOutOfRange{i, a}}; }

TEST(FormatGrammar, ParsesAndRefusesAsTheGameReads) {
  struct Case {
    const char* text;
    // Empty means that the text must parse.
    std::optional<FormatError> error;
  };
  const Case cases[] = {
      {"plain", {}},
      {"100%%", {}},
      {"%s and %2$s", {}},
      {"ends %", dangling()},
      {"ends %1$", dangling()},
      {"%d", unsupported("d")},
      {"%S", unsupported("S")},
      {"% s", unsupported(" ")},
      {"%1$%", unsupported("%")},
      {"%$s", unsupported("$")},
      {"%12", unsupported("1")},
      {"%1d", unsupported("1")},
      {"%\xC3\xA9", unsupported("\xC3\xA9")},  // the whole character, not its first byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_format_specs(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), *c.error);
    } else {
      EXPECT_TRUE(parsed);
    }
  }
  // 4294967296 is 2 to the power of 32, one more than the index can hold, and reads as 0;
  // 4294967295 is the largest that is kept. A plain %s keeps index 0 with the explicit flag off,
  // so the flag is what separates the first two.
  auto refs = parse_format_specs("%s %4294967296$s %4294967295$s");
  ASSERT_TRUE(refs);
  EXPECT_EQ(*refs, (std::vector<PlaceholderRef>{{false, 0}, {true, 0}, {true, 4294967295u}}));
}

TEST(FormatGrammar, TranslationsStayWithinTheEnglishArity) {
  struct Case {
    const char* english;
    const char* translation;
    std::optional<FormatError> error;
  };
  // An English "%2$s" supplies two arguments although it shows one, so "%s %s" passes. "%1$s %s"
  // supplies one, so the second plain %s of the translation fails as number 2 of 1. Leaving
  // arguments out or repeating them is allowed.
  const Case cases[] = {
      {"No args", "", {}},
      {"No args", "Без аргументов", {}},
      {"%s of %s", "%2$s из %1$s", {}},
      {"%s of %s", "%2$s %2$s", {}},
      {"%s of %s", "%3$s", range(3, 2)},
      {"%s of %s", "%s %s %s", range(3, 2)},
      {"%s of %s", "%0$s", range(0, 2)},
      {"%2$s", "%s %s", {}},
      {"%1$s %s", "%s %s", range(2, 1)},
      {"%s", "%4294967296$s", range(0, 1)},
      {"%s", "%4294967295$s", range(4294967295u, 1)},
      {"%s", "50%", dangling()},
      {"%s", "50%%", {}},
      {"broken %", "", dangling()},  // a broken English refuses every translation
      {"%0$s", "x", range(0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.english) + " | " + c.translation);
    auto ok = validate_translation(c.english, c.translation);
    if (c.error) {
      ASSERT_FALSE(ok);
      EXPECT_EQ(ok.error(), *c.error);
    } else {
      EXPECT_TRUE(ok);
    }
  }
}

}  // namespace
}  // namespace quarnel::l10n

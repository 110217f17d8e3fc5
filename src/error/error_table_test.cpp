// Every variant of the error, written both ways and spoken, exactly as the front end, the
// records and the launcher log receive it. One row per variant; the rows live in cases/.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "util/json.hpp"

namespace quarnel::error {
namespace {

using namespace variants;

struct Case {
  Error error;
  std::string_view value;    // error_write, as compact text (members in byte order)
  std::string_view text;     // error_write_text (kind first, then declaration order)
  std::string_view message;  // error_display
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
#ifdef QUARNEL_ERROR_CASES_ONLY  // one group at a time while writing rows
#include QUARNEL_ERROR_CASES_ONLY
#else
#include "error/cases/network_java_instances.inc"
#include "error/cases/forge_mods.inc"
#include "error/cases/content_worlds.inc"
#include "error/cases/sync_servers.inc"
#include "error/cases/location_datapacks_l10n.inc"
#endif
  };
  return all;
}

TEST(ErrorTable, EveryVariantIsWrittenAndSpokenExactly) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.error.name()));
    EXPECT_EQ(util::dump_compact(error_write(c.error)), c.value);
    EXPECT_EQ(error_write_text(c.error), c.text);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

#ifndef QUARNEL_ERROR_CASES_ONLY
TEST(ErrorTable, CoversEveryVariant) {
  std::set<std::size_t> seen;
  for (const Case& c : cases()) seen.insert(static_cast<std::size_t>(c.error.kind()));
  for (std::size_t i = 0; i < kVariantCount; ++i) {
    EXPECT_TRUE(seen.count(i)) << "no row for " << variant_name(static_cast<ErrorKind>(i));
  }
}
#endif

}  // namespace
}  // namespace quarnel::error

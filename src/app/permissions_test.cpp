/*
 * Checks the two permission decisions: which shell operation a page may call, and which addresses
 * the opener takes. Each case is a row or list entry, and its key or address is put in the failure
 * message.
 */
#include "app/permissions.hpp"

#include <gtest/gtest.h>

namespace quarnel::app {
namespace {

// Rows change one thing at a time from a granted call: the operation, the window label or the
// origin. An area that is not known gets its own text, while a known area without an operation
// gets the ordinary refusal.
TEST(Permissions, GrantsFollowTheWindowAndTheOrigin) {
  struct Row {
    const char* key;
    const char* window;
    bool app_origin;
    const char* refusal;  // nullptr: allowed
  };
  const Row rows[] = {
      {"plugin:window|minimize", "main", true, nullptr},
      {"plugin:window|toggle_maximize", "main", true, nullptr},
      {"plugin:window|close", "main", true, nullptr},
      {"plugin:window|set_title", "main", true,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:clipboard-manager|write_image", "main", true, nullptr},
      {"plugin:clipboard-manager|read_text", "main", true,
       "Command plugin:clipboard-manager|read_text not allowed by ACL"},
      {"plugin:opener|reveal_item_in_dir", "main", true, nullptr},
      {"plugin:window|minimize", "other", true,
       "Command plugin:window|minimize not allowed by ACL"},
      {"plugin:window|minimize", "main", false,
       "Command plugin:window|minimize not allowed by ACL"},
      {"plugin:shell|execute", "main", true, "plugin shell not found"},
      {"plugin:window", "main", true, "Command plugin:window not allowed by ACL"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const auto refusal = refuse_plugin_command(row.key, row.window, row.app_origin);
    if (row.refusal) {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(*refusal, row.refusal);
    } else {
      EXPECT_FALSE(refusal);
    }
  }
}

TEST(Permissions, OpenerScope) {
  for (const char* ok : {"https://modrinth.com/x", "http://a", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(opener_url_allowed(ok)) << ok;
  }
  // The last two show that the scheme is matched exactly from the first character: capitals or a
  // leading space are enough to refuse it.
  for (const char* bad :
       {"file:///etc/passwd", "ftp://x", "javascript:alert(1)", "HTTPS://x", " https://x"}) {
    EXPECT_FALSE(opener_url_allowed(bad)) << bad;
  }
}

}  // namespace
}  // namespace quarnel::app

/*
 * Pins down the permission rules with tables of inputs and expected answers: plugin grants, opener
 * addresses, page messages and navigations. The tests call the functions directly and need no
 * window or fixture. Most tables mix accepted inputs with near misses that differ in one respect,
 * such as the window name, the origin flag or the text after the host.
 */
#include "app/shell_ops/permissions.hpp"

#include <gtest/gtest.h>

namespace quarnel::app {
namespace {

TEST(Permissions, GrantsFollowTheWindowAndTheOrigin) {
  struct Row {
    const char* key;
    const char* window;
    bool app_origin;
    // The full text is compared, so rewording a refusal in the code fails these rows. An unknown
    // area and an ungranted operation have different texts.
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
    // Adds the key to a failure report, since the assertions below are the same for every row.
    SCOPED_TRACE(row.key);
    const auto refusal = refuse_plugin_command(row.key, row.window, row.app_origin);
    if (row.refusal) {
      // ASSERT stops the test here when there is no refusal, because the next line dereferences
      // it.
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
  for (const char* bad :
       {"file:///etc/passwd", "ftp://x", "javascript:alert(1)", "HTTPS://x", " https://x"}) {
    EXPECT_FALSE(opener_url_allowed(bad)) << bad;
  }
}

TEST(Permissions, OnlyTheOwnPageWithItsKeyReachesTheBackEnd) {
  struct Row {
    const char* uri;
    const char* key;
    bool refused;
  };
  // The expected key is "k1" throughout. The first three rows cover the accepted endings after the
  // host, then come wrong and empty keys on the right page, then the right key on foreign or empty
  // addresses.
  const Row rows[] = {
      {"quarnel://localhost/", "k1", false},
      {"quarnel://localhost", "k1", false},
      {"quarnel://localhost/index.html?x#y", "k1", false},
      {"quarnel://localhost/", "k2", true},
      {"quarnel://localhost/", "", true},
      {"quarnel://localhost.example/", "k1", true},
      {"quarnel://localhost:8080/", "k1", true},
      {"https://example.com/", "k1", true},
      {"", "k1", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.uri) + " " + row.key);
    EXPECT_EQ(refuse_page_message(row.uri, row.key, "k1").has_value(), row.refused);
  }
  // A window that has no key yet accepts nothing.
  EXPECT_TRUE(refuse_page_message("quarnel://localhost/", "", ""));
}

TEST(Permissions, NavigationStaysOnTheOwnOrigin) {
  struct Row {
    const char* uri;
    bool new_window;
    bool gesture;
    Navigation want;
  };
  // The same web address opens outside with a gesture, whether or not a new window is asked for,
  // and is dropped without one. The "localhost.evil" row shows that a gesture does not help an
  // address outside the opener's patterns.
  const Row rows[] = {
      {"quarnel://localhost/", false, false, Navigation::Load},
      {"quarnel://localhost/", true, true, Navigation::Drop},
      {"https://modrinth.com/mod/x", false, true, Navigation::OpenOutside},
      {"https://modrinth.com/mod/x", true, true, Navigation::OpenOutside},
      {"mailto:a@b.c", false, true, Navigation::OpenOutside},
      {"https://modrinth.com/mod/x", false, false, Navigation::Drop},
      {"file:///etc/passwd", false, true, Navigation::Drop},
      {"quarnel://localhost.evil/", false, true, Navigation::Drop},
      {"about:blank", false, false, Navigation::Drop},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uri);
    EXPECT_EQ(judge_navigation(row.uri, row.new_window, row.gesture), row.want);
  }
}

}  // namespace
}  // namespace quarnel::app

// The uninstaller's clean-up mode of the real program removes the saved sign-ins from the real
// keyring, and leaves other people's secrets alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credential_store.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace quarnel {
namespace {

TEST(UninstallCleanup, RemovesSavedSignInsFromTheKeyring) {
  auto& session = testing::shared_keyring_session();
  ASSERT_TRUE(session.ready()) << session.problem();
  // Must exist before the program starts: the child inherits the redirected HOME and XDG variables
  // and so finds this account file.
  testing::TempDataRoot home;
  testing::write_file(home.default_data_root() / "account.json",
                      R"({"version":3,"accounts":[{"id":"ms-1","kind":"microsoft","name":"S",)"
                      R"("uuid":"u","expires_at":1}],"active_id":"ms-1"})");
  ASSERT_TRUE(platform::write_secret("quarnel-microsoft-refresh", "ms-1", "r"));
  ASSERT_TRUE(platform::write_secret("quarnel-mc-access", "ms-1", "a"));
  // This id is missing from account.json, so it stands for a secret that the clean-up has to leave
  // in place even though it shares a service name with one that goes.
  ASSERT_TRUE(platform::write_secret("quarnel-microsoft-refresh", "ms-other", "kept"));

  const std::string command = std::string(QUARNEL_BINARY) + " --uninstall-cleanup >/dev/null 2>&1";
  // Zero means that the shell ran and the program exited with success.
  ASSERT_EQ(std::system(command.c_str()), 0);

  EXPECT_FALSE(platform::read_secret("quarnel-microsoft-refresh", "ms-1")->has_value());
  EXPECT_FALSE(platform::read_secret("quarnel-mc-access", "ms-1")->has_value());
  EXPECT_EQ(platform::read_secret("quarnel-microsoft-refresh", "ms-other")->value_or(""), "kept");
  // The keyring session is shared, so the surviving secret is removed by hand to keep it from
  // reaching other tests.
  ASSERT_TRUE(platform::delete_secret("quarnel-microsoft-refresh", "ms-other"));
}

}  // namespace
}  // namespace quarnel

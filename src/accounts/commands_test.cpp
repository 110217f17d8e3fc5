/*
 * Calls the account commands by name with JSON arguments, so the checks cover the JSON the front
 * end sees as well as the logic behind it. GoogleTest builds a new fixture for each test, which
 * gives each one its own data folder and in-memory credential store. The tests follow offline
 * accounts from adding to removal, then tokens that can't be deleted, a damaged file and a data
 * folder on the move.
 */
#include "accounts/commands.hpp"

#include <gtest/gtest.h>

#include "accounts/command_harness.hpp"
#include "data_root/move/move_state.hpp"

namespace quarnel::accounts {
namespace {

class AccountCommandsTest : public ::testing::Test {
 protected:
  // Parses results and errors alike, so a test can inspect a refusal's fields. A wrong `ok` is
  // recorded, but the test goes on.
  util::Json call(const char* command, const std::string& args = "{}", bool ok = true) {
    auto answer = h.invoke(command, util::Json::parse(args));
    EXPECT_EQ(answer.ok, ok) << command << " " << answer.json;
    return util::Json::parse(answer.json);
  }

  // Members are initialised in declaration order, so `h` has to stay above the references into it.
  test::CommandHarness h{register_account_commands};
  testing::TempDir& dir = h.dir;
  std::shared_ptr<platform::MemoryCredentialStore>& memory = h.memory;
};

TEST_F(AccountCommandsTest, AddSwitchAndRemoveOfflineAccounts) {
  EXPECT_EQ(call("list_accounts"), util::Json::array());
  EXPECT_TRUE(call("get_active_account").is_null());
  // Reading alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "account.json"));

  const auto steve = call("add_offline_account", R"({"name":"Steve"})");
  EXPECT_EQ(steve["kind"], "offline");
  // The UUID follows from the name alone, so a fixed value can be expected; the 3 that opens its
  // third group marks a name-based UUID.
  EXPECT_EQ(steve["uuid"], "5627dd98-e6be-3c21-b8a8-e92344183641");
  EXPECT_TRUE(steve["expires_at"].is_null());
  const auto alex = call("add_offline_account", R"({"name":"Alex"})");
  // The first account became active by itself, and adding a second one didn't change that.
  EXPECT_EQ(call("get_active_account")["id"], steve["id"]);

  const auto refused = call("add_offline_account", R"({"name":"no"})", false);
  EXPECT_EQ(refused, util::Json::parse(
                         R"({"kind":"offline_name_invalid","name":"no","reason":"too_short"})"));

  const auto unknown = call("set_active_account", R"({"id":"of-x"})", false);
  EXPECT_EQ(unknown["kind"], "account_not_set");
  // `dump()` supplies the quotes around the id. A command without a result answers with null.
  EXPECT_TRUE(call("set_active_account", "{\"id\":" + alex["id"].dump() + "}").is_null());
  EXPECT_EQ(call("get_active_account")["id"], alex["id"]);

  // An offline account has no tokens: a keyring that cannot be reached does not matter.
  memory->fail_remove("quarnel-mc-access", "no keyring here");
  const auto removed = call("remove_account", "{\"id\":" + alex["id"].dump() + "}");
  EXPECT_EQ(removed, util::Json::parse(R"({"keyring_cleared":true,"details":null})"));
  // Alex was active when removed, so the choice falls back to the first account left.
  EXPECT_EQ(call("get_active_account")["id"], steve["id"]);
  EXPECT_EQ(call("list_accounts").size(), 1u);
}

TEST_F(AccountCommandsTest, RemovalReportsTokensThatStayedInTheKeyring) {
  // Written by hand because the harness registers no sign-in command.
  testing::write_file(dir.path() / "account.json",
                      R"({"version":3,"accounts":[{"id":"ms-1","kind":"microsoft","name":"S",)"
                      R"("uuid":"u","expires_at":10}],"active_id":"ms-1"})");
  ASSERT_TRUE(platform::write_secret("quarnel-microsoft-refresh", "ms-1", "r"));
  ASSERT_TRUE(platform::write_secret("quarnel-mc-access", "ms-1", "a"));
  memory->fail_remove("quarnel-mc-access", "the keyring is locked");
  const auto removed = call("remove_account", R"({"id":"ms-1"})");
  EXPECT_EQ(removed["keyring_cleared"], false);
  EXPECT_EQ(removed["details"], "keyring Delete failed: the keyring is locked");
  // The two tokens are deleted independently: the refresh token is gone although the access token
  // stayed.
  EXPECT_FALSE(platform::read_secret("quarnel-microsoft-refresh", "ms-1")->has_value());
  EXPECT_EQ(call("list_accounts"), util::Json::array());

  memory->fail_remove("quarnel-microsoft-refresh", "locked");
  // The record no longer exists, yet both deletions are tried again. The earlier failure for the
  // access token is still set, so the two messages are joined, refresh token first.
  const auto both = call("remove_account", R"({"id":"ms-1"})");
  EXPECT_EQ(both["details"],
            "keyring Delete failed: locked; keyring Delete failed: the keyring is locked");
}

TEST_F(AccountCommandsTest, ACorruptFileFailsEveryCommandAlike) {
  testing::write_file(dir.path() / "account.json", "{");
  for (const char* command : {"list_accounts", "get_active_account", "add_offline_account",
                              "set_active_account", "remove_account"}) {
    // One argument object serves all five commands, so it holds both a name and an id.
    const auto err = call(command, R"({"name":"Steve","id":"x"})", false);
    EXPECT_EQ(err["kind"], "io") << command;
    EXPECT_EQ(err["details"], "parse: file is neither v3 nor v2 nor v0.1.0 shape: {") << command;
  }
}

TEST_F(AccountCommandsTest, WritesAreRefusedWhileTheDataFolderMoves) {
  // `move` lives until the end of the test, so the commands below run during the move.
  auto move = data_root::begin_move();
  ASSERT_TRUE(move);
  for (const char* command : {"add_offline_account", "set_active_account", "remove_account"}) {
    const auto err = call(command, R"({"name":"Steve","id":"x"})", false);
    EXPECT_EQ(err["kind"], "data_relocation_in_progress") << command;
    EXPECT_EQ(err["restart_required"], false);
  }
  // The refusal comes before anything is written.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "account.json"));
}

}  // namespace
}  // namespace quarnel::accounts

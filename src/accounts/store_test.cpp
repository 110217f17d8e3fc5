#include "accounts/store.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::accounts {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir.path() / "account.json"; }
  testing::TempDir dir;
};

TEST_F(StoreTest, MissingFileIsAnEmptyStoreAndCreatesNothing) {
  auto store = load_accounts(file());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->version, 3u);
  EXPECT_TRUE(store->accounts.empty());
  EXPECT_FALSE(store->active_id);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(StoreTest, SavesTheExactLayoutAndReadsItBackWithoutRewriting) {
  AccountFile store;
  store.accounts.push_back({"ms-1", AccountKind::Microsoft, "Steve", "u-1", 1700000000.5});
  store.accounts.push_back({"of-2", AccountKind::Offline, "Alex", "u-2", std::nullopt});
  store.active_id = "of-2";
  ASSERT_TRUE(save_accounts(file(), store));
  const std::string text = testing::read_file(file());
  EXPECT_EQ(text,
            "{\n  \"version\": 3,\n  \"accounts\": [\n    {\n      \"id\": \"ms-1\",\n"
            "      \"kind\": \"microsoft\",\n      \"name\": \"Steve\",\n      \"uuid\": \"u-1\",\n"
            "      \"expires_at\": 1700000000.5\n    },\n    {\n      \"id\": \"of-2\",\n"
            "      \"kind\": \"offline\",\n      \"name\": \"Alex\",\n      \"uuid\": \"u-2\",\n"
            "      \"expires_at\": null\n    }\n  ],\n  \"active_id\": \"of-2\"\n}");
  const auto before = fs::last_write_time(file());
  auto loaded = load_accounts(file());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, store);
  EXPECT_EQ(fs::last_write_time(file()), before);
  // No temporary sibling is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  AccountFile empty;
  ASSERT_TRUE(save_accounts(file(), empty));
  EXPECT_EQ(testing::read_file(file()),
            "{\n  \"version\": 3,\n  \"accounts\": [],\n  \"active_id\": null\n}");
}

TEST_F(StoreTest, OlderShapesAreMigratedAndWrittenBack) {
  testing::write_file(file(), R"({"name":"Notch","uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5"})");
  auto v1 = load_accounts(file());
  ASSERT_TRUE(v1);
  ASSERT_EQ(v1->accounts.size(), 1u);
  EXPECT_EQ(v1->accounts[0].id.rfind("of-", 0), 0u);
  EXPECT_EQ(v1->accounts[0].id.size(), 39u);
  EXPECT_EQ(v1->accounts[0].name, "Notch");
  EXPECT_EQ(v1->active_id, v1->accounts[0].id);
  EXPECT_EQ(*load_accounts(file()), *v1);  // on disk in the current shape now

  testing::write_file(
      file(), R"({"version":2,"accounts":[{"id":"a","name":"A","uuid":"ua","expires_at":5},)"
              R"({"id":"b","name":"B","uuid":"ub","kind":"microsoft"}],"active_id":"b"})");
  auto v2 = load_accounts(file());
  ASSERT_TRUE(v2);
  ASSERT_EQ(v2->accounts.size(), 2u);
  EXPECT_EQ(v2->accounts[0], (Account{"a", AccountKind::Offline, "A", "ua", 5.0}));
  EXPECT_EQ(v2->accounts[1].kind, AccountKind::Offline);
  EXPECT_EQ(v2->active_id, "b");
  EXPECT_NE(testing::read_file(file()).find("\"version\": 3"), std::string::npos);
}

TEST_F(StoreTest, UnreadableShapesFailWithTheWholeTextAndStayOnDisk) {
  const std::string cases[] = {
      "",
      "not json",
      R"({"version":4,"accounts":[],"active_id":null})",
      R"({"version":3,"accounts":[{"id":"a","kind":"Offline","name":"A","uuid":"u"}]})",
      R"({"version":3,"accounts":[],"active_id":null,"active_id":null})",
      R"({"version":3,"accounts":[]} x)",
  };
  for (const auto& text : cases) {
    testing::write_file(file(), text);
    auto store = load_accounts(file());
    ASSERT_FALSE(store) << text;
    EXPECT_EQ(store.error().message(),
              "IO error at " + file().string() +
                  ": parse: file is neither v3 nor v2 nor v0.1.0 shape: " + text);
    EXPECT_EQ(testing::read_file(file()), text);
  }
}

TEST_F(StoreTest, UnknownMembersAreIgnoredAndDroppedOnSave) {
  testing::write_file(file(), R"({"version":3,"extra":1,"accounts":[{"id":"a","kind":"offline",)"
                              R"("name":"A","uuid":"u","skin":"x"}]})");
  auto store = load_accounts(file());
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->accounts[0].expires_at);
  EXPECT_FALSE(store->active_id);
  ASSERT_TRUE(save_accounts(file(), *store));
  EXPECT_EQ(testing::read_file(file()).find("extra"), std::string::npos);
}

TEST(StoreOps, RemoveAndSetActive) {
  auto three = [] {
    AccountFile s;
    for (const char* id : {"A", "B", "C"})
      s.accounts.push_back({id, AccountKind::Offline, id, id, std::nullopt});
    s.active_id = "A";
    return s;
  };
  AccountFile s = three();
  remove_account_record(s, "A");
  EXPECT_EQ(s.active_id, "B");
  remove_account_record(s, "nope");
  EXPECT_EQ(s.accounts.size(), 2u);
  remove_account_record(s, "C");
  remove_account_record(s, "B");
  EXPECT_FALSE(s.active_id);

  s = three();
  auto set = set_active(s, "Z");
  ASSERT_FALSE(set);
  EXPECT_NE(set.error().get<error::variants::AccountNotSet>(), nullptr);
  EXPECT_EQ(s.active_id, "A");
  ASSERT_TRUE(set_active(s, "C"));
  EXPECT_EQ(s.active_id, "C");
}

}  // namespace
}  // namespace quarnel::accounts

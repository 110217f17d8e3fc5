/*
 * Exercises read_secret, write_secret and delete_secret against whichever store is installed
 * process-wide: the Secret Service store for the fixture's tests, a MemoryCredentialStore for the
 * last one. The fixture swaps its store in before each test and puts the old one back afterwards.
 * The tests go through these calls rather than the store's own methods, so they also check how
 * store failures become Keyring errors.
 */
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include "support/keyring_session.hpp"

namespace quarnel::platform {
namespace {

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& session = testing::shared_keyring_session();
    // A failed assertion here leaves SetUp before the swap. GoogleTest then skips the test body
    // but still runs TearDown, which finds previous_ null and must not install it.
    ASSERT_TRUE(session.ready()) << session.problem();
    previous_ = set_credential_store(std::make_shared<SecretServiceStore>());
  }
  void TearDown() override {
    if (previous_) set_credential_store(previous_);
  }
  std::shared_ptr<CredentialStore> previous_;
};

TEST_F(SecretServiceTest, WritesReplacesReadsAndDeletesOneEntry) {
  // Success and presence are separate layers: the outer result says the store answered, the inner
  // optional whether it had an entry.
  auto missing = read_secret("quarnel-microsoft-refresh", "ms-never-written");
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(write_secret("quarnel-microsoft-refresh", "ms-1", "first"));
  // The double space and the trailing space would expose any trimming on the way in or out.
  ASSERT_TRUE(write_secret("quarnel-microsoft-refresh", "ms-1", "second  with spaces "));
  // The same user under a second service; it must survive the delete of the first service's entry
  // below.
  ASSERT_TRUE(write_secret("quarnel-mc-access", "ms-1", "access"));

  auto value = read_secret("quarnel-microsoft-refresh", "ms-1");
  ASSERT_TRUE(value && value->has_value());
  EXPECT_EQ(**value, "second  with spaces ");  // kept exactly, the second write wins
  EXPECT_EQ(**read_secret("quarnel-mc-access", "ms-1"), "access");
  // Another user of the same service is another entry.
  EXPECT_FALSE(read_secret("quarnel-microsoft-refresh", "ms-2")->has_value());

  ASSERT_TRUE(delete_secret("quarnel-microsoft-refresh", "ms-1"));
  EXPECT_FALSE(read_secret("quarnel-microsoft-refresh", "ms-1")->has_value());
  EXPECT_TRUE(read_secret("quarnel-mc-access", "ms-1")->has_value());
  // Deleting what is not there succeeds.
  EXPECT_TRUE(delete_secret("quarnel-microsoft-refresh", "ms-1"));
  ASSERT_TRUE(delete_secret("quarnel-mc-access", "ms-1"));
}

TEST_F(SecretServiceTest, RefusedEntryNamesAreKeyringErrorsOfTheirOperation) {
  // The explicit length keeps the embedded NUL; built from the literal alone the string would end
  // at "a".
  const std::string with_nul("a\0b", 3);
  auto read = read_secret("quarnel-x", with_nul);
  ASSERT_FALSE(read);
  const auto* keyring = read.error().get<error::variants::Keyring>();
  ASSERT_NE(keyring, nullptr);
  EXPECT_EQ(keyring->op, error::KeyringOp::Read);
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(keyring->details.rfind("entry: ", 0), 0u);

  auto write = write_secret("", "user", "s");
  ASSERT_FALSE(write);
  ASSERT_NE(write.error().get<error::variants::Keyring>(), nullptr);
  EXPECT_EQ(write.error().get<error::variants::Keyring>()->op, error::KeyringOp::Write);
}

TEST(MemoryCredentialStore, FaultsApplyPerServiceAndOperation) {
  auto memory = std::make_shared<MemoryCredentialStore>();
  auto previous = set_credential_store(memory);
  ASSERT_TRUE(write_secret("quarnel-mc-access", "ms-1", "t"));
  // Faults are keyed by service, so the delete for quarnel-microsoft-refresh further down still
  // succeeds, even though it has no entry.
  memory->fail_remove("quarnel-mc-access", "locked");
  auto removed = delete_secret("quarnel-mc-access", "ms-1");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "keyring Delete failed: locked");
  EXPECT_TRUE(delete_secret("quarnel-microsoft-refresh", "ms-1"));
  // An empty message lifts the fault, and the same delete now goes through and leaves the store
  // empty.
  memory->fail_remove("quarnel-mc-access", "");
  EXPECT_TRUE(delete_secret("quarnel-mc-access", "ms-1"));
  EXPECT_EQ(memory->size(), 0u);
  set_credential_store(previous);
}

}  // namespace
}  // namespace quarnel::platform

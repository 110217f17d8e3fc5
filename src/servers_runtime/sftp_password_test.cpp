/*
 * Checks that deleting a server's SFTP password removes one entry and nothing else, and that a
 * refusal by the store is reported. The fixture swaps an in-memory store in as the process-wide
 * credential store for the length of a test and then puts the previous one back, so secrets
 * written through the platform functions never reach the real keyring.
 */
#include "servers_runtime/sftp_password.hpp"

#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "platform/credential_store.hpp"

namespace quarnel::servers_runtime {
namespace {

class SftpPassword : public ::testing::Test {
 protected:
  SftpPassword() : previous(platform::set_credential_store(store)) {}
  ~SftpPassword() override { platform::set_credential_store(previous); }

  // Has to stay declared before previous: members initialise in declaration order, and the
  // constructor passes store while initialising previous.
  std::shared_ptr<platform::MemoryCredentialStore> store =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous;
};

TEST_F(SftpPassword, OnlyThatServersPasswordGoes) {
  ASSERT_TRUE(platform::write_secret(kSftpPasswordService, "srv-1", "hunter2"));
  ASSERT_TRUE(platform::write_secret(kSftpPasswordService, "srv-2", "other"));
  // Same account under another service, so a deletion that matched on the account alone would be
  // caught.
  ASSERT_TRUE(platform::write_secret("quarnel-mc-access", "srv-1", "token"));
  const auto gone = delete_sftp_password("srv-1");
  EXPECT_TRUE(gone.deleted);
  EXPECT_EQ(gone.error, std::nullopt);
  EXPECT_EQ(*platform::read_secret(kSftpPasswordService, "srv-1"), std::nullopt);
  EXPECT_EQ(*platform::read_secret(kSftpPasswordService, "srv-2"), "other");
  EXPECT_EQ(*platform::read_secret("quarnel-mc-access", "srv-1"), "token");
  // Never stored, or already gone: still deleted.
  EXPECT_TRUE(delete_sftp_password("srv-1").deleted);
  EXPECT_TRUE(delete_sftp_password("never").deleted);
}

TEST_F(SftpPassword, AFailingStoreIsReportedAndLoggedWithoutTheSecret) {
  ASSERT_TRUE(platform::write_secret(kSftpPasswordService, "srv-1", "hunter2"));
  store->fail_remove(std::string(kSftpPasswordService), "the keyring is locked");
  diag::LogCapture log;
  const auto kept = delete_sftp_password("srv-1");
  EXPECT_FALSE(kept.deleted);
  ASSERT_TRUE(kept.error);
  EXPECT_NE(kept.error->find("the keyring is locked"), std::string::npos) << *kept.error;
  EXPECT_EQ(*platform::read_secret(kSftpPasswordService, "srv-1"), "hunter2");
  const auto lines = log.lines();
  // Asserted rather than expected, because the lines below index element 0.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "server_delete: failed to delete the SFTP password for srv-1: " + *kept.error);
  EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::servers_runtime

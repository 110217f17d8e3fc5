#include "update/verify.hpp"

#include <gtest/gtest.h>

#include "network/digest.hpp"

namespace quarnel::update {
namespace {

const std::string kBytes = "installer bytes";
const std::string kDigest = sha256_hex(kBytes);

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(Sha256Sums, EntryForAName) {
  const std::string other(64, '0');
  struct Case {
    std::string list;
    std::optional<std::string> entry;
  };
  const Case cases[] = {
      {kDigest + "  q.tar.gz\n", kDigest},
      {upper(kDigest) + "  q.tar.gz", kDigest},  // a last line without a line feed counts
      {"x a\r\n" + kDigest + "\tq.tar.gz\r\n", kDigest},
      {"   " + kDigest + " \t  q.tar.gz   extra tokens\n", kDigest},
      {kDigest + "\xE2\x80\x83q.tar.gz\n", kDigest},  // an em space divides tokens too
      {kDigest + " *q.tar.gz\n", std::nullopt},
      {kDigest + " Q.TAR.GZ\n", std::nullopt},
      {kDigest + "\n q.tar.gz\n", std::nullopt},
      {other + " q.tar.gz\n" + kDigest + " q.tar.gz\n", other},  // the first line wins
      {"", std::nullopt},
      {"q.tar.gz\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sums_entry_for(c.list, "q.tar.gz"), c.entry) << c.list;
  }
}

TEST(Sha256Sums, VerifiesTheBytesAgainstTheFirstEntry) {
  EXPECT_TRUE(verify_installer_sha256(kBytes, "q.tar.gz", upper(kDigest) + "  q.tar.gz\r\n"));
  const std::string wrong(64, 'A');
  struct Case {
    std::string bytes, list, details;
  };
  const Case cases[] = {
      {kBytes, kDigest + " *q.tar.gz\n", "no SHA256SUMS entry for q.tar.gz"},
      {kBytes, wrong + " q.tar.gz\n" + kDigest + " q.tar.gz\n",
       "sha256 mismatch for q.tar.gz: expected " + std::string(64, 'a') + ", got " + kDigest},
      {kBytes + "!", kDigest + " q.tar.gz\n",
       "sha256 mismatch for q.tar.gz: expected " + kDigest + ", got " + sha256_hex(kBytes + "!")},
      {kBytes, kDigest.substr(0, 63) + " q.tar.gz\n",
       "sha256 mismatch for q.tar.gz: expected " + kDigest.substr(0, 63) + ", got " + kDigest},
  };
  for (const auto& c : cases) {
    auto verified = verify_installer_sha256(c.bytes, "q.tar.gz", c.list);
    ASSERT_FALSE(verified) << c.list;
    const auto* failed = verified.error().get<error::variants::UpdateVerificationFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->details, c.details);
  }
}

TEST(TrustedRoot, IsTheSigstorePublicRootByteForByte) {
  const auto root = embedded_trusted_root();
  EXPECT_EQ(root.size(), 6787u);
  EXPECT_EQ(sha256_hex(root), "6494e21ea73fa7ee769f85f57d5a3e6a08725eae1e38c755fc3517c9e6bc0b66");
}

}  // namespace
}  // namespace quarnel::update

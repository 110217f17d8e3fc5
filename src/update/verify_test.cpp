/*
 * Tests the checksum list parser, the digest check, the embedded root and the bundle check.
 * Checksum cases run over a fixed text and its digest. Bundle cases use a forge that makes its own
 * root and bundles, so signatures can be checked without a real release. Failure cases compare the
 * error's type as well as its text, because callers can tell an Io error from a failed
 * verification.
 */
#include "update/verify.hpp"

#include <gtest/gtest.h>

#include "network/digest.hpp"
#include "support/sigstore_forge.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::update {
namespace {

const std::string kBytes = "installer bytes";
// Computed from kBytes, which has to be defined above it: constants in one source file are
// initialised in the order they are written.
const std::string kDigest = sha256_hex(kBytes);

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(Sha256Sums, EntryForAName) {
  // Has the length of a digest but differs from kDigest, so the result shows which of two lines
  // was used.
  const std::string other(64, '0');
  struct Case {
    std::string list;
    std::optional<std::string> entry;
  };
  // The cases without an entry cover a starred name, a name in other letter case, a digest and
  // name split over two lines, an empty list, and a line with a single token.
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
  // The upper-case digest and the carriage return are both dealt with while the list is read, so
  // neither may cause a mismatch.
  EXPECT_TRUE(verify_installer_sha256(kBytes, "q.tar.gz", upper(kDigest) + "  q.tar.gz\r\n"));
  // Given as 64 "A" and expected in the message as 64 "a", which shows that the list's digest is
  // lower-cased. The right digest on the second line must not rescue the check.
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
    // Stops the test here if the error is of another type, since the next line dereferences the
    // pointer.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->details, c.details);
  }
}

TEST(TrustedRoot, IsTheSigstorePublicRootByteForByte) {
  const auto root = embedded_trusted_root();
  // Size and digest pin the embedded text, so a single changed byte fails. Whoever replaces the
  // root has to update both values.
  EXPECT_EQ(root.size(), 6787u);
  EXPECT_EQ(sha256_hex(root), "6494e21ea73fa7ee769f85f57d5a3e6a08725eae1e38c755fc3517c9e6bc0b66");
}

TEST(CosignBundle, TheReleasePolicyOnTheDownloadedFile) {
  // One fixed time goes to both the forge and the verification, so the result does not depend on
  // the machine's clock.
  constexpr std::int64_t now = 1'760'000'000;
  testing::SigstoreForge forge(now);
  testing::TempDir dir;
  const auto file = dir.path() / "q.tar.gz.cosign.bundle";
  const std::string root = forge.trusted_root();
  // Signs the same bytes each time and varies only the identity, so a refusal of another tag's
  // bundle comes from the policy and not from the content.
  const auto bundle_for = [&](const std::string& tag) {
    testing::BundleOptions o;
    o.identity = release_identity(tag);
    return forge.bundle(kBytes, o);
  };
  EXPECT_EQ(release_identity("0.29.0"),
            "https://github.com/quarnel-mc/Rorodozu/.github/workflows/release.yml@refs/tags/v0.29.0");

  // The accepted case comes first: it shows that forge, root and policy agree, so the refusals
  // below stem from the one input each case changes.
  testing::write_file(file, bundle_for("0.29.0"));
  EXPECT_TRUE(verify_cosign_bundle(kBytes, file, "0.29.0", root, now));

  struct Case {
    std::string bundle;
    std::string root;
    std::string details_start;
  };
  const Case cases[] = {
      {bundle_for("0.28.0"), root,
       "cosign verify: identity mismatch: expected " + release_identity("0.29.0")},
      {"", root, "parse bundle: "},
      {"<html>", root, "parse bundle: "},
      {bundle_for("0.29.0"), "{}", "trust root: "},
      // The real root knows none of the forge's keys.
      {bundle_for("0.29.0"), std::string(embedded_trusted_root()), "cosign verify: "},
  };
  for (const auto& c : cases) {
    testing::write_file(file, c.bundle);
    auto verified = verify_cosign_bundle(kBytes, file, "0.29.0", c.root, now);
    ASSERT_FALSE(verified) << c.details_start;
    const auto* failed = verified.error().get<error::variants::UpdateVerificationFailed>();
    ASSERT_NE(failed, nullptr) << verified.error().message();
    // Only the start is compared, as the rest of the text comes from the Sigstore code and may be
    // worded differently.
    EXPECT_TRUE(failed->details.starts_with(c.details_start)) << failed->details;
  }
  // A missing bundle has to surface as Io with its path, not as a failed verification.
  auto missing = verify_cosign_bundle(kBytes, dir.path() / "gone", "0.29.0", root, now);
  ASSERT_FALSE(missing);
  const auto* io = missing.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, (dir.path() / "gone").string());
}

}  // namespace
}  // namespace quarnel::update

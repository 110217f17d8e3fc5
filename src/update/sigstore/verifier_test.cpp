/*
 * Forges Sigstore bundles in memory and runs them through the reader and the verifier, checking
 * which ones pass and which message each broken one earns. The fixture's forge supplies both the
 * trusted root and the bundles; a case starts from options(), changes a few fields, gets a bundle
 * over the text "artefact" and hands it to run(), which parses both documents and calls verify
 * under a fixed policy. Two tests leave that path: one gives bundles to a Node script for a second
 * opinion, the other reads the embedded root and tries the time parser.
 */
#include "update/sigstore/verifier.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "process/child.hpp"
#include "support/sigstore_forge.hpp"
#include "support/temp_dir.hpp"
#include "update/verify.hpp"
#include "util/hex.hpp"

namespace quarnel::update::sigstore {
namespace {

// Both the forge and verify take this as the present, 2025-10-09 08:53:20 UTC, so offsets such as
// +59 s and +61 s fall exactly on either side of the 60 s tolerance whatever the machine's clock
// says.
constexpr std::int64_t kNow = 1'760'000'000;
// The tag is part of the identity: the "other tag" case differs from this in v0.28.0 alone and
// must be refused.
const std::string kIdentity =
    "https://github.com/quarnel-mc/Rorodozu/.github/workflows/release.yml@refs/tags/v0.29.0";
const std::string kIssuer = "https://token.actions.githubusercontent.com";

// verify wants the 32 raw digest bytes, while sha256_hex returns text, so the hex is decoded here.
std::string raw_sha256(std::string_view bytes) { return *util::from_hex(sha256_hex(bytes)); }

class Verifier : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one forge; cases vary the options they pass to it,
  // not the forge.
  static void SetUpTestSuite() { forge = new testing::SigstoreForge(kNow); }
  static void TearDownTestSuite() {
    delete forge;
    forge = nullptr;
  }
  // Sets the identity to the one run() demands. The issuer stays at the forge's default, which
  // must equal kIssuer or the accepting cases fail.
  static testing::BundleOptions options() {
    testing::BundleOptions o;
    o.identity = kIdentity;
    return o;
  }
  tl::expected<Outcome, std::string> run(const std::string& bundle_text,
                                         std::string_view artifact = "artefact",
                                         std::int64_t now = kNow) {
    auto root = read_trusted_root(forge->trusted_root());
    EXPECT_TRUE(root) << root.error();
    auto bundle = read_bundle(bundle_text);
    // The prefix keeps a parse failure apart from a refusal by verify: no expected message in
    // RefusesEachDefect starts with "read: ", so a case whose bundle cannot even be read fails
    // there instead of passing by accident.
    if (!bundle) return tl::unexpected("read: " + bundle.error());
    return verify(raw_sha256(artifact), *bundle,
                  Policy{.identity = kIdentity, .issuer = kIssuer, .future_tolerance_s = 60}, *root,
                  now);
  }
  static testing::SigstoreForge* forge;
};
testing::SigstoreForge* Verifier::forge = nullptr;

TEST_F(Verifier, AcceptsMessageSignaturesAndDsseStatements) {
  struct Case {
    const char* name;
    void (*set)(testing::BundleOptions&);
  };
  // The two 59 s cases pin the accepting side of the tolerance, once for the log entry's own time
  // and once for the timestamp that replaces it in Rekor v2.
  const Case cases[] = {
      {"message signature, v0.3", [](testing::BundleOptions&) {}},
      {"DSSE statement", [](testing::BundleOptions& o) { o.dsse = true; }},
      {"v0.1 with a chain", [](testing::BundleOptions& o) { o.version_01 = true; }},
      {"older issuer extension", [](testing::BundleOptions& o) { o.legacy_issuer = true; }},
      {"59 s ahead", [](testing::BundleOptions& o) { o.integrated_time = kNow + 59; }},
      {"Rekor v2 message signature", [](testing::BundleOptions& o) { o.rekor_v2 = true; }},
      {"Rekor v2 DSSE statement",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         o.dsse = true;
       }},
      {"Rekor v2, timestamp 59 s ahead",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         o.integrated_time = kNow + 59;
       }},
  };
  for (const auto& c : cases) {
    auto o = options();
    c.set(o);
    auto outcome = run(forge->bundle("artefact", o));
    // Has to be an ASSERT, since the lines below dereference the outcome.
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->identity, kIdentity);
    EXPECT_EQ(outcome->issuer, kIssuer);
    // A zero option means the case set no time, and kNow is expected. With Rekor v2 the value
    // comes from the timestamp authority, as the entry itself carries 0.
    EXPECT_EQ(outcome->integrated_time, o.integrated_time ? o.integrated_time : kNow);
  }
}

TEST_F(Verifier, RefusesEachDefect) {
  struct Case {
    const char* name;
    void (*set)(testing::BundleOptions&);
    // Matched as a prefix, so an entry can stop before the variable part; the "other tag" text
    // ends at ", got ". It is a std::string because two entries are joined with the policy's
    // values at run time.
    std::string failure;  // the start of the message
  };
  const Case cases[] = {
      {"other tag",
       [](testing::BundleOptions& o) {
         o.identity = "https://github.com/quarnel-mc/Rorodozu/.github/workflows/"
                      "release.yml@refs/tags/v0.28.0";
       },
       "identity mismatch: expected " + kIdentity + ", got "},
      {"other issuer", [](testing::BundleOptions& o) { o.issuer = "https://accounts.example"; },
       "issuer mismatch: expected " + kIssuer + ", got https://accounts.example"},
      {"foreign CA", [](testing::BundleOptions& o) { o.foreign_ca = true; },
       "certificate does not chain"},
      {"same-DN decoy intermediate",
       [](testing::BundleOptions& o) { o.decoy_intermediate = true; },
       "certificate does not chain"},
      {"signed after the certificate ended",
       [](testing::BundleOptions& o) { o.leaf_lifetime = 5; }, "certificate does not chain"},
      {"61 s ahead", [](testing::BundleOptions& o) { o.integrated_time = kNow + 61; },
       "log entry's integrated time lies in the future"},
      {"before the authorities' validity",
       [](testing::BundleOptions& o) { o.integrated_time = 1'500'000'000; },
       "certificate does not chain"},
      {"flipped SET byte", [](testing::BundleOptions& o) { o.flip_set = true; },
       "signed entry timestamp does not verify"},
      {"flipped audit node", [](testing::BundleOptions& o) { o.flip_audit_node = true; },
       "inclusion proof does not verify"},
      {"foreign checkpoint key",
       [](testing::BundleOptions& o) { o.foreign_checkpoint_key = true; },
       "checkpoint is not signed"},
      {"swapped log entry", [](testing::BundleOptions& o) { o.swapped_entry = true; },
       "log entry names another artefact"},
      {"DSSE subject mismatch",
       [](testing::BundleOptions& o) {
         // The subject digest exists only in a DSSE statement, so the mismatch needs the envelope
         // form as well.
         o.dsse = true;
         o.dsse_other_subject = true;
       },
       "DSSE subject digest does not match"},
      {"no SCT", [](testing::BundleOptions& o) { o.no_sct = true; },
       "certificate has no signed certificate timestamp"},
      {"unknown CT log", [](testing::BundleOptions& o) { o.unknown_ct_log = true; },
       "certificate's timestamp is from an unknown CT log"},
      {"Rekor v2: flipped timestamp signature",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         o.flip_timestamp_signature = true;
       },
       "timestamp is not signed by a trusted timestamp authority"},
      {"Rekor v2: foreign timestamp authority",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         o.foreign_tsa = true;
       },
       "timestamp is not signed by a trusted timestamp authority"},
      {"Rekor v2: timestamp before its authority's validity",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         // One day (86400 s) earlier than the forge's timestamp authority reaches back, so the
         // time falls before the start of its validity.
         o.integrated_time = kNow - testing::kForgeTsaAge - 86400;
       },
       "timestamp lies outside its timestamp authority's validity"},
      {"Rekor v2: timestamp 61 s ahead",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         // One second past the 60 s tolerance. The message differs from the one for a log entry's
         // integrated time, which shows that the timestamp was what got judged.
         o.integrated_time = kNow + 61;
       },
       "timestamp lies in the future"},
      {"Rekor v2: foreign log key",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         o.foreign_checkpoint_key = true;
       },
       "checkpoint is not signed"},
      {"Rekor v2: swapped log entry",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         o.swapped_entry = true;
       },
       "log entry names another artefact"},
      {"Rekor v2: flipped audit node",
       [](testing::BundleOptions& o) {
         o.rekor_v2 = true;
         o.flip_audit_node = true;
       },
       "inclusion proof does not verify"},
  };
  for (const auto& c : cases) {
    auto o = options();
    c.set(o);
    auto outcome = run(forge->bundle("artefact", o));
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_TRUE(outcome.error().starts_with(c.failure)) << c.name << ": " << outcome.error();
  }
  // Another artefact under a good bundle.
  auto other = run(forge->bundle("artefact", options()), "artefact!");
  // The bundle is sound here and just the artefact differs, by one character, so the digest
  // comparison has to be what refuses it.
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "message digest does not match the artefact");
  // A Rekor v2 entry without its timestamp has no signing time.
  auto o = options();
  o.rekor_v2 = true;
  auto untimed = nlohmann::json::parse(forge->bundle("artefact", o));
  // Removed from the finished JSON, leaving the rest of the bundle as forged. With an integrated
  // time of 0 in the entry, nothing else could date the signature.
  untimed["verificationMaterial"].erase("timestampVerificationData");
  auto refused = run(untimed.dump());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "a Rekor v2 log entry needs an RFC 3161 timestamp");
  // Empty text, text that is not JSON, an object without fields and an unknown media type must all
  // come back as an error value; an escaping exception would fail the test.
  for (const char* text : {"", "not json", "{}", R"({"mediaType":"x"})"}) {
    EXPECT_FALSE(read_bundle(text)) << text;
  }
}

// The forged bundles are real ones: @sigstore/verify (tests/support/sigstore_peer.js) accepts them.
TEST_F(Verifier, ThePeerAcceptsTheForgedBundles) {
  // The peer checks against its own clock.
  const testing::SigstoreForge today(std::time(nullptr));
  testing::TempDir dir;
  testing::write_file(dir.path() / "root.json", today.trusted_root());
  testing::write_file(dir.path() / "artefact", "artefact");
  // Without the variable the script is looked up relative to the working directory, which then has
  // to be the source root.
  const char* source = std::getenv("QUARNEL_SOURCE_DIR");
  const std::string script = std::string(source ? source : ".") + "/tests/support/sigstore_peer.js";
  // Each round overwrites bundle.json; the root and the artefact stay the same for both forms.
  for (const bool dsse : {false, true}) {
    auto o = options();
    o.dsse = dsse;
    testing::write_file(dir.path() / "bundle.json", today.bundle("artefact", o));
    auto run = process::run_to_end(
        "node", {script, (dir.path() / "root.json").string(), (dir.path() / "bundle.json").string(),
                 (dir.path() / "artefact").string(), kIdentity, kIssuer});
    // A machine without node skips the test instead of failing it. The skip also leaves the
    // function, so the second form is not tried.
    if (auto* missing = std::get_if<process::ChildNotStarted>(&run)) {
      GTEST_SKIP() << "no node: " << missing->details;
    }
    // Guards the std::get below, which would throw on any other alternative.
    ASSERT_TRUE(std::holds_alternative<process::ChildFinished>(run));
    const auto& done = std::get<process::ChildFinished>(run);
    EXPECT_TRUE(done.succeeded()) << (dsse ? "DSSE: " : "message: ") << done.err
                                  << "\n(the packages come from ./dev: npm ci in tests/support)";
  }
}

TEST(TrustedRootReader, ReadsThePublicRoot) {
  auto root = read_trusted_root(embedded_trusted_root());
  ASSERT_TRUE(root) << root.error();
  // These counts describe the embedded root as it stands, so replacing it with one that has more
  // or fewer entries means changing them too.
  EXPECT_EQ(root->tlogs.size(), 2u);
  EXPECT_EQ(root->ctlogs.size(), 2u);
  EXPECT_EQ(root->authorities.size(), 2u);
  // Midnight of 2021-01-12 is 1610409600, and 11:53:27 adds 42807 s; the ".000" adds nothing.
  EXPECT_EQ(parse_rfc3339("2021-01-12T11:53:27.000Z"), 1610452407);
  // A space in place of the "T" is refused.
  EXPECT_FALSE(parse_rfc3339("2021-01-12 11:53:27Z"));
}

}  // namespace
}  // namespace quarnel::update::sigstore

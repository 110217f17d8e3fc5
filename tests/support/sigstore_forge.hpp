#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Sigstore bundles signed under a throw-away trusted root made with OpenSSL: a root CA with one
// intermediate, a transparency log and a CT log, each with its own P-256 key, a Rekor v2 log with
// an Ed25519 key and a timestamp authority (a root and its signing certificate). Each field of
// BundleOptions turns one part of a correct bundle into a defect.
namespace quarnel::testing {

struct BundleOptions {
  std::string identity;
  std::string issuer = "https://token.actions.githubusercontent.com";
  bool legacy_issuer = false;     // the older 1.3.6.1.4.1.57264.1.1 extension instead of .1.8
  std::int64_t integrated_time = 0;  // 0: the forge's clock
  std::int64_t leaf_lifetime = 600;  // seconds from ten seconds before the integrated time
  bool dsse = false;
  bool dsse_other_subject = false;
  bool version_01 = false;      // the v0.1 media type with a certificate chain
  bool foreign_ca = false;      // the leaf comes from a CA outside the root
  bool decoy_intermediate = false;  // ... from a CA with the intermediate's name, carried along
  bool no_sct = false;
  bool unknown_ct_log = false;
  bool flip_set = false;
  bool flip_audit_node = false;
  bool foreign_checkpoint_key = false;
  bool swapped_entry = false;   // the log entry of another artefact
  // A Rekor v2 entry in the Ed25519 log, timed by an RFC 3161 timestamp over the signature at
  // the integrated time; foreign_checkpoint_key then signs its checkpoint with a stranger's key.
  bool rekor_v2 = false;
  bool flip_timestamp_signature = false;
  bool foreign_tsa = false;     // the timestamp comes from an authority outside the root
};

// The timestamp authority's window in the trusted root starts this long before the forge's clock.
inline constexpr std::int64_t kForgeTsaAge = 30 * 86400;

class SigstoreForge {
 public:
  explicit SigstoreForge(std::int64_t now);
  ~SigstoreForge();
  SigstoreForge(const SigstoreForge&) = delete;
  SigstoreForge& operator=(const SigstoreForge&) = delete;

  std::int64_t now() const { return now_; }
  // The trusted root document of the throw-away instance.
  std::string trusted_root() const;
  // A cosign-style bundle over `artifact`.
  std::string bundle(std::string_view artifact, const BundleOptions& options) const;

 private:
  struct Keys;
  std::int64_t now_;
  std::unique_ptr<Keys> keys_;
};

}  // namespace quarnel::testing

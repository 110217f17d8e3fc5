#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Sigstore bundles signed under a throw-away trusted root made with OpenSSL: a root CA with one
// intermediate, a transparency log and a CT log, each with its own P-256 key. Each field of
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
};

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

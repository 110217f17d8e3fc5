#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

// Our Sigstore bundle verifier on OpenSSL: the trusted root and bundle readers and the checks
// that tie a signed artefact to a certificate identity, the transparency log and the CT logs.
// Every failure is a message; nothing here touches the disk.
namespace quarnel::update::sigstore {

// A span of time given by the trusted root; a missing end is open.
struct Validity {
  std::int64_t start = 0;
  std::optional<std::int64_t> end;
  bool contains(std::int64_t t) const { return t >= start && (!end || t <= *end); }
};

// A transparency log or a CT log: its key (DER SubjectPublicKeyInfo) and its id.
struct LogKey {
  std::string base_url;
  std::string key_der;
  std::string log_id;  // raw bytes
  std::string checkpoint_key_id;  // raw bytes; empty: the log id's first four
  Validity valid_for;
};

// A certificate authority or a timestamp authority.
struct CertificateAuthority {
  std::vector<std::string> chain_der;  // leaf-most first, the root last
  Validity valid_for;
};

struct TrustedRoot {
  std::vector<LogKey> tlogs;
  std::vector<LogKey> ctlogs;
  std::vector<CertificateAuthority> authorities;
  std::vector<CertificateAuthority> timestamp_authorities;
};

tl::expected<TrustedRoot, std::string> read_trusted_root(std::string_view json);

struct InclusionProof {
  std::uint64_t log_index = 0;
  std::string root_hash;
  std::uint64_t tree_size = 0;
  std::vector<std::string> hashes;
  std::string checkpoint;
};

struct TlogEntry {
  std::uint64_t log_index = 0;
  std::string log_id;
  std::string kind, version;  // version "0.0.2": a Rekor v2 entry, timed by an RFC 3161 timestamp
  std::int64_t integrated_time = 0;  // 0 in Rekor v2 entries
  std::optional<std::string> signed_entry_timestamp;
  std::optional<InclusionProof> proof;
  std::string canonicalized_body;  // decoded
};

struct Bundle {
  std::string media_type;
  std::string leaf_der;  // the signing certificate; any further certificates are ignored
  std::vector<TlogEntry> tlog_entries;
  std::vector<std::string> rfc3161_timestamps;  // DER TimeStampResp, over the signature
  // A message signature, or a DSSE envelope.
  std::optional<std::string> message_digest;  // SHA-256, raw
  std::string signature;
  bool dsse = false;
  std::string payload, payload_type;
};

// v0.1 to v0.3 bundles.
tl::expected<Bundle, std::string> read_bundle(std::string_view json);

struct Policy {
  std::string identity;
  std::string issuer;
  std::int64_t future_tolerance_s = 60;
};

struct Outcome {
  bool success = false;
  std::string identity;
  std::string issuer;
  std::int64_t integrated_time = 0;  // a Rekor v2 entry's: the timestamp authority's time
  std::vector<std::string> warnings;
};

// Success only when every check passes. The artefact is given by its SHA-256 (32 raw bytes),
// so a large one is hashed once by the caller; `now` is seconds since the epoch.
tl::expected<Outcome, std::string> verify(std::string_view artifact_sha256, const Bundle& bundle,
                                          const Policy& policy, const TrustedRoot& root,
                                          std::int64_t now);

// "2021-01-12T11:53:27Z", fractions of a second allowed and dropped.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace quarnel::update::sigstore

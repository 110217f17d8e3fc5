#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

// The release's SHA256SUMS list and the digest check of a downloaded artefact.
namespace quarnel::update {

// The digest the list gives for `name` (compared byte for byte), A-Z lower-cased; the first
// line naming it wins. Lines split at line feeds, tokens at runs of Unicode white space.
std::optional<std::string> sums_entry_for(std::string_view list, std::string_view name);

// Lower-case hexadecimal.
std::string sha256_hex(std::string_view bytes);

// UpdateVerificationFailed "no SHA256SUMS entry for {}" or "sha256 mismatch for {}: expected {},
// got {}".
Result<void> verify_installer_sha256(std::string_view bytes, std::string_view name,
                                     std::string_view list);
// The same for bytes whose digest (lower-case hexadecimal) is already known.
Result<void> verify_sha256_entry(std::string_view actual_hex, std::string_view name,
                                 std::string_view list);

// The Sigstore trusted root compiled into the program, byte for byte as published.
std::string_view embedded_trusted_root();

// The root verifications use: the embedded one, or in builds with the test seam the file that
// QUARNEL_TEST_SIGSTORE_ROOT names (unreadable: an empty text, which fails to read).
std::string trusted_root_text();

// The certificate identity a release must carry: the upstream repository's release workflow at
// the tag "v" + `latest`.
std::string release_identity(std::string_view latest);

// Reads the bundle file whole (Io on failure) and verifies `bytes` against it under the release
// policy: UpdateVerificationFailed "trust root: {}", "parse bundle: {}" or "cosign verify: {}".
Result<void> verify_cosign_bundle(std::string_view bytes, const std::filesystem::path& bundle_path,
                                  std::string_view latest, std::string_view root_json,
                                  std::int64_t now);
// The same for bytes whose digest (lower-case hexadecimal) is already known: one hash serves
// both checks.
Result<void> verify_cosign_bundle_digest(std::string_view sha256_hex,
                                         const std::filesystem::path& bundle_path,
                                         std::string_view latest, std::string_view root_json,
                                         std::int64_t now);

}  // namespace quarnel::update

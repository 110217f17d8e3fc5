#pragma once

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

// The Sigstore trusted root compiled into the program, byte for byte as published.
std::string_view embedded_trusted_root();

}  // namespace quarnel::update

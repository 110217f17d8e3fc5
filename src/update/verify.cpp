/*
 * Checks a downloaded artefact in two ways: its SHA-256 against the line that names it in a
 * SHA256SUMS list, and a Sigstore bundle against the identity of the release workflow. The
 * functions that take bytes hash them and pass the digest to their counterparts, which do the
 * comparing. Refusals come back as UpdateVerificationFailed with a text saying which step failed,
 * while a bundle file that cannot be read is an Io error.
 */
#include "update/verify.hpp"

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "network/digest.hpp"
#include "quarnel/build_config.hpp"
#include "update/sigstore/verifier.hpp"
#include "util/hex.hpp"
#include "util/record_reader.hpp"

namespace quarnel::update {

namespace {

// The length of the white-space character at `at` (UTF-8), or 0.
std::size_t space_at(std::string_view text, std::size_t at) {
  // Positions past the end read as 0, which matches none of the bytes tested below. A sequence cut
  // off by the end of the text is therefore not white space, and nothing is read out of bounds.
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned c = byte(at);
  if ((c >= 0x09 && c <= 0x0d) || c == 0x20) return 1;
  if (c == 0xc2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xa0)) return 2;
  if (c == 0xe1 && byte(at + 1) == 0x9a && byte(at + 2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && byte(at + 1) == 0x80) {
    const unsigned t = byte(at + 2);  // U+2000..200A, 2028, 2029, 202F
    // For example, E2 80 83 is U+2003, the em space: t is 0x83, inside the first range, so the
    // length is 3.
    if ((t >= 0x80 && t <= 0x8a) || t == 0xa8 || t == 0xa9 || t == 0xaf) return 3;
  }
  if (c == 0xe2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;  // U+3000
  return 0;
}

// The line's first two tokens, or fewer.
std::vector<std::string_view> first_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  // Stops at the second token, so whatever follows the name on a line is ignored.
  while (i < line.size() && tokens.size() < 2) {
    if (const auto n = space_at(line, i)) {
      i += n;
      continue;
    }
    // The token runs to the next white space or the end of the line. It is a view into the
    // caller's text and must not outlive it.
    const std::size_t start = i;
    while (i < line.size() && space_at(line, i) == 0) ++i;
    tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

Error verification_failed(std::string details) {
  return error::variants::UpdateVerificationFailed{.details = std::move(details)};
}

}  // namespace

std::optional<std::string> sums_entry_for(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // Without a line feed the current line is the whole remainder, and emptying `list` ends the
    // loop after it.
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tokens = first_tokens(line);
    // A line with a lone token is passed over, and so is a name written as "*q.tar.gz", because
    // the star stays part of the token.
    if (tokens.size() < 2 || tokens[1] != name) continue;
    // The first token is taken as it stands, without a check of its length or digits. A malformed
    // digest shows up later as a mismatch, not as a missing entry.
    std::string digest(tokens[0]);
    for (char& c : digest) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return digest;
  }
  return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) {
  return network::hex_digest(network::DigestKind::Sha256, bytes);
}

Result<void> verify_installer_sha256(std::string_view bytes, std::string_view name,
                                     std::string_view list) {
  return verify_sha256_entry(sha256_hex(bytes), name, list);
}

// Only the list's digest is lower-cased, so `actual` must already be in lower case for equal
// digests to match.
Result<void> verify_sha256_entry(std::string_view actual, std::string_view name,
                                 std::string_view list) {
  const auto expected = sums_entry_for(list, name);
  if (!expected) {
    return error::fail(verification_failed(fmt::format("no SHA256SUMS entry for {}", name)));
  }
  if (actual != *expected) {
    return error::fail(verification_failed(
        fmt::format("sha256 mismatch for {}: expected {}, got {}", name, *expected, actual)));
  }
  return {};
}

std::string trusted_root_text() {
#ifdef QUARNEL_SIGSTORE_TEST_ROOT
  // An unset or empty variable falls through to the embedded root.
  if (const char* file = std::getenv("QUARNEL_TEST_SIGSTORE_ROOT"); file && *file) {
    std::string text;
    if (util::read_file_bytes(file, text)) return {};
    return text;
  }
#endif
  return std::string(embedded_trusted_root());
}

std::string release_identity(std::string_view latest) {
  return fmt::format("https://github.com/{}/.github/workflows/release.yml@refs/tags/v{}",
                     build::kUpstreamRepository, latest);
}

Result<void> verify_cosign_bundle(std::string_view bytes, const std::filesystem::path& bundle_path,
                                  std::string_view latest, std::string_view root_json,
                                  std::int64_t now) {
  return verify_cosign_bundle_digest(sha256_hex(bytes), bundle_path, latest, root_json, now);
}

Result<void> verify_cosign_bundle_digest(std::string_view digest_hex,
                                         const std::filesystem::path& bundle_path,
                                         std::string_view latest, std::string_view root_json,
                                         std::int64_t now) {
  // The root is read before the bundle file is touched, so an unreadable root is reported even
  // when the bundle is missing too.
  auto root = sigstore::read_trusted_root(root_json);
  if (!root) return error::fail(verification_failed("trust root: " + root.error()));
  std::string text;
  if (const auto ec = util::read_file_bytes(bundle_path, text)) {
    return error::fail(error::io_error(bundle_path.string(), ec));
  }
  auto bundle = sigstore::read_bundle(text);
  if (!bundle) return error::fail(verification_failed("parse bundle: " + bundle.error()));
  // The identity includes the tag: for "0.29.0" it ends in "refs/tags/v0.29.0", so a bundle made
  // for another release does not satisfy the policy.
  const sigstore::Policy policy{.identity = release_identity(latest),
                                .issuer = build::kReleaseOidcIssuer,
                                .future_tolerance_s = 60};
  auto outcome = sigstore::verify(util::from_hex(digest_hex).value_or(""), *bundle, policy, *root,
                                  now);
  if (!outcome) return error::fail(verification_failed("cosign verify: " + outcome.error()));
  // Verification can fail in two ways: with an error that carries its reason, or with an outcome
  // whose success flag is false. Both have to be tested before success is returned.
  if (!outcome->success) {
    return error::fail(verification_failed("cosign rejected: verification did not succeed"));
  }
  return {};
}

}  // namespace quarnel::update

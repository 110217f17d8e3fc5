/*
 * Writes a server's eula.txt, checks a proposed server name against the existing records, and
 * settles two smaller questions about version list failures and file names. The functions keep no
 * state between calls; the name check works on the records its caller passes in.
 */
#include "servers/records/server_names.hpp"

#include <system_error>

#include "diag/diag.hpp"
#include "servers/records/server_file.hpp"
#include "util/record_writer.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers::records {

Result<void> eula_file_text(const std::filesystem::path& file, bool accepted) {
  const auto parent = file.parent_path();
  std::error_code ec;
  // A bare file name has an empty parent, and then there is no folder to make.
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return error::fail(error::io_error(parent.string(), ec));
  }
  const std::string text = "#By changing the setting below to TRUE you agree to the Minecraft EULA (" +
                           std::string(kEulaUrl) + ")\neula=" + (accepted ? "true" : "false") +
                           "\n";
  // eula.txt sits in runtime/, server.json one folder up: the server's lock is keyed by that.
  auto guard = lock_server_files(parent.parent_path());
  // `guard` lives until the function returns, so the replacement happens under the lock.
  if ((ec = util::replace_file(file, text))) return error::fail(error::io_error(file.string(), ec));
  return {};
}

namespace {

Error invalid(std::string reason) {
  return error::variants::ServerNameInvalid{.reason = std::move(reason)};
}

// Trims as well as lowers, because names from other records arrive as stored: " Good " and "GOOD"
// share a key.
std::string name_key(std::string_view name) {
  return util::unicode_lower(util::trim_white_space(name));
}

}  // namespace

Result<std::string> validate_server_name(std::string_view name,
                                         std::span<const ServerFile> servers,
                                         std::optional<std::string_view> excluded_id) {
  const std::string_view trimmed = util::trim_white_space(name);
  if (trimmed.empty()) return error::fail(invalid("empty"));
  // Must come before the loop: an invalid sequence can have length 0, and `at` would then stop
  // moving.
  if (!util::valid_utf8(trimmed)) return error::fail(invalid("control characters"));
  std::size_t chars = 0;
  for (std::size_t at = 0; at < trimmed.size(); ++chars) {
    const std::size_t len = util::utf8_sequence_length(trimmed, at);
    const std::uint32_t cp = util::utf8_code_point(trimmed, at, len);
    // Refuses U+0000 to U+001F and U+007F to U+009F, so a tab inside the name fails while U+00A0
    // passes this test.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return error::fail(invalid("control characters"));
    at += len;
  }
  // Counts code points, not bytes: 64 two-byte letters take 128 bytes and still fit.
  if (chars > 64) return error::fail(invalid("too long"));
  const std::string key = name_key(trimmed);
  for (const ServerFile& other : servers) {
    // Otherwise a rename that changes just the case would collide with the server's own record.
    if (excluded_id && other.id == *excluded_id) continue;
    if (name_key(other.name) == key) return error::fail(invalid("duplicate"));
  }
  return std::string(trimmed);
}

Error mc_version_list_failure(Error failure) {
  const auto* network = failure.get<error::variants::Network>();
  if (!network) return failure;
  diag::write("versions: could not load Mojang's version list from " + network->url + ": " +
              network->details);
  return error::variants::McVersionUnchecked{};
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // NUL needs its own search, because the literal "/\\:" is read as a C string and ends at its
  // terminator.
  return name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == name.npos;
}

}  // namespace quarnel::servers::records

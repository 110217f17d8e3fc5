/*
 * Turns names found inside an installer jar into places on disk, and writes out the parts of the
 * jar an install needs. A processor argument goes through a replacement loop that asks the run's
 * own paths first and then the profile's data table, whose values may in turn name a library
 * coordinate, a quoted literal or a jar entry to unpack. Coordinates and maven/ entries pass one
 * shared containment check before they are used as library paths. No state is kept between calls:
 * the installer comes in as bytes, and each function that reads it opens it again.
 */
#include "forge/installer_files.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "forge/installer.hpp"
#include "util/file_read.hpp"
#include "util/safe_id.hpp"
#include "verify/memory_zip.hpp"
#include "versions/acquire.hpp"
#include "versions/paths.hpp"

namespace quarnel::forge {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnknown = "<unknown>";
// A data value that brings back its own placeholder would otherwise be replaced for ever.
constexpr int kMaxReplacements = 64;

// For the helpers that are not given mc and fv; the legacy functions have both and call
// installer_corrupted directly.
Error anonymous(std::string details) { return installer_corrupted(kUnknown, kUnknown, details); }

// A relative name from an installer: no backslash, not rooted, no drive, only plain components.
std::optional<fs::path> contained(std::string_view rel) {
  // The empty test comes first because front() needs a character. A backslash is refused on every
  // platform since Windows takes it as a separator, and the colon test catches drive forms such as
  // "C:x", which could replace the root when joined to it.
  if (rel.empty() || rel.find('\\') != std::string_view::npos || rel.front() == '/' ||
      (rel.size() >= 2 && rel[1] == ':'))
    return std::nullopt;
  return versions::sanitize_relative(rel);
}

}  // namespace

Result<void> write_replacing(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // A folder that already exists is no error, so repeated installs pass.
  if (ec)
    return error::fail(
        error::variants::Io{.path = target.parent_path().string(), .details = ec.message()});
  return versions::write_version_json(target, bytes);
}

// Fails in two separate ways: the text is no coordinate, or its path is one that contained
// refuses. The join uses the checked path, not the raw one.
Result<fs::path> library_path(const fs::path& libraries_root, std::string_view coordinate) {
  auto rel = verify::maven_artifact_path(coordinate);
  if (!rel) return error::fail(anonymous(fmt::format("malformed coord: {}", coordinate)));
  auto inside = contained(*rel);
  if (!inside)
    return error::fail(anonymous(
        fmt::format("coordinate {} escapes the libraries folder ({})", coordinate, *rel)));
  return libraries_root / *inside;
}

Result<std::string> bracket_coordinate_path(std::string_view text, const fs::path& libraries_root) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']')
    return error::fail(anonymous(fmt::format("not a bracket coord: {}", text)));
  // Drops one bracket at each end: "[a:b:1]" has 7 characters, so 5 are kept from index 1, giving
  // "a:b:1". The size test above keeps the subtraction from wrapping.
  auto rel = verify::maven_artifact_path(text.substr(1, text.size() - 2));
  if (!rel) return error::fail(anonymous(fmt::format("malformed coord: {}", text)));
  auto inside = contained(*rel);
  if (!inside)
    return error::fail(
        anonymous(fmt::format("coordinate {} escapes the libraries folder ({})", text, *rel)));
  return (libraries_root / *inside).string();
}

// Names match exactly, case included. An empty optional means "not built in" and sends
// resolve_processor_argument on to the data table, so a data entry called SIDE or ROOT is not
// consulted there.
std::optional<std::string> builtin_placeholder(std::string_view name, const ProcessorEnv& env) {
  if (name == "SIDE") return std::string("client");
  if (name == "MINECRAFT_JAR") return env.client_jar.string();
  if (name == "INSTALLER") return env.installer_jar.string();
  if (name == "ROOT") return env.work_dir.string();
  return std::nullopt;
}

Result<std::string> extract_installer_entry(const std::string& name, std::string_view installer,
                                            const fs::path& work_dir) {
  auto zip = verify::MemoryZip::open(installer);
  if (!zip) return error::fail(anonymous("zip open: " + zip.error()));
  auto bytes = zip->read(name);
  if (!bytes) return error::fail(anonymous(fmt::format("read {}: {}", name, bytes.error())));
  // The archive was readable but holds no such entry, which is a different case from the read
  // error above.
  if (!*bytes) return error::fail(anonymous("installer missing entry: " + name));
  std::string_view trimmed = name;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // Keeps what follows the last slash: "data/client.lzma" becomes "client.lzma". A name without a
  // slash is used whole.
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view file =
      slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // Checked before the join, because this is the only piece of the installer's name that becomes
  // part of the target path.
  if (!util::is_safe_folder_name(file))
    return error::fail(anonymous("installer entry has no file name: " + name));
  const fs::path target = work_dir / std::string(file);
  std::error_code ec;
  fs::create_directories(work_dir, ec);
  if (auto written = versions::write_version_json(target, **bytes); !written)
    return error::fail(std::move(written.error()));
  return target.string();
}

Result<std::string> resolve_data_value(const std::string& name,
                                       const std::map<std::string, verify::DataEntry>& data,
                                       const ProcessorEnv& env, std::string_view installer) {
  auto it = data.find(name);
  if (it == data.end())
    return error::fail(anonymous(fmt::format("data missing placeholder `{}`", name)));
  const std::string& v = it->second.client;
  // The tests below call front() and back(), which need at least one character.
  if (v.empty()) return std::string();
  if (v.front() == '[' && v.back() == ']') return bracket_coordinate_path(v, env.libraries_root);
  // A quoted literal loses its quotes. A lone quote mark is both first and last character, so the
  // size test keeps it out and it is returned as it stands.
  if (v.front() == '\'' && v.size() >= 2 && v.back() == '\'') return v.substr(1, v.size() - 2);
  // A leading slash names an installer entry, unpacked at this moment: "/data/a.bin" writes a.bin
  // into the work folder and yields that path.
  if (v.front() == '/') return extract_installer_entry(v.substr(1), installer, env.work_dir);
  // The value may still hold placeholders; the loop in resolve_processor_argument picks them up on
  // its next round.
  return v;
}

Result<std::string> resolve_processor_argument(const std::string& argument,
                                               const std::map<std::string, verify::DataEntry>& data,
                                               const ProcessorEnv& env,
                                               std::string_view installer) {
  std::string text = argument;
  // Each round replaces the leftmost placeholder and searches again from the start, so braces
  // brought in by a value are resolved too. 64 replacements are allowed; when a 65th is needed the
  // argument is refused, which ends a cycle such as A giving "{A}".
  for (int round = 0;; ++round) {
    const std::size_t open = text.find('{');
    if (open == std::string::npos) break;
    const std::size_t close = text.find('}', open + 1);
    // A brace that is not closed stays in the text as it is and is no error.
    if (close == std::string::npos) break;
    if (round == kMaxReplacements)
      return error::fail(anonymous(fmt::format("placeholders in {} never resolve", argument)));
    const std::string name = text.substr(open + 1, close - open - 1);
    std::string value;
    if (auto builtin = builtin_placeholder(name, env)) {
      value = std::move(*builtin);
    } else {
      auto resolved = resolve_data_value(name, data, env, installer);
      if (!resolved) return resolved;
      value = std::move(*resolved);
    }
    // For "{ROOT}/x", open is 0 and close is 5: the name is the 4 characters between them, and 6
    // characters are replaced, braces included.
    text.replace(open, close - open + 1, value);
  }
  // Comes after the loop so that a coordinate built from placeholders, such as "[{X}]", is
  // complete before it becomes a path.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    return bracket_coordinate_path(text, env.libraries_root);
  return text;
}

Result<void> extract_maven_tree(std::string_view installer, const fs::path& libraries_root) {
  auto zip = verify::MemoryZip::open(installer);
  if (!zip) return error::fail(anonymous("maven-tree zip open: " + zip.error()));
  // Holds the unpacked tree in memory until the last entry has passed its checks, so memory use
  // grows with the size of maven/.
  std::vector<std::pair<fs::path, std::string>> files;
  const std::uint64_t count = zip->count();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto name = zip->name_at(i);
    if (!name)
      return error::fail(anonymous(fmt::format("maven-tree zip index {}: {}", i, name.error())));
    if (!name->starts_with("maven/") || name->ends_with('/')) continue;
    // Six is the length of "maven/": "maven/a/b.jar" becomes "a/b.jar" below the libraries folder.
    auto rel = contained(std::string_view(*name).substr(6));
    if (!rel)
      return error::fail(anonymous("unsafe maven entry path (escapes libraries root): " + *name));
    // Read by index, so these are the bytes of the very entry whose name was just checked, even
    // when a name occurs twice.
    auto bytes = zip->read_at(i);
    if (!bytes)
      return error::fail(anonymous(fmt::format("read maven entry {}: {}", *name, bytes.error())));
    files.emplace_back(libraries_root / *rel, std::move(*bytes));
  }
  for (const auto& [target, bytes] : files) {
    // A file that already holds exactly these bytes (a reinstall) is left as it is.
    std::string present;
    if (!util::read_file_bytes(target, present, bytes.size(), false) && present == bytes) continue;
    // A failure stops here and leaves the files already written; a second run finds those equal
    // and skips them.
    if (auto written = write_replacing(target, bytes); !written) return written;
  }
  return {};
}

Result<versions::VersionDetails> legacy_version_info(const util::Json& profile,
                                                     const std::string& mc, const std::string& fv) {
  if (!profile.is_object() || !profile.contains("versionInfo"))
    return error::fail(installer_corrupted(mc, fv, "missing top-level versionInfo"));
  std::string text;
  try {
    // The record goes back to text because parse_version_details takes a string. An exception from
    // the dump becomes an ordinary error result.
    text = util::dump_compact(profile.at("versionInfo"));
  } catch (const std::exception& e) {
    return error::fail(
        installer_corrupted(mc, fv, fmt::format("serialise versionInfo: {}", e.what())));
  }
  auto record = versions::parse_version_details(text);
  if (!record)
    return error::fail(installer_corrupted(mc, fv, "parse versionInfo: " + record.error()));
  return std::move(*record);
}

Result<std::string> legacy_universal_jar(const util::Json& profile, std::string_view installer,
                                         const std::string& mc, const std::string& fv) {
  // Points into profile, so nothing is copied yet. It stays null when install is no object or
  // filePath no string, and both cases end in the same error.
  const util::Json* file_path = nullptr;
  if (auto install = profile.find("install"); install != profile.end() && install->is_object())
    if (auto fp = install->find("filePath"); fp != install->end() && fp->is_string())
      file_path = &*fp;
  if (!file_path) return error::fail(installer_corrupted(mc, fv, "missing install.filePath"));
  const std::string entry = file_path->get<std::string>();
  auto zip = verify::MemoryZip::open(installer);
  if (!zip) return error::fail(installer_corrupted(mc, fv, "zip open: " + zip.error()));
  auto bytes = zip->read(entry);
  if (!bytes)
    return error::fail(installer_corrupted(mc, fv, "universal jar read: " + bytes.error()));
  if (!*bytes)
    return error::fail(
        installer_corrupted(mc, fv, fmt::format("universal jar entry {} not found", entry)));
  return std::move(**bytes);
}

Result<std::string> legacy_install_path(const std::string& coordinate, const std::string& mc,
                                        const std::string& fv) {
  auto rel = verify::maven_artifact_path(coordinate);
  if (!rel)
    return error::fail(installer_corrupted(
        mc, fv, fmt::format("install.path is not a maven coordinate: {}", coordinate)));
  auto inside = contained(*rel);
  if (!inside)
    return error::fail(installer_corrupted(
        mc, fv,
        fmt::format("install.path escapes the libraries root (resolves to {}): {}", *rel,
                    coordinate)));
  // Relative to the libraries root and written with forward slashes on every platform; unlike
  // library_path, the root is not joined.
  return inside->generic_string();
}

}  // namespace quarnel::forge

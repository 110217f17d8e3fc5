/*
 * Turns a Quilt server profile into the jar that starts the server. The parsed JSON is checked and
 * reduced to a launcher class and a list of libraries, which are rendered as manifest text and
 * then packed into a zip. The strict character checks matter because both the class name and the
 * library paths end up in that manifest, where a space or a line break would change its meaning.
 */
#include "servers/creation/quilt.hpp"

#include <set>

#include "util/zip_writer.hpp"
#include "versions/libraries.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;

namespace {

Error refused(std::string_view mc_version, std::string reason) {
  return error::variants::ServerJarUnavailable{
      .loader = "quilt", .mc_version = std::string(mc_version), .reason = std::move(reason)};
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Takes dot-separated pieces that each start with a letter, "_" or "$". "org.a.Main" passes;
// "a..b", "a." and "1a" fail, the second because a trailing dot leaves an empty last piece.
bool valid_class_name(std::string_view name) {
  if (name.empty()) return false;
  while (true) {
    const auto dot = name.find('.');
    const std::string_view piece = name.substr(0, dot);
    if (piece.empty()) return false;
    const char first = piece.front();
    if (!ascii_letter(first) && first != '_' && first != '$') return false;
    for (const char c : piece) {
      if (!ascii_letter(c) && !ascii_digit(c) && c != '_' && c != '$') return false;
    }
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

// Profile libraries are judged for the host the server runs on.
constexpr std::string_view kOs = "linux";
constexpr std::string_view kArch = "x64";

}  // namespace

bool usable_library_path(std::string_view path) {
  while (true) {
    const auto slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    // An empty piece also rules out a leading slash, so absolute paths fail here: "/a.jar" starts
    // with one. "org/x/a-1.0.jar" passes.
    if (piece.empty() || piece == "." || piece == "..") return false;
    for (const char c : piece) {
      if (!ascii_letter(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.' && c != '_') {
        return false;
      }
    }
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

Result<ServerProfile> read_server_profile(const util::Json& value, std::string_view mc_version) {
  RawServerProfile raw;
  // The codec returns an error text on failure and nothing on success, so a set value is the bad
  // case.
  if (auto failed = ipc::Codec<RawServerProfile>::read(value, raw)) {
    return error::fail(refused(mc_version, "server profile is not valid: " + *failed));
  }
  // A missing class becomes an empty string, which the name check refuses with the same error as a
  // malformed one.
  const std::string launcher = raw.launcher_main_class.value_or("");
  if (!valid_class_name(launcher)) {
    return error::fail(
        refused(mc_version, "server profile names no valid launcher class: " + launcher));
  }
  ServerProfile profile{.launcher_class = launcher, .libraries = {}};
  std::set<std::string> taken;
  for (const auto& library : raw.libraries) {
    // Comes before the download check, so a library meant only for another system cannot get the
    // profile refused.
    if (!versions::library_rules_allow(library, kOs, kArch)) continue;
    const auto files = versions::library_downloads(library, kOs, kArch);
    // A library must state its own source. A bare name is refused whatever library_downloads
    // derives from it.
    const bool has_source = (library.url && !library.url->empty()) || library.downloads;
    if (!has_source || files.empty()) {
      return error::fail(
          refused(mc_version, "server profile library " + library.name + " has no download"));
    }
    for (const auto& file : files) {
      if (file.url.empty() || !usable_library_path(file.path)) {
        return error::fail(
            refused(mc_version, "server profile has an unusable library path: " + file.path));
      }
      // The first file with a given path wins, so it is downloaded once and appears once in the
      // class path.
      if (!taken.insert(file.path).second) continue;
      profile.libraries.push_back({file.path, file.url, file.sha1});
    }
  }
  // Also reached when libraries were listed but their rules excluded every one.
  if (profile.libraries.empty()) {
    return error::fail(refused(mc_version, "server profile lists no libraries"));
  }
  return profile;
}

void write_manifest_header(std::string& out, std::string_view name, std::string_view value) {
  const std::string line = std::string(name) + ": " + std::string(value);
  std::string_view rest = line;
  std::size_t limit = 72;
  bool first = true;
  while (first || !rest.empty()) {
    std::size_t take = std::min(limit, rest.size());
    // A character is never split: its continuation bytes go with it to the next line.
    while (take > 0 && take < rest.size() &&
           (static_cast<unsigned char>(rest[take]) & 0xC0) == 0x80) {
      // `rest[take]` would open the next line. While it is a continuation byte the cut moves back,
      // at most three bytes in valid UTF-8.
      --take;
    }
    if (!first) out += ' ';
    out.append(rest.substr(0, take));
    out += "\r\n";
    rest.remove_prefix(take);
    first = false;
    // Later lines start with a space that counts towards the 72 bytes, leaving 71. An ASCII line
    // of 150 bytes is cut into 72, 71 and 7.
    limit = 71;
  }
}

std::string quilt_launcher_manifest(const ServerProfile& profile) {
  std::string class_path;
  for (const auto& library : profile.libraries) {
    if (!class_path.empty()) class_path += ' ';
    // Entries are resolved relative to the jar's own location, so the libraries folder must lie
    // beside it. Java searches them in this order.
    class_path += "libraries/" + library.path;
  }
  std::string out;
  write_manifest_header(out, "Manifest-Version", "1.0");
  write_manifest_header(out, "Main-Class", profile.launcher_class);
  write_manifest_header(out, "Class-Path", class_path);
  // The blank line ends the manifest's main section.
  out += "\r\n";
  return out;
}

Result<void> write_quilt_launch_jar(const ServerProfile& profile, const fs::path& destination) {
  const std::string manifest = quilt_launcher_manifest(profile);
  fs::path part = destination;
  part += ".part";
  const auto zip_error = [&](const std::string& text) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return error::fail(error::io_failure("quilt-server-launch.jar", "zip: " + text));
  };
  {
    // The writer lives in its own block so that it is destroyed before the rename, which Windows
    // can refuse for an open file.
    auto zip = util::ZipWriter::create(part, false);
    if (!zip) return zip_error(zip.error());
    if (auto added = zip->add_bytes("META-INF/MANIFEST.MF", manifest, true); !added) {
      return zip_error(added.error());
    }
    if (auto done = zip->finish(); !done) return zip_error(done.error().text);
  }
  std::error_code ec;
  // The ".part" file is a sibling, so this stays on one file system, and a failed write never
  // leaves a partial jar under the final name.
  fs::rename(part, destination, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return error::fail(error::io_error(destination.string(), ec));
  }
  return {};
}

}  // namespace quarnel::servers

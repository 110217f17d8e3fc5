/*
 * Reads jar files from disk under a size cap and answers questions from their descriptors. Every
 * disk read goes through read_jar_file, which rejects whatever is not a regular file, and the
 * callers pass the bytes on to the descriptor readers. The Connector check goes from cheap to
 * costly: names first, then the file, then the mod ids inside it.
 */
#include "mods/local/probes.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "mods/local/descriptors.hpp"
#include "mods/local/jar_zip.hpp"
#include "util/ascii.hpp"
#include "util/file_read.hpp"
#include "util/json.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::local {

namespace fs = std::filesystem;

tl::expected<std::string, std::error_code> read_jar_file(const fs::path& path, bool follow_links) {
  // Looked at before it is opened: opening a device can already do something.
  struct stat before {};
  // With follow_links false, lstat describes the link itself, which is not a regular file, so a
  // link ends as invalid_argument below.
  if ((follow_links ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before)) != 0) return tl::unexpected(std::error_code(errno, std::generic_category()));
  if (S_ISDIR(before.st_mode)) return tl::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(before.st_mode)) return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
  // The read itself judges the opened file again, so one swapped in meanwhile cannot slip past.
  std::string bytes;
  if (auto ec = util::read_file_bytes(path, bytes, kJarFileCap, follow_links)) return tl::unexpected(ec);
  return bytes;
}

Result<std::string> read_picked_file(const std::string& path) {
  auto bytes = read_jar_file(path);
  if (!bytes) return error::fail(error::picked_file_error(path, bytes.error()));
  if (bytes->empty())
    return error::fail(error::variants::PickedFileUnusable{
        .path = path, .problem = error::PickedFileProblem::NotAnArchive, .details = "the file is empty"});
  return std::move(*bytes);
}

tl::expected<std::string, std::error_code> jar_on_disk(const fs::path& folder, std::string_view name) {
  // A row's name joins the mods folder only as one plain segment.
  if (!util::is_safe_folder_name(name)) return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
  // A link in the mods folder is not followed: it could lead the scan anywhere.
  auto first = read_jar_file(folder / std::string(name), false);
  // Any failure, not just a missing file, leads to the .disabled name, and the caller then sees
  // only the second read's error.
  if (first) return first;
  return read_jar_file(folder / (std::string(name) + ".disabled"), false);
}

JarEnvironment read_environment(std::string_view jar) {
  auto zip = JarZip::open(jar);
  if (!zip) return JarEnvironment::Undeclared;
  for (const char* name : {"fabric.mod.json", "quilt.mod.json"}) {
    auto text = zip->read(name);
    if (!text) continue;
    auto doc = util::Json::parse(lossy_utf8(*text), nullptr, false);
    // A descriptor that does not parse is passed over, so a broken fabric.mod.json still lets
    // quilt.mod.json answer. The first one that parses settles the result, even if it is not an
    // object.
    if (doc.is_discarded()) continue;
    std::optional<std::string> side;
    if (doc.is_object()) {
      // A top-level string wins. Otherwise the nested Quilt place is tried:
      // {"quilt_loader":{"metadata":{"environment":"client"}}} gives Client.
      if (auto it = doc.find("environment"); it != doc.end() && it->is_string()) {
        side = it->get<std::string>();
      } else if (auto l = doc.find("quilt_loader"); l != doc.end() && l->is_object()) {
        if (auto md = l->find("metadata"); md != l->end() && md->is_object()) {
          if (auto env = md->find("environment"); env != md->end() && env->is_string())
            side = env->get<std::string>();
        }
      }
    }
    // An empty optional equals neither text, so a descriptor with no side, or with another value
    // such as "*", counts as Both.
    if (side == "client") return JarEnvironment::Client;
    if (side == "server") return JarEnvironment::Server;
    return JarEnvironment::Both;
  }
  return JarEnvironment::Undeclared;
}

std::vector<std::pair<std::string, JarEnvironment>> list_jar_sides(const fs::path& folder) {
  std::vector<std::pair<std::string, JarEnvironment>> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened gives an empty list, and an error midway ends the walk with the
  // rows gathered so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string low = util::ascii_lower(name);
    // Only the comparison ignores case: "A.JAR" is listed under that spelling, while
    // "a.jar.disabled" is left out.
    if (low.size() <= 3 || !low.ends_with(".jar")) continue;
    auto bytes = read_jar_file(it->path());
    out.emplace_back(name, bytes ? read_environment(*bytes) : JarEnvironment::Undeclared);
  }
  return out;
}

bool mentions_connector(std::string_view first, std::string_view second) {
  for (const auto& text : {util::ascii_lower(first), util::ascii_lower(second)}) {
    if (text.find("connector") != std::string::npos || text.find("sinytra") != std::string::npos)
      return true;
  }
  return false;
}

bool jar_is_connector(std::string_view jar) {
  auto is = [](const std::vector<ProvidedMod>& mods) {
    for (const auto& m : mods)
      if (util::ascii_iequals(m.mod_id, "connector")) return true;
    return false;
  };
  // Without a readable descriptor, or without a match in it, the mods provided by nested jars are
  // asked. Ids must match whole, apart from ASCII case.
  if (auto deps = read_jar_descriptor(jar); deps && is(deps->provided)) return true;
  return is(read_jar_in_jar_provided(jar));
}

bool connector_installed(std::span<const InstalledMod> rows, const fs::path& mods_folder) {
  for (const auto& row : rows) {
    // The name test only spares reading unrelated jars. "disconnector.jar" passes it too, so the
    // ids inside the jar decide.
    if (!row.enabled || !mentions_connector(row.filename, row.name)) continue;
    auto bytes = jar_on_disk(mods_folder, row.filename);
    if (bytes && jar_is_connector(*bytes)) return true;
  }
  return false;
}

}  // namespace quarnel::mods::local

/*
 * Recognises a modpack unpacked at a folder root, reads its index into a plain description of the
 * server, and lays its override folders over a runtime folder. server_pack_kind picks the format,
 * the read functions load the index as capped UTF-8 text, and the parse functions walk the JSON
 * through a RecordWalker that holds the error to be reported. Shape errors end the parse, whereas
 * Modrinth files a server cannot take are left out of the result without an error. Nothing is
 * downloaded here: the Modrinth result carries addresses and digests for the caller.
 */
#include "servers/import/import_packs.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "error/error.hpp"
#include "network/url.hpp"
#include "platform/fs_entry.hpp"
#include "platform/tree_walk.hpp"
#include "util/ascii.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using servers_runtime::ServerCore;

namespace {

Error invalid(std::string details) { return v::ServerImportInvalidArchive{.details = std::move(details)}; }

// The error code is dropped on purpose: a failed status is not of regular type, so a missing or
// unreadable path answers false. Links are followed, because status is asked and not
// symlink_status.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

// A root file whole, as UTF-8 text.
Result<std::string> read_pack_text(const fs::path& root, std::string_view name) {
  std::string bytes;
  // A pack's index lists files by the thousand in some megabytes; past this it is no index.
  constexpr std::uint64_t kPackTextCap = 64ull << 20;
  // TooLarge is the reader's own code and its text needs the cap; other codes are worded by the
  // platform.
  if (auto ec = util::read_file_bytes(root / std::string(name), bytes, kPackTextCap)) {
    const std::string why = ec == util::FileReadErrc::TooLarge ? util::file_read_text(ec, kPackTextCap)
                                                                : platform::os_error_text(ec);
    return error::fail(invalid(fmt::format("read {}: {}", name, why)));
  }
  // Checked before parsing, so a wrong encoding is reported as such and not as a JSON syntax
  // error.
  if (!util::valid_utf8(bytes)) {
    return error::fail(invalid(fmt::format("read {}: stream did not contain valid UTF-8", name)));
  }
  return bytes;
}

using util::Json;
using util::RecordWalker;

// Null means the walker already holds the error, from the lookup or from the type check here, so
// the caller can go straight to its failed() helper.
const Json* array_member(RecordWalker& w, const Json& object, const char* key, std::string_view record) {
  const Json* m = w.member(object, key, record);
  if (!m) return nullptr;
  if (!m->is_array()) {
    w.fail("invalid type for `" + std::string(key) + "`: expected a sequence", *m, false);
    return nullptr;
  }
  return m;
}

}  // namespace

std::optional<ServerPackKind> server_pack_kind(const fs::path& root) {
  // The order decides for a folder holding both files: it is taken as a Modrinth pack.
  if (regular_file(root / "modrinth.index.json")) return ServerPackKind::Modrinth;
  if (regular_file(root / "manifest.json")) return ServerPackKind::CurseForge;
  return std::nullopt;
}

// Splits on "/" and judges the parts without normalising: "mods/./a.jar" passes and stays spelled
// that way, "mods/../a.jar" does not. At least one part must be a real name, so "." and "./" are
// refused.
bool plain_pack_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  std::size_t start = 0;
  bool any = false;
  // The bound includes size() so that a path ending in "/" gets one last empty part: for "mods/"
  // the second round starts at 5, finds no slash and breaks.
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      // Looks at each named part and not just the start, so a drive behind a leading dot, as in
      // "./C:/x", is refused too.
      if (part.find(':') != std::string_view::npos) return false;
      any = true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return any;
}

// Works in two passes: the whole document is first checked for shape and copied into raw records,
// then the format, game and dependencies are judged and the files filtered. A malformed file entry
// therefore fails the pack even if the filter would have dropped it.
Result<MrServerPack> parse_modrinth_server_pack(std::string_view text) {
  constexpr std::string_view kName = "modrinth.index.json";
  auto doc = util::parse_record_text(text, util::RepeatedKeys::KeepLast);
  if (!doc) return error::fail(invalid(fmt::format("{}: {}", kName, doc.error())));
  RecordWalker w(*doc);
  // Dereferences the walker's error, so it may only be called after a walker call or w.fail has
  // recorded one.
  const auto failed = [&] { return error::fail(invalid(fmt::format("{}: {}", kName, *w.error()))); };
  const Json* index = w.object(doc->root(), "MrIndex");
  if (!index) return failed();
  std::uint64_t format = 0;
  std::string game, name;
  if (!w.count(*index, "formatVersion", "MrIndex", format)) return failed();
  // The count is read into 64 bits, so the 32-bit range is checked by hand: 4294967296 is a shape
  // error here, while 2 gets through and is refused below as unsupported.
  if (format > 0xFFFFFFFFull) {
    w.fail("invalid value: integer out of range for u32", index->at("formatVersion"), false);
    return failed();
  }
  if (!w.text(*index, "game", "MrIndex", game) || !w.text(*index, "name", "MrIndex", name)) return failed();
  const Json* files = array_member(w, *index, "files", "MrIndex");
  if (!files) return failed();
  const Json* deps_node = w.member(*index, "dependencies", "MrIndex");
  if (!deps_node || !w.map(*deps_node, "a map")) return failed();
  // The ordered map matters: the loader choice further down walks the keys in byte order, whatever
  // their order in the file.
  std::map<std::string, std::string> deps;
  for (auto it = deps_node->begin(); it != deps_node->end(); ++it) {
    if (!it->is_string()) {
      w.fail("invalid type: expected a string", *it, false);
      return failed();
    }
    deps[it.key()] = it->get<std::string>();
  }
  struct Raw {
    std::string path, sha1;
    std::optional<std::string> server_env;
    std::vector<std::string> downloads;
  };
  std::vector<Raw> raws;
  for (const Json& f : *files) {
    const Json* file = w.object(f, "MrFile");
    if (!file) return failed();
    Raw raw;
    if (!w.text(*file, "path", "MrFile", raw.path)) return failed();
    const Json* hashes = w.member(*file, "hashes", "MrFile");
    if (!hashes || !w.object(*hashes, "MrHashes") || !w.text(*hashes, "sha1", "MrHashes", raw.sha1)) return failed();
    // A missing or null env, or one without "server", leaves server_env empty, and the file then
    // counts as wanted on the server.
    if (auto env = file->find("env"); env != file->end() && !env->is_null()) {
      if (!w.object(*env, "MrEnv")) return failed();
      if (env->contains("server")) {
        std::string server;
        if (!w.text(*env, "server", "MrEnv", server)) return failed();
        raw.server_env = server;
      }
    }
    const Json* downloads = array_member(w, *file, "downloads", "MrFile");
    if (!downloads) return failed();
    for (const Json& d : *downloads) {
      if (!d.is_string()) {
        w.fail("invalid type: expected a string", d, false);
        return failed();
      }
      raw.downloads.push_back(d.get<std::string>());
    }
    raws.push_back(std::move(raw));
  }
  if (format != 1 || game != "minecraft") {
    return error::fail(invalid(fmt::format("unsupported modrinth pack (formatVersion={}, game={})", format, game)));
  }
  MrServerPack pack;
  pack.name = std::move(name);
  const auto mc = deps.find("minecraft");
  if (mc == deps.end()) return error::fail(invalid("modrinth pack missing minecraft dependency"));
  pack.mc_version = mc->second;
  // The first loader key in byte order wins: fabric-loader, forge, neoforge, quilt-loader. A pack
  // naming both quilt-loader and fabric-loader becomes Fabric; one naming none of them stays
  // Vanilla without a loader version.
  for (const auto& [key, value] : deps) {
    std::optional<ServerCore> core;
    if (key == "fabric-loader") core = ServerCore::Fabric;
    else if (key == "forge") core = ServerCore::Forge;
    else if (key == "neoforge") core = ServerCore::NeoForge;
    else if (key == "quilt-loader") core = ServerCore::Quilt;
    if (!core) continue;
    pack.loader = *core;
    pack.loader_version = value;
    break;
  }
  for (auto& raw : raws) {
    // Only "unsupported" drops a file; "optional" and "required" both keep it.
    if (raw.server_env && *raw.server_env == "unsupported") continue;
    if (!plain_pack_path(raw.path) || raw.downloads.empty()) continue;
    // Only the first download address is considered; a later one on the right host does not bring
    // the file back.
    auto url = network::read_url(raw.downloads.front());
    // The whole host is compared after lower-casing, so "CDN.Modrinth.com" matches and
    // "x.cdn.modrinth.com" does not.
    if (!url || !url->host || util::ascii_lower(*url->host) != kModrinthCdnHost) continue;
    // The digest is only lower-cased; its length and digits are not checked here, so whoever
    // downloads the file must do that.
    pack.files.push_back({.path = std::move(raw.path),
                          .sha1 = util::ascii_lower(raw.sha1),
                          .url = std::move(raw.downloads.front())});
  }
  return pack;
}

Result<MrServerPack> read_modrinth_server_pack(const fs::path& root) {
  auto text = read_pack_text(root, "modrinth.index.json");
  if (!text) return error::fail(std::move(text.error()));
  return parse_modrinth_server_pack(*text);
}

// Splits at the first dash, so later dashes stay in the version: "NeoForge-21.1.1-beta-x" gives
// NeoForge and "21.1.1-beta-x". Without a dash the whole id is the name.
std::pair<ServerCore, std::optional<std::string>> parse_cf_loader_id(std::string_view id) {
  const std::size_t dash = id.find('-');
  const std::string name = util::ascii_lower(id.substr(0, dash));
  std::optional<std::string> version;
  // A dash at the very end gives no version rather than an empty one, as for "forge-".
  if (dash != std::string_view::npos && dash + 1 < id.size()) version = std::string(id.substr(dash + 1));
  ServerCore core = ServerCore::Vanilla;
  if (name == "forge") core = ServerCore::Forge;
  else if (name == "neoforge") core = ServerCore::NeoForge;
  else if (name == "fabric") core = ServerCore::Fabric;
  else if (name == "quilt") core = ServerCore::Quilt;
  return {core, std::move(version)};
}

Result<CfServerPack> parse_curseforge_server_pack(std::string_view text, const fs::path& root) {
  constexpr std::string_view kName = "manifest.json";
  auto doc = util::parse_record_text(text, util::RepeatedKeys::KeepLast);
  if (!doc) return error::fail(invalid(fmt::format("{}: {}", kName, doc.error())));
  RecordWalker w(*doc);
  const auto failed = [&] { return error::fail(invalid(fmt::format("{}: {}", kName, *w.error()))); };
  const Json* manifest = w.object(doc->root(), "CfManifest");
  if (!manifest) return failed();
  const Json* mc = w.member(*manifest, "minecraft", "CfManifest");
  if (!mc || !w.object(*mc, "CfMc")) return failed();
  CfServerPack pack;
  if (!w.text(*mc, "version", "CfMc", pack.mc_version)) return failed();
  const Json* loaders = array_member(w, *mc, "modLoaders", "CfMc");
  if (!loaders) return failed();
  std::vector<std::pair<std::string, bool>> ids;
  for (const Json& l : *loaders) {
    const Json* loader = w.object(l, "CfLoader");
    if (!loader) return failed();
    std::string id;
    if (!w.text(*loader, "id", "CfLoader", id)) return failed();
    bool primary = false;
    if (auto p = loader->find("primary"); p != loader->end()) {
      if (!p->is_boolean()) {
        w.fail("invalid type for `primary`: expected a boolean", *p, false);
        return failed();
      }
      primary = p->get<bool>();
    }
    ids.emplace_back(std::move(id), primary);
  }
  if (!w.text(*manifest, "name", "CfManifest", pack.name)) return failed();
  // An absent "files" counts as an empty list, which makes the pack self-contained below.
  bool files_empty = true;
  if (manifest->contains("files")) {
    const Json* files = array_member(w, *manifest, "files", "CfManifest");
    if (!files) return failed();
    files_empty = files->empty();
  }
  if (!ids.empty()) {
    // The first loader marked primary is taken, else the first listed. With no loaders at all the
    // pack keeps its Vanilla default.
    auto chosen = std::find_if(ids.begin(), ids.end(), [](const auto& p) { return p.second; });
    if (chosen == ids.end()) chosen = ids.begin();
    std::tie(pack.loader, pack.loader_version) = parse_cf_loader_id(chosen->first);
  }
  bool jar = false;
  std::error_code ec;
  // A missing "mods" folder sets ec, which skips the loop and leaves jar false; a failure while
  // stepping ends the search the same way. Neither fails the parse.
  fs::directory_iterator it(root / "mods", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (util::valid_utf8(name) && util::ascii_lower(name).ends_with(".jar")) {
      jar = true;
      break;
    }
  }
  // With listed files and no jar in "mods" this is false, and the commit can then refuse the pack
  // with kCurseForgeNotSelfContained.
  pack.self_contained = jar || files_empty;
  return pack;
}

Result<CfServerPack> read_curseforge_server_pack(const fs::path& root) {
  auto text = read_pack_text(root, "manifest.json");
  if (!text) return error::fail(std::move(text.error()));
  return parse_curseforge_server_pack(*text, root);
}

// Stops with an error naming the path that failed; what was already copied is not undone here, so
// the caller has to discard a half-merged `dst`.
Result<void> merge_dir_into(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return error::fail(error::io_error(dst.string(), ec));
  const auto visit = [](const platform::TreeEntry& entry) -> Result<platform::TreeStep> {
    std::error_code failed;
    switch (entry.kind) {
      // Leaves the switch for Pass, so a link is neither copied nor entered, even when it points
      // at a folder.
      case platform::TreeEntryKind::Link: break;
      case platform::TreeEntryKind::Folder:
        // The folder is made before the walk enters it, so the files inside find their parent. One
        // that exists already is no error.
        fs::create_directories(entry.to, failed);
        if (failed) return error::fail(error::io_error(entry.to.string(), failed));
        return platform::TreeStep::Enter;
      case platform::TreeEntryKind::File:
        fs::copy_file(entry.from, entry.to, fs::copy_options::overwrite_existing, failed);
        if (failed) return error::fail(error::io_error(entry.to.string(), failed));
        break;
    }
    return platform::TreeStep::Pass;
  };
  // As deep as the tree goes: the walk keeps one path per side, not one per level.
  return platform::walk_tree(
      src, dst, visit, [](const fs::path& at, const std::error_code& code) { return error::io_error(at.string(), code); },
      std::numeric_limits<std::size_t>::max());
}

Result<void> apply_server_overrides(const fs::path& root, const fs::path& runtime) {
  // The order is the precedence: files are overwritten, so a path present in both folders ends
  // with the content from "server-overrides".
  for (const char* name : {"overrides", "server-overrides"}) {
    std::error_code ec;
    // symlink_status does not follow links, so an override folder that is itself a link is passed
    // over, as is a missing one.
    if (!fs::is_directory(fs::symlink_status(root / name, ec))) continue;
    if (auto done = merge_dir_into(root / name, runtime); !done) return done;
  }
  return {};
}

}  // namespace quarnel::servers

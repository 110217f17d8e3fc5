/*
 * Turns a picked file into a ModpackSummary before anything is installed. inspect_pack_file
 * chooses the route by name: a staged summary is decoded and checked again, while other paths are
 * opened as a ZIP once and that one open archive is passed down. The archive's kind is settled
 * from its entry names, then its index goes to read_mrpack_index or to inspect_curseforge_pack. A
 * fault of the pack as a whole ends in an Error, but a file with a bad path or host becomes a row
 * in `unresolvable`, so the rest of the pack stays usable.
 */
#include "mods/modpack/import/pack_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "network/allowlist.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kIndexName = "modrinth.index.json";
constexpr std::string_view kManifestName = "manifest.json";

// "modrinth.index.json" as Modrinth writes it; keys not named here are not read.
struct MrpackHashes {
  // Not optional, so an index whose file gives just a SHA-512 fails to decode and the whole pack
  // is refused.
  std::string sha1;
  std::optional<std::string> sha512;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrpackHashes"};
  static constexpr auto kFields = std::tuple(ipc::field("sha1", &MrpackHashes::sha1),
                                             ipc::field("sha512", &MrpackHashes::sha512));
};

struct MrpackEnv {
  // Kept as free text: read_mrpack_index compares the exact words, and an absent value counts as
  // "required".
  std::optional<std::string> client;
  std::optional<std::string> server;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrpackEnv"};
  static constexpr auto kFields = std::tuple(ipc::field("client", &MrpackEnv::client),
                                             ipc::field("server", &MrpackEnv::server));
};

struct MrpackFile {
  std::string path;
  MrpackHashes hashes;
  std::optional<MrpackEnv> env;
  std::vector<std::string> downloads;
  // Becomes a double in the summary, which is exact up to 2^53 bytes.
  std::uint64_t fileSize = 0;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrpackFile"};
  static constexpr auto kFields = std::tuple(
      ipc::field("path", &MrpackFile::path), ipc::field("hashes", &MrpackFile::hashes),
      ipc::field("env", &MrpackFile::env), ipc::field("downloads", &MrpackFile::downloads),
      ipc::field("fileSize", &MrpackFile::fileSize));
};

struct MrpackIndex {
  std::uint32_t formatVersion = 0;
  std::string game;
  std::string versionId;
  std::string name;
  std::vector<MrpackFile> files;
  // The ordered map matters: the loader choice in read_mrpack_index walks it, so an unordered
  // container would make the winner arbitrary when a pack names two loaders.
  std::map<std::string, std::string> dependencies;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrpackIndex"};
  static constexpr auto kFields = std::tuple(
      ipc::field("formatVersion", &MrpackIndex::formatVersion), ipc::field("game", &MrpackIndex::game),
      ipc::field("versionId", &MrpackIndex::versionId), ipc::field("name", &MrpackIndex::name),
      ipc::field("files", &MrpackIndex::files),
      ipc::field("dependencies", &MrpackIndex::dependencies));
};

Error mrpack_invalid(std::string_view format, std::string details) {
  return v::ModpackManifestInvalid{.format = std::string(format), .details = std::move(details)};
}

// "mods/x.jar" gives "x.jar", a name without a slash comes back whole, and a path ending in a
// slash gives an empty string.
std::string pack_last_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}


// The ids in a CDN address shaped /data/<project>/versions/<version>/<file>; empty otherwise.
std::pair<std::string, std::string> cdn_ids(std::string_view url) {
  const auto parts = split_at_slashes(url);
  std::optional<std::size_t> data, versions;
  // The first match of each word counts, so a file later in the address that is itself called
  // "data" does not shift the ids.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!data && parts[i] == "data") data = i;
    if (!versions && parts[i] == "versions") versions = i;
  }
  // Both indexes read below are proved in range here: a part must stand between the two words and
  // another after "versions". In the example above 5 >= 3 + 2 and 6 < 8.
  if (!data || !versions || *versions < *data + 2 || *versions + 1 >= parts.size()) return {};
  return {std::string(parts[*data + 1]), std::string(parts[*versions + 1])};
}

struct OverrideFlags {
  bool overrides = false, client_overrides = false, saves = false;
};

// Goes by names alone and reads no entry's data. Prefixes are matched from the start of the name,
// so "config/overrides/x" sets nothing.
OverrideFlags archive_override_flags(const util::MemoryZip& zip) {
  OverrideFlags flags;
  for (const auto& entry : zip.entries()) {
    if (entry.encrypted) continue;
    const std::string_view name = entry.name;
    // "overrides/" is 10 characters and "client-overrides/" 17, so a bare folder entry does not
    // count as having overrides; something must follow the slash.
    if (name.starts_with("overrides/") && name.size() > 10) flags.overrides = true;
    if (name.starts_with("client-overrides/") && name.size() > 17) flags.client_overrides = true;
    // No length test here: the bare folder entry "overrides/saves/" is enough, and it sets
    // `overrides` as well, being 16 characters long.
    if (name.starts_with("overrides/saves/") || name.starts_with("client-overrides/saves/"))
      flags.saves = true;
  }
  return flags;
}

// The length is compared first, so an empty checksum fails for 32 and 40 alike. Digits of either
// case pass.
bool is_hex_of_length(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

// The parts are views into `text` and must not outlive it. There is one more part than there are
// slashes, so empty text gives one empty part.
std::vector<std::string_view> split_at_slashes(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = text.find('/', start);
    // With no slash left the count is npos, which takes the rest. For "a//b" the cuts are "a", ""
    // and "b"; after a trailing slash `start` equals the size, which substr accepts and answers
    // with an empty part.
    parts.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

Result<PackArchiveKind> detect_pack_kind(const util::MemoryZip& zip) {
  bool manifest = false;
  for (const auto& entry : zip.entries()) {
    if (entry.encrypted) continue;
    if (entry.name == kIndexName) return PackArchiveKind::Modrinth;
    // Only noted, not returned, because the Modrinth index may come later in the entry list and
    // has to win over it.
    if (entry.name == kManifestName) manifest = true;
  }
  if (manifest) return PackArchiveKind::Curseforge;
  return error::fail(v::ModpackFormatUnknown{});
}

// Finds the entry by name, then reads it under the cap, and turns each way of failing into the
// error a user should see. `format` is used just to label the over-cap error.
Result<std::string> read_pack_manifest(util::MemoryZip& zip, std::string_view name, std::string_view format) {
  const auto at = zip.locate(name);
  if (!at) return error::fail(v::ModpackFormatUnknown{});
  auto bytes = zip.read_index(*at, kPackIndexCap);
  if (bytes) return std::move(*bytes);
  using Kind = util::MemoryZip::ReadFailure::Kind;
  switch (bytes.error().kind) {
    case Kind::Unopened: return error::fail(v::ModpackFormatUnknown{});
    case Kind::OverCap:
      return error::fail(mrpack_invalid(format, fmt::format("{} exceeds {} bytes", name, kPackIndexCap)));
    // Leaves the switch for the ModpackInvalidArchive return below, which carries the reader's own
    // message.
    case Kind::Failed: break;
  }
  return error::fail(v::ModpackInvalidArchive{.details = std::move(bytes.error().message)});
}

// Decodes the index, checks it as a whole, then sorts its files one by one. The checks on version,
// game and dependencies come before any file is looked at.
Result<ModpackSummary> read_mrpack_index(util::MemoryZip& zip, const ModpackEndpoints& endpoints) {
  auto bytes = read_pack_manifest(zip, kIndexName, "modrinth");
  if (!bytes) return error::fail(std::move(bytes.error()));
  auto index = read_answer<MrpackIndex>(*bytes);
  if (!index) return error::fail(mrpack_invalid("modrinth", std::move(index.error())));
  // Tested ahead of the game, so an index of version 2 for another game is reported by its
  // version.
  if (index->formatVersion != 1)
    return error::fail(v::ModpackUnsupportedManifestVersion{.format = "modrinth",
                                                            .version = index->formatVersion});
  if (index->game != "minecraft")
    return error::fail(mrpack_invalid("modrinth", fmt::format("game={} unsupported", index->game)));
  // This iterator points into index->dependencies, so the map must stay in place until
  // game_version has been copied from it below.
  const auto game = index->dependencies.find("minecraft");
  if (game == index->dependencies.end())
    return error::fail(mrpack_invalid("modrinth", "dependencies.minecraft missing"));

  ModpackSummary summary;
  summary.format = ModpackFormat::Modrinth;
  summary.name = std::move(index->name);
  summary.version = std::move(index->versionId);
  summary.game_version = game->second;
  // The map is in key order, so fabric-loader wins over forge, forge over neoforge, and so on.
  static constexpr std::pair<std::string_view, instances::LoaderKind> kLoaderKeys[] = {
      {"fabric-loader", instances::LoaderKind::Fabric},
      {"forge", instances::LoaderKind::Forge},
      {"neoforge", instances::LoaderKind::NeoForge},
      {"quilt-loader", instances::LoaderKind::Quilt},
  };
  // The outer walk is over the pack's map, so the order of kLoaderKeys has no effect. With "forge"
  // and "fabric-loader" both present, "fabric-loader" is met first and the break keeps it. With no
  // loader key the summary keeps its defaults.
  for (const auto& dependency : index->dependencies) {
    const auto loader = std::find_if(std::begin(kLoaderKeys), std::end(kLoaderKeys),
                                     [&](const auto& k) { return k.first == dependency.first; });
    if (loader == std::end(kLoaderKeys)) continue;
    summary.loader = loader->second;
    summary.loader_version = dependency.second;
    break;
  }

  for (auto& file : index->files) {
    const std::string sha1 = util::ascii_lower(file.hashes.sha1);
    // Filled for each file up front and used just by the branches that refuse one; they set the
    // reason and move it into the summary.
    ModpackUnresolvable missing{.reason = UnresolvableReason::UnsafePath,
                                .mod_name = file.path,
                                .manual_action_url = "",
                                .filename = pack_last_part(file.path),
                                .size = static_cast<double>(file.fileSize),
                                .sha1 = sha1,
                                .project_id = std::nullopt};
    // Comes before the client side and the downloads are looked at: a file at "../mods/evil.jar"
    // without downloads becomes a row instead of failing the pack.
    if (is_unsafe_install_path(file.path)) {
      missing.reason = UnresolvableReason::UnsafePath;
      summary.unresolvable.push_back(std::move(missing));
      continue;
    }
    const std::string client =
        file.env && file.env->client ? *file.env->client : std::string("required");
    // Dropped with neither a file nor a row. Standing before the downloads check, it also lets a
    // server-side file without downloads pass by.
    if (client == "unsupported") continue;
    if (file.downloads.empty())
      return error::fail(
          mrpack_invalid("modrinth", fmt::format("file {} has no downloads", file.path)));
    // Only the first address is considered; a CDN address further down the list does not rescue a
    // file whose first one is elsewhere.
    const std::string& url = file.downloads.front();
    const auto host = network::url_host(url);
    // The whole host has to be equal, so a subdomain such as x.cdn.modrinth.com is refused too.
    // The row carries the address for a download by hand.
    if (!host || *host != endpoints.modrinth_cdn_host) {
      missing.reason = UnresolvableReason::HostNotAllowed;
      missing.manual_action_url = url;
      summary.unresolvable.push_back(std::move(missing));
      continue;
    }
    // Both ids are empty when the address has another shape. The file is still kept, since its
    // address, path and checksum are enough to list it.
    auto [project_id, version_id] = cdn_ids(url);
    summary.files.push_back(ModpackFile{
        .project_id = std::move(project_id),
        .version_id = std::move(version_id),
        .name = pack_last_part(file.path),
        .filename = pack_last_part(file.path),
        .install_path = file.path,
        .sha1 = sha1,
        .md5 = std::nullopt,
        .url = url,
        .size = static_cast<double>(file.fileSize),
        .env_client = client == "optional" ? EnvSupport::Optional : EnvSupport::Required,
        .source = ModSource::Modrinth,
    });
  }
  const auto flags = archive_override_flags(zip);
  summary.has_overrides = flags.overrides;
  summary.has_client_overrides = flags.client_overrides;
  summary.has_saves_in_overrides = flags.saves;
  return summary;
}

// A failure with a system error code is described from that code; one without a code means the
// file was read but is no archive.
Result<util::MemoryZip> open_pack_file(const fs::path& path) {
  auto zip = util::MemoryZip::open_file(path);
  if (!zip && zip.error().os) return error::fail(error::picked_file_error(path.string(), zip.error().os));
  if (!zip)
    return error::fail(v::PickedFileUnusable{.path = path.string(),
                                             .problem = error::PickedFileProblem::NotAnArchive,
                                             .details = std::move(zip.error().text)});
  return std::move(*zip);
}

Result<ModpackSummary> read_pack_summary(util::MemoryZip& zip, const ModpackEndpoints& endpoints,
                                         const std::optional<std::string>& key) {
  auto kind = detect_pack_kind(zip);
  if (!kind) return error::fail(std::move(kind.error()));
  if (*kind == PackArchiveKind::Modrinth) return read_mrpack_index(zip, endpoints);
  return inspect_curseforge_pack(zip, endpoints, key);
}

Result<ModpackSummary> read_pack_archive(const fs::path& path, const ModpackEndpoints& endpoints,
                                         const std::optional<std::string>& key) {
  auto zip = open_pack_file(path);
  if (!zip) return error::fail(std::move(zip.error()));
  return read_pack_summary(*zip, endpoints, key);
}

std::optional<ModpackFormat> sidecar_format(std::string_view path) {
  if (path.ends_with(".ftbpack.json")) return ModpackFormat::Ftb;
  if (path.ends_with(".atlpack.json")) return ModpackFormat::Atlauncher;
  return std::nullopt;
}

// `format` comes from the file name and serves to label a decoding error; the summary's own format
// is the one stored in the text.
Result<ModpackSummary> read_pack_sidecar(const fs::path& path, ModpackFormat format) {
  const std::string label = format == ModpackFormat::Atlauncher ? "atlauncher" : "ftb";
  std::ifstream in(path, std::ios::binary);
  if (!in) return error::fail(error::picked_file_error(path.string(), std::error_code(errno, std::generic_category())));
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return error::fail(error::io_failure(path.string(), "read failed"));
  auto summary = read_answer<ModpackSummary>(bytes);
  if (!summary) return error::fail(mrpack_invalid(label, std::move(summary.error())));

  // Passing files are collected apart and swapped in at the end, which keeps their order. New rows
  // are added after those the staged summary already held.
  std::vector<ModpackFile> kept;
  for (auto& file : summary->files) {
    std::optional<UnresolvableReason> reason;
    const auto host = network::url_host(file.url);
    // The first test that fails gives the reason, so a bad path on a foreign host is reported as
    // UnsafePath. When an MD5 is present it alone is judged: a malformed one fails the file even
    // beside a good SHA-1.
    if (is_unsafe_install_path(file.install_path))
      reason = UnresolvableReason::UnsafePath;
    else if (!host || !network::is_host_allowed(*host))
      reason = UnresolvableReason::HostNotAllowed;
    else if (file.md5 ? !is_hex_of_length(*file.md5, 32) : !is_hex_of_length(file.sha1, 40))
      reason = UnresolvableReason::MissingChecksum;
    if (!reason) {
      kept.push_back(std::move(file));
      continue;
    }
    // The address is handed on just for a refused host. An empty SHA-1 or project id becomes
    // "none" rather than an empty string.
    summary->unresolvable.push_back(ModpackUnresolvable{
        .reason = *reason,
        .mod_name = file.name,
        .manual_action_url = *reason == UnresolvableReason::HostNotAllowed ? file.url : std::string(),
        .filename = file.filename,
        .size = file.size,
        .sha1 = file.sha1.empty() ? std::nullopt : std::optional(util::ascii_lower(file.sha1)),
        .project_id = file.project_id.empty() ? std::nullopt : std::optional(file.project_id),
    });
  }
  summary->files = std::move(kept);
  return std::move(*summary);
}

Result<ModpackSummary> inspect_pack_file(const fs::path& path, const ModpackEndpoints& endpoints,
                                         const std::optional<std::string>& key) {
  // On POSIX systems native() is a std::string, so the suffix test sees the path's own bytes
  // without a conversion.
  if (const auto format = sidecar_format(path.native())) return read_pack_sidecar(path, *format);
  return read_pack_archive(path, endpoints, key);
}

}  // namespace quarnel::mods::modpack

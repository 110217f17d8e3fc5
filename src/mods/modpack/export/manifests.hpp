#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "mods/modpack/export/types.hpp"
#include "util/json.hpp"

// The two manifests an export ends its archive with, byte for byte as other launchers read them:
// `modrinth.index.json` and CurseForge's `manifest.json`, indented two spaces, keys in a fixed
// order, every key of a piece always present.
namespace quarnel::mods::modpack {

// A mod the Modrinth index references: digests of the local jar and where to fetch it.
struct IndexFile {
  std::string path;  // "mods/" and the jar's file name
  std::string sha1;
  std::string sha512;
  std::string url;
  std::uint64_t size = 0;
};

// A mod the CurseForge manifest references.
struct CurseForgeRef {
  std::uint64_t project_id = 0;
  std::uint64_t file_id = 0;
};

// The instance fields both manifests name.
struct PackGame {
  std::string mc_version;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
};

// The pieces, each at the indentation its manifest gives it.
util::OrderedJson index_file_entry(const IndexFile& file);
util::OrderedJson minecraft_object(const PackGame& game);
util::OrderedJson manifest_file_entry(const CurseForgeRef& ref);

// ModpackExportFailed with the serialiser's text when a text is not UTF-8.
Result<std::string> write_modrinth_index(const ExportMetadata& meta, const PackGame& game,
                                         const std::vector<IndexFile>& files);
Result<std::string> write_curseforge_manifest(const ExportMetadata& meta, const PackGame& game,
                                              const std::vector<CurseForgeRef>& files);

// The one Modrinth answer the export reads: a version's files, each with its address and
// whether it is the main one. Other keys are ignored; these are required.
struct VersionReplyFile {
  std::string url;
  bool primary = false;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "F"};
  static constexpr auto kFields = std::tuple(ipc::field("url", &VersionReplyFile::url),
                                             ipc::field("primary", &VersionReplyFile::primary));
};
struct VersionReply {
  std::vector<VersionReplyFile> files;
  static constexpr ipc::RecordSpec kSpec{"modrinth", "V"};
  static constexpr auto kFields = std::tuple(ipc::field("files", &VersionReply::files));
};

// The first primary file's address, else the first file's; none for no files.
std::optional<std::string> download_address(const VersionReply& reply);

}  // namespace quarnel::mods::modpack

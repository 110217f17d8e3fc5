#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/endpoints.hpp"
#include "util/memory_zip.hpp"

// Reading a pack before anything is installed: which kind an archive is, its index or manifest
// as a summary, and the summary file staged in place of an archive.
namespace quarnel::mods::modpack {

// The largest index or manifest entry read.
inline constexpr std::uint64_t kPackIndexCap = 16'777'216;

// `text` cut at every "/", empty parts kept.
std::vector<std::string_view> split_at_slashes(std::string_view text);

enum class PackArchiveKind { Modrinth, Curseforge };

// The root entry `name` (an index or manifest) under kPackIndexCap: none or unopenable is
// ModpackFormatUnknown, past the cap ModpackManifestInvalid of `format`, damaged data
// ModpackInvalidArchive.
Result<std::string> read_pack_manifest(util::MemoryZip& zip, std::string_view name, std::string_view format);

// Told by root entry names only ("modrinth.index.json" before "manifest.json"); entries that
// cannot be opened do not count. Neither: ModpackFormatUnknown.
Result<PackArchiveKind> detect_pack_kind(const util::MemoryZip& zip);

// A Modrinth pack's summary from its "modrinth.index.json". Files whose client side is
// "unsupported" are left out; unsafe paths and downloads off the Modrinth CDN are unresolvable.
Result<ModpackSummary> read_mrpack_index(util::MemoryZip& zip, const ModpackEndpoints& endpoints);

// A CurseForge loader id ("forge-47.2.0", "neoforge-", "fabric-…", "quilt-…") as the loader and
// the rest of the id; any other id is ModpackUnsupportedLoader.
Result<std::pair<instances::LoaderKind, std::string>> parse_cf_loader_id(std::string_view id);

// A CurseForge pack's summary from its "manifest.json", each file looked up on the CurseForge
// API with `key` (100 ids a request, then one project lookup for the class folders). Files
// listed and no key: ModsPlatformAuth. A refused key is reported and kept.
Result<ModpackSummary> inspect_curseforge_pack(util::MemoryZip& zip,
                                               const ModpackEndpoints& endpoints,
                                               const std::optional<std::string>& key);

// A pack archive on disk, opened to be read from the file: PickedFileUnusable when the file is
// missing, is no regular file, cannot be read or is no ZIP archive.
Result<util::MemoryZip> open_pack_file(const std::filesystem::path& path);
// The summary of an opened pack archive, by the kind its entries tell.
Result<ModpackSummary> read_pack_summary(util::MemoryZip& zip, const ModpackEndpoints& endpoints,
                                         const std::optional<std::string>& key);

// The summary of a pack archive on disk, read from the file (never loaded whole). A CurseForge
// pack's files are looked up with `key` (none: they stay unresolvable).
Result<ModpackSummary> read_pack_archive(const std::filesystem::path& path,
                                         const ModpackEndpoints& endpoints,
                                         const std::optional<std::string>& key);

// Paths ending ".ftbpack.json" or ".atlpack.json" (exact case) name a staged summary.
std::optional<ModpackFormat> sidecar_format(std::string_view path);

// A staged summary read back. It can come from anywhere, so every file is checked again: a safe
// install path, an allowed host, a SHA-1 of 40 or an MD5 of 32 hexadecimal digits; a file that
// fails becomes the unresolvable row of its reason.
Result<ModpackSummary> read_pack_sidecar(const std::filesystem::path& path, ModpackFormat format);

// What the pack picker shows for `path`: a staged summary or an archive's.
Result<ModpackSummary> inspect_pack_file(const std::filesystem::path& path,
                                         const ModpackEndpoints& endpoints,
                                         const std::optional<std::string>& key);

}  // namespace quarnel::mods::modpack

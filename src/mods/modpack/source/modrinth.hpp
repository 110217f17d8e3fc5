/*
 * Declares the records that Modrinth's JSON is decoded into, the functions that map them to the
 * browser's types, and the pack source that ties both together. Each record lists its JSON keys in
 * kFields, and those lists decide what an answer must contain: a plain field is required, an
 * optional one may be null or absent, and a defaulted() one may be absent but not null. Keys that
 * are not listed are ignored. The source keeps nothing but its endpoints, so its calls need no
 * particular order.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "mods/catalogues/modrinth_records.hpp"
#include "mods/modpack/source/endpoints.hpp"
#include "mods/modpack/source/pack_source.hpp"

namespace quarnel::mods::modpack {

// Modrinth's answers as the modpack browser reads them, strictly, under Modrinth's own names.
namespace mr {

using ipc::field;

struct Hit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> icon_url;
  // Unsigned, so a negative count makes the whole answer unreadable.
  std::uint64_t downloads = 0;
  std::optional<std::string> latest_version;  // the newest game version
  std::optional<std::string> author;
  // Required even when there are no tags: an empty list is fine, while null or a missing key fails
  // the decoding.
  std::vector<std::string> categories;  // content and loader tags together

  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrHit"};
  static constexpr auto kFields = std::tuple(
      field("project_id", &Hit::project_id), field("slug", &Hit::slug), field("title", &Hit::title),
      field("description", &Hit::description), field("icon_url", &Hit::icon_url),
      field("downloads", &Hit::downloads), field("latest_version", &Hit::latest_version),
      field("author", &Hit::author), field("categories", &Hit::categories));
};

// One unreadable hit fails the whole page; it is not skipped.
struct Search {
  std::vector<Hit> hits;
  // Decoding checks the range, so a total of 4294967296, one past the 32-bit limit, is refused and
  // not cut down to 0.
  std::uint32_t total_hits = 0;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrSearch"};
  static constexpr auto kFields =
      std::tuple(field("hits", &Search::hits), field("total_hits", &Search::total_hits),
                 field("offset", &Search::offset), field("limit", &Search::limit));
};

// A project as an import link's lookup reads it.
struct Project {
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> icon_url;
  std::uint64_t downloads = 0;
  // resolve() accepts "modpack" alone; other types decode well and are refused afterwards.
  std::string project_type;
  // Order matters: the last entry becomes the game version shown for the pack. An absent key
  // leaves the list empty and that version unset.
  std::vector<std::string> game_versions;
  // Holds loader names apart from content tags, unlike the categories of a search hit.
  std::vector<std::string> loaders;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrProject"};
  static constexpr auto kFields = std::tuple(
      field("id", &Project::id), field("slug", &Project::slug), field("title", &Project::title),
      field("description", &Project::description), field("icon_url", &Project::icon_url),
      field("downloads", &Project::downloads), field("project_type", &Project::project_type),
      field("game_versions", &Project::game_versions).defaulted(),
      field("loaders", &Project::loaders).defaulted());
};

// A project as the pack overview reads it.
struct PackProject {
  // Required, though it may be empty; an empty body gives empty HTML.
  std::string body;  // Markdown
  std::vector<modrinth::GalleryEntry> gallery;
  // Preferred over the wiki address as the pack's website.
  std::optional<std::string> source_url;
  std::optional<std::string> wiki_url;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "MrModpackProject"};
  static constexpr auto kFields = std::tuple(
      field("body", &PackProject::body), field("gallery", &PackProject::gallery).defaulted(),
      field("source_url", &PackProject::source_url), field("wiki_url", &PackProject::wiki_url));
};

// Only SHA-1 is read; other digests in the same object, such as "sha512", are ignored.
struct FileHashes {
  std::optional<std::string> sha1;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "FileHashes"};
  static constexpr auto kFields = std::tuple(field("sha1", &FileHashes::sha1));
};

struct File {
  std::string url;
  std::string filename;
  // The initialiser does not make the key optional: a file without "primary" fails the decoding of
  // the whole version.
  bool primary = false;
  std::optional<FileHashes> hashes;  // the archive is checked against its SHA-1 when given

  static constexpr ipc::RecordSpec kSpec{"modrinth", "F"};
  static constexpr auto kFields =
      std::tuple(field("url", &File::url), field("filename", &File::filename),
                 field("primary", &File::primary), field("hashes", &File::hashes));
};

// Staging needs only the files, so the other keys of a version, its id among them, are left
// unread.
struct Version {
  std::vector<File> files;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "V"};
  static constexpr auto kFields = std::tuple(field("files", &Version::files));
};

}  // namespace mr

// Fabric, Quilt, Forge and NeoForge among catalogue tags, in order, duplicates kept; every other
// tag ("minecraft" included) dropped.
std::vector<instances::LoaderKind> loaders_from_names(const std::vector<std::string>& names);

instances::ModpackHit modpack_hit_from_mr_hit(const mr::Hit& hit);
// Unlike the mapping of a search hit, this one has no author to give and takes the game version
// from the end of a list.
instances::ModpackHit modpack_hit_from_mr_project(const mr::Project& project);
ModpackProject modpack_project_from_mr(const mr::PackProject& project);
// The primary file, else the first ".mrpack"; none when neither exists.
const mr::File* primary_pack_file(const std::vector<mr::File>& files);

// The search address Modrinth is asked.
std::string modrinth_pack_search_url(const std::string& base, const std::string& query,
                                     std::uint32_t page,
                                     const std::optional<std::string>& mc_version,
                                     std::optional<instances::LoaderKind> loader, ModpackSort sort,
                                     std::uint32_t page_size);

// Every method that asks Modrinth starts from the endpoint given at construction, which is what
// lets the tests point the source at a local server.
class ModrinthPackSource : public PackSource {
 public:
  explicit ModrinthPackSource(ModpackEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

  // The flags are positional, so a change in the order of SourceCaps' members would change what
  // this line says without an error.
  SourceCaps caps() const override { return {false, true, true}; }
  Result<ModpackSearchPage> search(const std::string& query, std::uint32_t page,
                                   const std::optional<std::string>& mc_version,
                                   std::optional<instances::LoaderKind> loader, ModpackSort sort,
                                   std::uint32_t page_size) override;
  // An unknown project gives the catalogue's not-found error, as in project().
  Result<std::vector<ModpackVersionEntry>> versions(const std::string& project_id) override;
  Result<ModpackProject> project(const std::string& project_id) override;
  // Finds the staging folder under `root` and leaves the rest to stage_in(). A 404 for the version
  // is a network error here, and not the not-found error of versions() and project().
  Result<std::string> stage(const data_root::DataRoot& root, const std::string& project_id,
                            const std::string& version_id) override;
  // Takes what an import link holds in place of a project id. An unknown project and one that is
  // not a modpack both give ImportUrlInvalid, each with its own reason.
  Result<instances::ModpackHit> resolve(const std::string& project_ref) override;

  // stage() into an explicit staging folder.
  Result<std::string> stage_in(const std::filesystem::path& dir, const std::string& project_id,
                               const std::string& version_id);

 private:
  // This source reads only `modrinth_api` from it; archive addresses come from Modrinth's answers.
  ModpackEndpoints endpoints_;
};

}  // namespace quarnel::mods::modpack

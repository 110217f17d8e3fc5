#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "mods/catalogues/catalogue_http.hpp"

// Modrinth's answers, under Modrinth's own member names. Read strictly, never written.
namespace quarnel::mods::modrinth {

using ipc::field;

struct SearchHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> icon_url;
  std::uint64_t downloads = 0;
  std::string author;
  std::optional<std::string> date_modified;
  std::vector<std::string> categories;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "SearchHit"};
  static constexpr auto kFields = std::tuple(
      field("project_id", &SearchHit::project_id), field("slug", &SearchHit::slug),
      field("title", &SearchHit::title), field("description", &SearchHit::description),
      field("icon_url", &SearchHit::icon_url), field("downloads", &SearchHit::downloads),
      field("author", &SearchHit::author), field("date_modified", &SearchHit::date_modified),
      field("categories", &SearchHit::categories).defaulted());
};

struct SearchResponse {
  std::vector<SearchHit> hits;
  std::uint32_t total_hits = 0;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "SearchResponse"};
  static constexpr auto kFields = std::tuple(
      field("hits", &SearchResponse::hits), field("total_hits", &SearchResponse::total_hits),
      field("offset", &SearchResponse::offset), field("limit", &SearchResponse::limit));
};

struct GalleryEntry {
  std::string url;
  std::optional<std::string> title;
  bool featured = false;
  std::optional<SignedInt> ordering;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "GalleryEntry"};
  static constexpr auto kFields =
      std::tuple(field("url", &GalleryEntry::url), field("title", &GalleryEntry::title),
                 field("featured", &GalleryEntry::featured).defaulted(),
                 field("ordering", &GalleryEntry::ordering));
};

struct Project {
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::string body;
  std::optional<std::string> icon_url;
  std::uint64_t downloads = 0;
  std::optional<std::string> source_url;
  std::optional<std::string> wiki_url;
  std::string team;
  std::vector<GalleryEntry> gallery;
  std::vector<std::string> loaders;
  std::vector<std::string> categories;
  std::vector<std::string> additional_categories;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "Project"};
  static constexpr auto kFields = std::tuple(
      field("id", &Project::id), field("slug", &Project::slug), field("title", &Project::title),
      field("description", &Project::description), field("body", &Project::body),
      field("icon_url", &Project::icon_url), field("downloads", &Project::downloads),
      field("source_url", &Project::source_url), field("wiki_url", &Project::wiki_url),
      field("team", &Project::team), field("gallery", &Project::gallery).defaulted(),
      field("loaders", &Project::loaders).defaulted(),
      field("categories", &Project::categories).defaulted(),
      field("additional_categories", &Project::additional_categories).defaulted());
};

struct VersionFileHashes {
  std::string sha1;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "VersionFileHashes"};
  static constexpr auto kFields = std::tuple(field("sha1", &VersionFileHashes::sha1));
};

struct VersionFile {
  std::string url;
  std::string filename;
  VersionFileHashes hashes;
  std::uint64_t size = 0;
  bool primary = false;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "VersionFile"};
  static constexpr auto kFields =
      std::tuple(field("url", &VersionFile::url), field("filename", &VersionFile::filename),
                 field("hashes", &VersionFile::hashes), field("size", &VersionFile::size),
                 field("primary", &VersionFile::primary));
};

struct VersionDep {
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::string dependency_type;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "VersionDep"};
  static constexpr auto kFields = std::tuple(field("project_id", &VersionDep::project_id),
                                             field("version_id", &VersionDep::version_id),
                                             field("dependency_type", &VersionDep::dependency_type));
};

struct Version {
  std::string id;
  std::string project_id;
  std::string name;
  std::string version_number;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::optional<std::string> date_published;
  std::vector<VersionFile> files;
  std::vector<VersionDep> dependencies;
  std::optional<std::string> changelog;
  std::optional<std::string> status;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "Version"};
  static constexpr auto kFields = std::tuple(
      field("id", &Version::id), field("project_id", &Version::project_id),
      field("name", &Version::name), field("version_number", &Version::version_number),
      field("game_versions", &Version::game_versions), field("loaders", &Version::loaders),
      field("date_published", &Version::date_published), field("files", &Version::files),
      field("dependencies", &Version::dependencies), field("changelog", &Version::changelog),
      field("status", &Version::status));
};

// The server-side view of a project, from the same project list answer.
struct Sides {
  std::string id;
  std::optional<std::string> server_side;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "Sides"};
  static constexpr auto kFields =
      std::tuple(field("id", &Sides::id), field("server_side", &Sides::server_side));
};

// The one member of a build that a file lookup needs to name its project.
struct VersionLite {
  std::string project_id;

  static constexpr ipc::RecordSpec kSpec{"modrinth", "VersionLite"};
  static constexpr auto kFields = std::tuple(field("project_id", &VersionLite::project_id));
};

}  // namespace quarnel::mods::modrinth

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "model/content_kinds.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"

// One catalogue build: its file, its declared dependencies, and pointers to it.
namespace quarnel::mods {

// The file that installing a build downloads and places.
struct ModFile {
  std::string filename;
  std::string url;
  std::optional<std::string> sha1;  // the shared jar cache's key
  double size = 0;                  // bytes, as the catalogue reports them
  bool distribution_allowed = false;
  std::optional<std::string> sha256;  // only Hangar-hosted files carry it

  friend bool operator==(const ModFile&, const ModFile&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "ModFile"};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &ModFile::filename), ipc::field("url", &ModFile::url),
      ipc::field("sha1", &ModFile::sha1), ipc::field("size", &ModFile::size),
      ipc::field("distribution_allowed", &ModFile::distribution_allowed),
      ipc::field("sha256", &ModFile::sha256)
          .doc(" Lower-case hex SHA-256, present when the catalogue publishes one (Hangar).\n"
               " Installers prefer `sha1`, the content-addressed cache key, and fall back to\n"
               " this for a direct download.")
          .defaulted()
          .skip_none());
};

// The project a dependency names, in the catalogue's own ids, optionally pinned to one build.
// Only Modrinth and CurseForge declare dependencies, so there are no other forms.
struct DepProjectRef {
  struct Modrinth {
    static constexpr const char* tag = "modrinth";
    static constexpr const char* name = "Modrinth";
    std::string project_id;
    std::optional<std::string> version_id;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("project_id", self.project_id);
      f("version_id", self.version_id);
    }
    friend bool operator==(const Modrinth&, const Modrinth&) = default;
  };
  struct Curseforge {
    static constexpr const char* tag = "curseforge";
    static constexpr const char* name = "Curseforge";
    std::uint32_t mod_id;
    std::optional<std::uint32_t> file_id;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("mod_id", self.mod_id);
      f("file_id", self.file_id);
    }
    friend bool operator==(const Curseforge&, const Curseforge&) = default;
  };

  using Value = std::variant<Modrinth, Curseforge>;
  Value value;
  friend bool operator==(const DepProjectRef&, const DepProjectRef&) = default;

  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::mods::platform", "DepProjectRef", "source"};
};

// One dependency a build declares.
struct ModDepLink {
  DepKind kind = DepKind::Required;
  DepProjectRef project_ref;

  friend bool operator==(const ModDepLink&, const ModDepLink&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "ModDepLink"};
  static constexpr auto kFields = std::tuple(ipc::field("kind", &ModDepLink::kind),
                                             ipc::field("project_ref", &ModDepLink::project_ref));
};

// The full, self-contained description of one build. Travels where a command must apply
// exactly the build the user reviewed.
struct ModVersion {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::string version_id;  // the file id on CurseForge
  std::string name;
  std::string version_number;
  std::vector<std::string> mc_versions;
  std::vector<instances::LoaderKind> loaders;  // other loader names have no place here
  ModFile primary_file;
  std::vector<ModDepLink> deps;
  std::optional<std::string> published_at;  // the catalogue's own text, never parsed

  friend bool operator==(const ModVersion&, const ModVersion&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "ModVersion"};
  static constexpr auto kFields = std::tuple(
      ipc::field("source", &ModVersion::source), ipc::field("project_id", &ModVersion::project_id),
      ipc::field("version_id", &ModVersion::version_id), ipc::field("name", &ModVersion::name),
      ipc::field("version_number", &ModVersion::version_number),
      ipc::field("mc_versions", &ModVersion::mc_versions),
      ipc::field("loaders", &ModVersion::loaders),
      ipc::field("primary_file", &ModVersion::primary_file), ipc::field("deps", &ModVersion::deps),
      ipc::field("published_at", &ModVersion::published_at));
};

// A pointer to one build. Travels where a command should fetch the catalogue's current answer
// for the build instead of trusting a record from the caller.
struct VersionRef {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::string version_id;

  friend bool operator==(const VersionRef&, const VersionRef&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "VersionRef"};
  static constexpr auto kFields = std::tuple(ipc::field("source", &VersionRef::source),
                                             ipc::field("project_id", &VersionRef::project_id),
                                             ipc::field("version_id", &VersionRef::version_id));
};

}  // namespace quarnel::mods

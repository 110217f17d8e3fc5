#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "instances/instance_summary.hpp"
#include "instances/journal/task_detail.hpp"
#include "ipc/command.hpp"
#include "mods/install/install.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/endpoints.hpp"

// A pack turned into a new, ready instance: its files fetched and placed, its overrides
// written, its origin stored, and a report of every file it touched.
namespace quarnel::mods::modpack {

// The coarse phases on a modpack task's progress channel. The result never travels here.
struct ModpackProgress {
  struct Inspecting : ipc::UnitValue<"inspecting", "Inspecting"> {};
  struct CreatingInstance {
    static constexpr const char* tag = "creating_instance";
    static constexpr const char* name = "CreatingInstance";
    std::string name_;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("name", self.name_);
    }
    friend bool operator==(const CreatingInstance&, const CreatingInstance&) = default;
  };
  struct InstallingFile {
    static constexpr const char* tag = "installing_file";
    static constexpr const char* name = "InstallingFile";
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    std::string file_name;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("current", self.current);
      f("total", self.total);
      f("file_name", self.file_name);
    }
    friend bool operator==(const InstallingFile&, const InstallingFile&) = default;
  };
  struct ExtractingOverrides {
    static constexpr const char* tag = "extracting_overrides";
    static constexpr const char* name = "ExtractingOverrides";
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("current", self.current);
      f("total", self.total);
    }
    friend bool operator==(const ExtractingOverrides&, const ExtractingOverrides&) = default;
  };
  struct BackingUpWorld {
    static constexpr const char* tag = "backing_up_world";
    static constexpr const char* name = "BackingUpWorld";
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    std::string world_name;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("current", self.current);
      f("total", self.total);
      f("world_name", self.world_name);
    }
    friend bool operator==(const BackingUpWorld&, const BackingUpWorld&) = default;
  };
  struct ApplyingChanges : ipc::UnitValue<"applying_changes", "ApplyingChanges"> {};
  struct Enriching : ipc::UnitValue<"enriching", "Enriching"> {};
  struct Done : ipc::UnitValue<"done", "Done"> {};

  using Value = std::variant<Inspecting, CreatingInstance, InstallingFile, ExtractingOverrides, BackingUpWorld,
                             ApplyingChanges, Enriching, Done>;
  Value value;
  friend bool operator==(const ModpackProgress&, const ModpackProgress&) = default;

  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::modpack", "ModpackProgress", "phase",
                                         " One coarse step of a modpack task."};
};

struct ModpackImportOutcome {
  instances::InstanceWithStatus instance;
  std::vector<SkippedOverride> skipped_overrides;
  std::vector<InertLoaderJar> inert_loader_jars;
  std::vector<instances::TaskDetail> details;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack", "ModpackImportOutcome",
                                         " What an import made, for its toast and its report."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance", &ModpackImportOutcome::instance),
      ipc::field("skipped_overrides", &ModpackImportOutcome::skipped_overrides),
      ipc::field("inert_loader_jars", &ModpackImportOutcome::inert_loader_jars),
      ipc::field("details", &ModpackImportOutcome::details)
          .doc(" Placed files, then written tracked overrides, then skipped overrides."));
};

// What a jar's manifests say (none when it cannot be read), by file name in the mods folder.
using KnownJarMetas = std::map<std::string, std::optional<local::JarMeta>>;

// Jars in `mods_folder` built for a loader family `loader` cannot load (a Connector jar lets a
// NeoForge or Forge instance load Fabric ones). Jars in `known` are not read again. Never fails.
std::vector<InertLoaderJar> classify_inert_jars(const std::filesystem::path& mods_folder,
                                                instances::LoaderKind loader, const std::string& mc_version,
                                                const KnownJarMetas& known = {});

// A jar by the name it has, or is about to have, in the mods folder, and where its bytes are now.
struct JarAt {
  std::string name;
  std::filesystem::path bytes;
};
// classify_inert_jars over a list instead of the folder, for a change that knows what the folder
// will hold before its files are in place.
std::vector<InertLoaderJar> classify_inert_jar_list(std::vector<JarAt> jars, instances::LoaderKind loader,
                                                    const std::string& mc_version, const KnownJarMetas& known = {});
// What the jars' manifests say, a few read at once.
KnownJarMetas read_jar_metas(const std::vector<JarAt>& jars);

struct ImportRequest {
  std::filesystem::path path;
  std::vector<std::string> selected_shas;
  bool apply_overrides = true;
  std::optional<ModSource> hint_source;
  std::optional<std::string> hint_project_id;
  std::optional<std::string> hint_version_id;
};

using ModpackProgressSink = std::function<void(ModpackProgress)>;

// The whole import; the staged input goes when it returns. The instance is built unlisted and
// listed once whole. A file that could not be placed leaves the instance and ends in
// ModpackPartialFailure naming it; any other failure removes what the attempt made.
Result<ModpackImportOutcome> import_pack(core::App& app, const ImportRequest& request,
                                         const ModpackEndpoints& endpoints, const ModpackProgressSink& progress,
                                         const InstallProgressSink& ticks);

Result<ModpackImportOutcome> modpack_import(core::App& app, std::string path, std::vector<std::string> selected_shas,
                                            bool apply_overrides, std::optional<std::string> hint_project_id,
                                            std::optional<ModSource> hint_source,
                                            std::optional<std::string> hint_version_id,
                                            ipc::Channel<ModpackProgress> on_progress,
                                            ipc::Channel<ProgressTick> on_install_progress);

}  // namespace quarnel::mods::modpack

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/foreign_instance.hpp"
#include "instances/instance_file.hpp"
#include "instances/instance_summary.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// Cloning an instance: a new folder and record with the same game version and loader, the mods
// with their registry and the picture always, the rest as the user ticked it.
namespace quarnel::instances {

// Inside a clone's folder from its creation until its instance.json is written: a folder holding
// it and no record is a clone a kill cut off (the source instance is intact).
inline constexpr std::string_view kCloneUnfinishedMarker = ".quarnel-clone-unfinished";

struct CloneOptions {
  bool saves = false;
  bool settings = false;
  bool packs = false;
  bool config = false;
  bool options_txt = false;
  bool playtime = false;
  bool mod_data = false;

  bool operator==(const CloneOptions&) const = default;

  using C = CloneOptions;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::clone", "CloneOptions",
      " What to copy into a clone beyond its mods, their registry and the custom picture."};
  static constexpr auto kFields = std::tuple(
      ipc::field("saves", &C::saves).doc(" Worlds, with the datapack library and its registry."),
      ipc::field("settings", &C::settings)
          .doc(" The source's heap sizes, extra JVM arguments and Java choice."),
      ipc::field("packs", &C::packs).doc(" Resource and shader packs with the asset registry."),
      ipc::field("config", &C::config), ipc::field("options_txt", &C::options_txt),
      ipc::field("playtime", &C::playtime),
      ipc::field("mod_data", &C::mod_data)
          .doc(" Maps, schematics, replays and level-of-detail data; false when absent.")
          .defaulted());
};

enum class CloneStep { Mods, Config, Saves, ResourcePacks, Shaderpacks, OptionsTxt, ModData };
inline constexpr util::EnumName<CloneStep> clone_step_names[] = {
    {CloneStep::Mods, "mods", "Mods"},
    {CloneStep::Config, "config", "Config"},
    {CloneStep::Saves, "saves", "Saves"},
    {CloneStep::ResourcePacks, "resource_packs", "ResourcePacks"},
    {CloneStep::Shaderpacks, "shaderpacks", "Shaderpacks"},
    {CloneStep::OptionsTxt, "options_txt", "OptionsTxt"},
    {CloneStep::ModData, "mod_data", "ModData"},
};
constexpr std::span<const util::EnumName<CloneStep>> enum_names(CloneStep) {
  return clone_step_names;
}
constexpr ipc::TypeMeta type_meta(CloneStep) {
  return {"quarnel_lib::instances::clone", "CloneStep",
          " What a clone is copying: a content category, or the mod data."};
}
QUARNEL_TOKEN_ENUM_JSON(CloneStep)

struct CloneProgress {
  CloneStep step = CloneStep::Mods;
  std::uint32_t current = 0;
  std::uint32_t total = 0;

  bool operator==(const CloneProgress&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::clone", "CloneProgress",
                                         " Files of one step copied so far, of its total."};
  static constexpr auto kFields = std::tuple(ipc::field("step", &CloneProgress::step),
                                             ipc::field("current", &CloneProgress::current),
                                             ipc::field("total", &CloneProgress::total));
};

using CloneSink = std::function<void(const CloneProgress&)>;
using CategorySink = std::function<void(ContentCategory, std::uint32_t, std::uint32_t)>;

// Copies one category between two game folders; the number of files copied. The launcher
// import copies its categories with it too.
Result<std::uint32_t> copy_category(const std::filesystem::path& source_game,
                                    const std::filesystem::path& target_game,
                                    ContentCategory category, const CategorySink& progress);

// Every file of the tree below `folder`, relative to it; links are neither followed nor listed.
Result<std::vector<std::filesystem::path>> list_files_recursive(const std::filesystem::path& folder);

Result<void> copy_clone_content(const std::filesystem::path& source_instance,
                                const std::filesystem::path& new_instance,
                                const CloneOptions& options, const CloneSink& progress);

InstanceFile clone_record(const InstanceFile& source, std::string new_id, std::string new_name,
                          double created_unix_ms, bool settings, std::uint32_t default_heap);

// The clone once the command's checks have passed; no folder is left behind on failure.
Result<InstanceWithStatus> clone_instance_into(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view new_name,
                                               const CloneOptions& options,
                                               const CloneSink& progress);

// The whole clone: data-root guard, name checks, the source's claim, the copy, settings sync.
Result<InstanceWithStatus> clone_instance_body(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view new_name,
                                               const CloneOptions& options,
                                               const CloneSink& progress);

// Joins a new instance to settings sync; with a source, with the kinds the source has. Does
// nothing until settings sync installs its hook. Never fails its caller.
using SettingsSyncEnrol = std::function<void(const data_root::DataRoot&, std::string_view new_id,
                                             const std::optional<std::filesystem::path>& source)>;
void set_settings_sync_enrol(SettingsSyncEnrol enrol);
void enrol_settings_sync(const data_root::DataRoot& root, std::string_view new_id,
                         const std::optional<std::filesystem::path>& source);

// Tests only: called before each file of a clone is copied, with its destination; an error
// returned fails that copy.
using CloneCopyHook = std::function<std::optional<std::error_code>(const std::filesystem::path&)>;
void set_clone_copy_hook_for_tests(CloneCopyHook hook);

// The bytes of one file into a new or truncated file (the source's permission bits), in the kernel
// where it can; the error when it fails.
std::optional<std::error_code> copy_file_contents(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

}  // namespace quarnel::instances

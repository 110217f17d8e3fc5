#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "ipc/codec.hpp"

// What the front end sees of an instance: its record without the bookkeeping fields, plus two
// flags looked up on the disk for every answer. Never stored.
namespace quarnel::instances {

struct InstanceWithStatus {
  std::string id;
  std::string name;
  std::string mc_version;
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  std::uint32_t max_heap_mb = 0;
  std::optional<std::uint32_t> min_heap_mb;
  std::string extra_jvm_args;
  std::optional<instances::JavaChoice> java;
  double created_unix_ms = 0;
  bool ready = false;
  bool has_icon = false;
  std::optional<std::string> mrpack_name;
  std::optional<std::string> mrpack_version;
  std::optional<std::string> mrpack_project_id;
  std::optional<mods::ModSource> mrpack_source;
  std::optional<std::string> mrpack_summary;
  std::optional<std::string> mrpack_version_id;
  std::optional<instances::IntegrityStatus> integrity;
  std::optional<ImportProvenance> imported_from;
  std::optional<std::string> created_from_server;

  bool operator==(const InstanceWithStatus&) const = default;

  using W = InstanceWithStatus;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "InstanceWithStatus",
      " One instance as the instance list shows it: the stored record with two flags looked up\n"
      " on the disk for this answer."};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &W::id), ipc::field("name", &W::name),
      ipc::field("mc_version", &W::mc_version), ipc::field("loader", &W::loader),
      ipc::field("loader_version", &W::loader_version),
      ipc::field("max_heap_mb", &W::max_heap_mb).doc(" Maximum Java heap in MiB."),
      ipc::field("min_heap_mb", &W::min_heap_mb)
          .doc(" Initial Java heap (-Xms) in MiB; `null` leaves it to the Java runtime."),
      ipc::field("extra_jvm_args", &W::extra_jvm_args),
      ipc::field("java", &W::java)
          .doc(" The Java this instance runs on; `null` follows the settings."),
      ipc::field("created_unix_ms", &W::created_unix_ms),
      ipc::field("ready", &W::ready)
          .doc(" The version the instance launches is installed: its JSON and the client jar."),
      ipc::field("has_icon", &W::has_icon).doc(" The instance has a custom `icon.png`."),
      ipc::field("mrpack_name", &W::mrpack_name), ipc::field("mrpack_version", &W::mrpack_version),
      ipc::field("mrpack_project_id", &W::mrpack_project_id),
      ipc::field("mrpack_source", &W::mrpack_source),
      ipc::field("mrpack_summary", &W::mrpack_summary),
      ipc::field("mrpack_version_id", &W::mrpack_version_id),
      ipc::field("integrity", &W::integrity)
          .doc(" The stored summary of the last integrity check."),
      ipc::field("imported_from", &W::imported_from),
      ipc::field("created_from_server", &W::created_from_server)
          .doc(" The dedicated server this instance was made from."));
};

// The summary of `record` with the two flags given; `uid` and `handled_log_sig` stay behind.
InstanceWithStatus summarize(const InstanceFile& record, bool ready, bool has_icon);

// The version id an instance launches: the game version for vanilla, "<loader prefix><loader
// version>-<game version>" otherwise. None without a game version, or with a loader but no
// loader version.
std::optional<std::string> instance_version_id(const InstanceFile& record);

// The launched version's JSON and the client jar (the game version's own for a loader) are
// files under `versions`. File-status lookups only; any error reads as not ready.
bool instance_is_ready(const std::filesystem::path& versions, const InstanceFile& record);

// `path` is a file; any error reads as no.
bool is_plain_file(const std::filesystem::path& path);

// Every readable record in the folders of their own (data_root::folder_entry) of the instances
// folder, oldest first by creation time (equal times keep the folder-reading order). Unreadable
// records are logged and left out; an instances folder that cannot be listed gives none.
std::vector<InstanceFile> list_instance_files(const data_root::DataRoot& root);

// The summaries of list_instance_files, both flags looked up.
std::vector<InstanceWithStatus> list_instances_with_status(const data_root::DataRoot& root);

// One instance's summary, both flags looked up. An id that is not one folder name is
// InstanceNotFound; a missing or unreadable record is the reader's Io error.
Result<InstanceWithStatus> load_instance_with_status(const data_root::DataRoot& root,
                                                     std::string_view instance_id);

// ---- result records that carry a summary ----

// How the loader version fared when the game version changed.
struct LoaderOutcome {
  struct Unchanged : ipc::UnitValue<"unchanged", "Unchanged"> {};
  struct LoaderUpdated {
    static constexpr const char* tag = "loader_updated";
    static constexpr const char* name = "LoaderUpdated";
    LoaderKind loader = LoaderKind::Vanilla;
    std::string version;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("loader", self.loader);
      f("version", self.version);
    }
    friend bool operator==(const LoaderUpdated&, const LoaderUpdated&) = default;
  };
  // The loader has no build for the new game version, so the instance became vanilla.
  struct LoaderResetToVanilla {
    static constexpr const char* tag = "loader_reset_to_vanilla";
    static constexpr const char* name = "LoaderResetToVanilla";
    LoaderKind previous_loader = LoaderKind::Vanilla;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("previous_loader", self.previous_loader);
    }
    friend bool operator==(const LoaderResetToVanilla&, const LoaderResetToVanilla&) = default;
  };

  using Value = std::variant<Unchanged, LoaderUpdated, LoaderResetToVanilla>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::instances::schema", "LoaderOutcome", "kind",
      " What happened to the loader version when the game version changed."};
  friend bool operator==(const LoaderOutcome&, const LoaderOutcome&) = default;
};
QUARNEL_TAGGED_JSON_DEBUG(LoaderOutcome)

struct McChangeReport {
  InstanceWithStatus instance;
  LoaderOutcome loader_outcome;

  bool operator==(const McChangeReport&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "McChangeReport",
      " The instance after a game-version change and what happened to its loader."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance", &McChangeReport::instance),
                 ipc::field("loader_outcome", &McChangeReport::loader_outcome));
};

struct ClientInstanceResult {
  InstanceWithStatus instance;
  bool multiplayer_added = false;

  bool operator==(const ClientInstanceResult&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "ClientInstanceResult",
                                         " A client instance built from a server."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance", &ClientInstanceResult::instance),
      ipc::field("multiplayer_added", &ClientInstanceResult::multiplayer_added)
          .doc(" The server was added to the instance's multiplayer list; false when the user\n"
               " opted out or the write failed."));
};

struct RorodozuImportOutcome {
  InstanceWithStatus instance;
  std::uint32_t untracked_mods = 0;

  bool operator==(const RorodozuImportOutcome&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "RorodozuImportOutcome",
                                         " The instance an import from another launcher made."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance", &RorodozuImportOutcome::instance),
      ipc::field("untracked_mods", &RorodozuImportOutcome::untracked_mods)
          .doc(" Copied mod jars found on no catalogue; they stay, without provenance."));
};

}  // namespace quarnel::instances

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/instance_file.hpp"

// One instance as the front end sees it: its record with two flags read from the disk.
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
  std::optional<java::JavaChoice> java;
  double created_unix_ms = 0;
  bool ready = false;
  bool has_icon = false;
  std::optional<std::string> mrpack_name;
  std::optional<std::string> mrpack_version;
  std::optional<std::string> mrpack_project_id;
  std::optional<mods::ModSource> mrpack_source;
  std::optional<std::string> mrpack_summary;
  std::optional<std::string> mrpack_version_id;
  std::optional<KeptObject> integrity;
  std::optional<ImportProvenance> imported_from;
  std::optional<std::string> created_from_server;

  bool operator==(const InstanceWithStatus&) const = default;

  using S = InstanceWithStatus;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "InstanceWithStatus",
                                         " An instance as the front end shows it."};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &S::id), ipc::field("name", &S::name),
      ipc::field("mc_version", &S::mc_version), ipc::field("loader", &S::loader),
      ipc::field("loader_version", &S::loader_version), ipc::field("max_heap_mb", &S::max_heap_mb),
      ipc::field("min_heap_mb", &S::min_heap_mb), ipc::field("extra_jvm_args", &S::extra_jvm_args),
      ipc::field("java", &S::java), ipc::field("created_unix_ms", &S::created_unix_ms),
      ipc::field("ready", &S::ready).doc(" The launch version's JSON and client jar are on disk."),
      ipc::field("has_icon", &S::has_icon).doc(" The instance has a picture of its own."),
      ipc::field("mrpack_name", &S::mrpack_name), ipc::field("mrpack_version", &S::mrpack_version),
      ipc::field("mrpack_project_id", &S::mrpack_project_id),
      ipc::field("mrpack_source", &S::mrpack_source),
      ipc::field("mrpack_summary", &S::mrpack_summary),
      ipc::field("mrpack_version_id", &S::mrpack_version_id),
      ipc::field("integrity", &S::integrity), ipc::field("imported_from", &S::imported_from),
      ipc::field("created_from_server", &S::created_from_server));
};

// The version id an instance launches: the game version for vanilla, else
// "<loader>-<loader version>-<game version>" ("fabric-loader-", "quilt-loader-", "forge-",
// "neoforge-"). None without a game version, or for a loader without its version.
std::optional<std::string> launch_version_id(const InstanceFile& record);

// <versions>/<id>/<id>.json; none for an id that is not one plain folder name (the record can
// be edited by hand, and the id is joined to the versions folder).
std::optional<std::filesystem::path> version_json_path(const std::filesystem::path& versions_dir,
                                                       std::string_view id);

// The launch version's JSON and the client jar exist as files; any error counts as absent.
bool instance_ready(const InstanceFile& record, const std::filesystem::path& versions_dir);

InstanceWithStatus summarize(const InstanceFile& record, bool ready, bool has_icon);

// The record of instance `id`: InstanceNotFound for an id that is no folder name, else the
// reader's Io errors.
Result<InstanceFile> load_instance_file(const data_root::DataRoot& root, std::string_view id);

// The record read again with both flags from the disk.
Result<InstanceWithStatus> load_instance_with_status(const data_root::DataRoot& root,
                                                     std::string_view id);

// Every readable instance record in listing order; a record that cannot be read is logged and
// skipped.
std::vector<InstanceFile> list_instance_files(const std::filesystem::path& instances_dir);

}  // namespace quarnel::instances

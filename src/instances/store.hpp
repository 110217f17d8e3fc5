#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "instances/instance_summary.hpp"
#include "instances/settings/memory_bounds.hpp"
#include "model/mod_source.hpp"

// How an instance lives on disk: folder names from display names, reserving a folder, writing a
// brand-new instance, the uid, and the heap policy every creator shares.
namespace quarnel::instances {

// Milliseconds since 1970 now; 0 for a clock set before it.
double now_unix_ms();

// ASCII letters, digits and "_" kept, every other run of characters one "-", at most 32
// characters, no "-" at either end. May be empty.
std::string slugify_dir_name(std::string_view text);

// The closest ASCII spelling of `text`; characters without one become "[?]".
std::string transliterate_ascii(std::string_view text);

// The folder name a display name gives, without looking at the disk: its slug, else the
// hint's, else the slug of its transliteration, each when at least three characters long; else
// `fallback`.
std::string dir_name_from_display(std::string_view name, std::optional<std::string_view> hint,
                                  std::string_view fallback);

struct ReservedDir {
  std::string name;
  std::filesystem::path path;
};

// Creates the first free folder among the name, name-2, ... name-10000 in `instances`. A name
// taken in any letter case or reserved by Windows is skipped; the single-folder create is the
// reservation, so two callers never get the same folder.
Result<ReservedDir> reserve_dir_name(const std::filesystem::path& instances, std::string_view name,
                                     std::optional<std::string_view> hint,
                                     std::string_view fallback);

// Removes a folder being created, with its contents, unless disarmed.
class PartialDirGuard {
 public:
  explicit PartialDirGuard(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~PartialDirGuard();
  PartialDirGuard(const PartialDirGuard&) = delete;
  PartialDirGuard& operator=(const PartialDirGuard&) = delete;
  void disarm() { armed_ = false; }

 private:
  std::filesystem::path dir_;
  bool armed_ = true;
};

// Optional origin of an instance made from a modpack.
struct NewInstanceOrigin {
  std::optional<std::string> mrpack_name;
  std::optional<std::string> mrpack_version;
  std::optional<std::string> mrpack_project_id;
  std::optional<std::string> mrpack_summary;
  std::optional<std::string> mrpack_version_id;
  std::optional<mods::ModSource> mrpack_source;
  std::optional<std::string> dir_name_hint;
};

struct NewInstance {
  std::string name;
  std::string mc_version;
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  std::optional<std::uint32_t> max_heap_mb;
  std::optional<NewInstanceOrigin> origin;
  std::optional<ImportProvenance> imported_from;
  std::optional<std::string> created_from_server;
};

// The one way a new instance comes into being: a reserved folder, its .minecraft and its
// record. On failure the folder is removed again.
Result<InstanceWithStatus> write_new_instance(const data_root::DataRoot& root,
                                              const NewInstance& spec);

// An instance built out of sight: its folder and record are made under a stage name that
// listings skip, beside the empty folder reserved for it, and it takes that folder's place only
// when publish_staged_instance is called. What an exit leaves the next start removes.
struct StagedInstance {
  InstanceWithStatus instance;
  std::filesystem::path stage;   // where it is built
  std::filesystem::path folder;  // the reserved, empty, final folder
};
Result<StagedInstance> write_staged_instance(const data_root::DataRoot& root, const NewInstance& spec);
Result<void> publish_staged_instance(const StagedInstance& staged);
// Removes the stage and the reservation, leaving a reserved folder that is no longer empty.
void discard_staged_instance(const StagedInstance& staged);
// Whether a folder of the instances folder is such a stage (listings skip it).
bool is_instance_stage_name(std::string_view name);
// Start-up: removes the stages made before `cutoff_ms`, with their reservations; the log lines.
std::vector<std::string> sweep_instance_stages(const std::filesystem::path& instances,
                                               std::uint64_t cutoff_ms);

// The record of an instance by folder name; InstanceNotFound for an id that is not one.
Result<InstanceFile> load_instance_file(const data_root::DataRoot& root,
                                        std::string_view instance_id);

// Nothing when the instance list shows this id (a plain folder name whose real folder holds a
// readable record), else InstanceNotFound; for commands that would create folders under the id.
Result<void> require_listed_instance(const data_root::DataRoot& root, std::string_view instance_id);

// Writes the record back to its instance.json.
Result<void> store_instance_file(const data_root::DataRoot& root, const InstanceFile& record);

// The instance's uid, made and stored first for a record from before uids.
Result<std::string> ensure_instance_uid(const std::filesystem::path& instance_json);

// ---- heap policy ----

// Total physical memory in MiB, or none when the system does not say.
std::optional<std::uint64_t> total_ram_mb();

std::uint32_t heap_ceiling_mb(std::optional<std::uint64_t> total_mb);
std::uint32_t default_heap_mb(std::optional<std::uint64_t> total_mb);
// A chosen heap snapped to the nearest 256 and kept within 1024..ceiling.
std::uint32_t clamp_heap_mb(std::uint32_t chosen, std::optional<std::uint64_t> total_mb);
MemoryBounds memory_bounds(std::optional<std::uint64_t> total_mb);

}  // namespace quarnel::instances

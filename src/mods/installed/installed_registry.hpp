#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/installed_mod.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "util/json.hpp"
#include "util/path_lock.hpp"
#include "util/record_writer.hpp"

// An instance's installed-mods registry, <instance>/quarnel/installed-mods.json, and the lock
// every read-modify-write of an instance's registry files holds.
namespace quarnel::mods {

struct InstalledRegistry {
  static constexpr std::uint32_t kCurrentVersion = 4;

  std::uint32_t version = kCurrentVersion;
  std::vector<InstalledMod> mods;
  std::optional<PackOrigin> pack_origin;
  bool external_change_pending = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::installed", "InstalledRegistry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("version", &InstalledRegistry::version).defaulted(),
                 ipc::field("mods", &InstalledRegistry::mods).defaulted(),
                 ipc::field("pack_origin", &InstalledRegistry::pack_origin).skip_none().defaulted(),
                 ipc::field("external_change_pending", &InstalledRegistry::external_change_pending)
                     .defaulted());
};

// ModsInstancePath for a file or folder of the instance that could not be used.
Error instance_path_error(const std::filesystem::path& path, std::string details);
Error instance_path_error(const std::filesystem::path& path, const std::error_code& ec);

std::filesystem::path registry_file_path(const std::filesystem::path& instance_dir);

// The instance folder was renamed (a staged instance published): the registry last read or
// written under the old name is known under the new one, so the next read need not parse it.
void registry_folder_moved(const std::filesystem::path& from_instance, const std::filesystem::path& to_instance);

// A registry file that no longer reads is renamed to "<name>.damaged-<ms>" with one log line
// (`area` first), so that the next save cannot wipe what it still holds. False when it could not
// be moved: the caller must then not save over it.
bool keep_damaged_aside(const std::filesystem::path& file, std::string_view reason,
                        std::string_view area);

// Held while a registry file is rewritten; dropping it lets the next writer in.
using RegistryGuard = util::PathGuard;

// One mutex per registry file while it is held (`util::path_lock`). The path is taken
// as written, only tidied (doubled separators, "." parts, a trailing separator); ".." is not
// resolved.
std::shared_ptr<std::mutex> registry_lock(const std::filesystem::path& file);
// Waits for the file's mutex. Not re-entrant: never call it while holding the same file's guard.
RegistryGuard lock_registry(const std::filesystem::path& file);

// Held while a change moves an instance's mod files and rows (a content transaction, from before
// its first step to its close or undo). A listing meanwhile reads the registry as it stands and
// settles nothing with the folder: a jar not placed yet or a name not yet removed is the change's
// own, and settling it would drop the rows the change wrote. Taking one waits for a listing
// already under way. Per process, by the same path text as the registry lock.
class ListingPause {
 public:
  ListingPause() = default;  // pauses nothing
  explicit ListingPause(const std::filesystem::path& instance_dir);
  ~ListingPause();
  ListingPause(ListingPause&& other) noexcept : key_(std::exchange(other.key_, {})) {}
  ListingPause& operator=(ListingPause&& other) noexcept;
  ListingPause(const ListingPause&) = delete;
  ListingPause& operator=(const ListingPause&) = delete;

 private:
  std::string key_;
};
// Whether a ListingPause is held for the instance. Ask it with the registry lock held.
bool listing_paused(const std::filesystem::path& instance_dir);

// The record; an absent file is the empty record, and so is one that does not parse: that one is
// first moved aside as `installed-mods.json.damaged-<ms>` (one log line), so the next save cannot
// destroy the pack origin, `requires` and identities it still holds. A file that cannot be
// examined or read is ModsInstancePath.
Result<InstalledRegistry> load_installed_registry(const std::filesystem::path& file);
// Replaces the file whole, creating its folder.
Result<void> save_installed_registry(const std::filesystem::path& file,
                                     const InstalledRegistry& record);

// A registry change whose text is made ahead of its write: the registry's lock is held from
// prepare_pack_rows until write_prepared (or until it is dropped, which writes nothing).
struct PreparedRegistry {
  RegistryGuard guard;
  std::filesystem::path file;
  InstalledRegistry record;
  std::string text;
  std::optional<util::StagedReplace> staged;  // the text already on disk under a temporary name
};
// write_pack_rows' change, made and turned into text; nothing is written yet.
Result<PreparedRegistry> prepare_pack_rows(const std::filesystem::path& instance_dir, std::vector<std::string> removed,
                                           std::vector<InstalledMod> rows, PackOrigin origin);
Result<void> write_prepared(PreparedRegistry prepared);
// write_pack_rows' change made into text ahead of its time, without holding the lock: it is
// written only if the file still holds the bytes it was made from.
struct DraftRegistry {
  std::optional<std::string> base;  // the file's bytes; none when there was no file
  InstalledRegistry record;
  std::string text;
  // The text written and flushed under a temporary name, so that writing the draft is a rename;
  // none when that failed (the draft is then written whole).
  std::optional<util::StagedReplace> staged;
};
Result<DraftRegistry> draft_pack_rows(const std::filesystem::path& instance_dir, std::vector<std::string> removed,
                                      std::vector<InstalledMod> rows, PackOrigin origin);
// The draft, the lock now held, or none when the file changed since it was made.
Result<std::optional<PreparedRegistry>> take_draft(const std::filesystem::path& instance_dir, DraftRegistry draft);

// Versions 3 and below to 4; false (nothing changed) for 4 and above.
bool upgrade_installed_registry(InstalledRegistry& record);

// The locked operations, each one load-change-save of <instance>/quarnel/installed-mods.json.
// Never call them while holding that registry's guard.
Result<InstalledRegistry> read_installed_registry(const std::filesystem::path& instance_dir);
Result<std::optional<PackOrigin>> get_pack_origin(const std::filesystem::path& instance_dir);
Result<void> upsert_installed(const std::filesystem::path& instance_dir, InstalledMod row);
// Many rows in one write, each replacing a row of its SHA-1.
Result<void> upsert_installed_rows(const std::filesystem::path& instance_dir, std::vector<InstalledMod> rows);
Result<void> remove_installed(const std::filesystem::path& instance_dir, std::string_view sha1);
// A pack's whole change in one write: the rows of `removed` dropped, then `rows` put in (each
// replacing a row of its SHA-1), and the pack origin set.
Result<void> write_pack_rows(const std::filesystem::path& instance_dir, std::vector<std::string> removed,
                             std::vector<InstalledMod> rows, PackOrigin origin);
Result<void> set_requires(const std::filesystem::path& instance_dir, std::string_view sha1,
                          std::vector<std::string> requires_list);
Result<void> set_pack_origin(const std::filesystem::path& instance_dir,
                             std::optional<PackOrigin> origin);
// Replaces the pack origin's skipped overrides and inert jars; no origin, no change.
Result<void> set_pack_origin_extras(const std::filesystem::path& instance_dir, std::vector<SkippedOverride> skipped,
                                    std::vector<InertLoaderJar> inert);

}  // namespace quarnel::mods

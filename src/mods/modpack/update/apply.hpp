#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "instances/journal/task_detail.hpp"
#include "mods/install/install.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/schema/status_records.hpp"
#include "mods/txn/record.hpp"
#include "mods/txn/txn.hpp"
#include "util/record_writer.hpp"

// The all-or-nothing step of a pack update: inside one content transaction the old files go
// aside, the new ones come from the warm jar cache, and the pack origin and the instance's
// version fields are rewritten; any failure undoes it all, a crash is undone at the next start.
namespace quarnel::mods::modpack {

struct PackUpdateRequest {
  std::filesystem::path data_root;
  std::filesystem::path instance_dir;
  ModpackUpdateDiff diff;  // MD5 files already re-keyed by the SHA-1 their download gave
  ModpackSummary summary;
  PackOrigin old_origin;
  std::string new_version_id;
  InstallProgressSink ticks;
  // What the downloaded jars' manifests say, by the lower-case SHA-1 of their cache entries:
  // the inert-jar check then needs no read once the files are in place.
  KnownJarMetas fetched_metas;
  // Called with the details once every file is placed, before the transaction closes; it should
  // return at once (the task report is written on a thread of the caller's meanwhile).
  std::function<void(const std::vector<instances::TaskDetail>&)> on_placed;
};

// The pack record's new text, made while the files download on the guess that the new jars
// add no inert jar (their manifests are not read yet): used only if that holds.
struct PackRecordDraft {
  std::vector<InertLoaderJar> inert_loader_jars;
  DraftRegistry registry;
};

// instance.json with the new version's fields, written and flushed under a temporary name while
// the record is written: put in place by a rename if the file still holds `base`.
struct StagedInstanceJson {
  std::string base;
  std::optional<util::StagedReplace> staged;  // none when it could not be made
};

// An update's open transaction: its plan written, nothing of the instance changed yet.
struct BegunPackUpdate {
  txn::ContentTxn open;
  std::vector<std::string> disabled_shas;  // lower case: the mods switched off before
  std::vector<bool> linked_aside;          // per file to set aside: its kept copy already linked
  // The jars of the mods folder the update leaves where they are, and what they say.
  std::vector<JarAt> kept_jars;
  KnownJarMetas kept_metas;
  // Made while the files download; none when it could not be made.
  std::future<std::optional<PackRecordDraft>> draft;
  std::future<StagedInstanceJson> instance_json;
};

struct PackUpdateApplied {
  std::vector<instances::TaskDetail> details;
  std::vector<InertLoaderJar> inert_loader_jars;
};

txn::PriorInstance prior_instance_of(const instances::InstanceFile& record);

// The new origin: the new files with a URL, then the old files without one; the old origin's
// identity, skipped overrides and substitutes carried over.
PackOrigin updated_pack_origin(const PackOrigin& old_origin, const ModpackSummary& summary,
                               std::vector<InertLoaderJar> inert);

// Plans the update from the instance as it is (under `lock`, its mods as `list_installed` gave
// them) and opens its transaction; reads only the instance, so it may run while the new files
// download. The diff's files must be keyed by SHA-1. ContentUpdateUnfinished when an earlier
// transaction is still open.
Result<BegunPackUpdate> begin_pack_update(txn::TxnLock lock, const ModpackUpdateDiff& diff,
                                          const PackOrigin& old_origin, const ModpackSummary& summary,
                                          const std::string& new_version_id, Result<std::vector<InstalledMod>> rows);

// Closes a begun update that will not go on (a download or a world backup failed): nothing was
// changed, so nothing is undone.
void abandon_pack_update(BegunPackUpdate begun);

// The steps in the begun transaction, then its commit. ModpackUpdateRolledBack (the file it
// stopped at; none for the pack record and instance.json) after a clean undo,
// ContentUpdateRollbackIncomplete when the undo left something behind.
Result<PackUpdateApplied> apply_pack_update(BegunPackUpdate begun, const PackUpdateRequest& request);

// Tests only: an error for a step ("set-aside", "place", "pack-origin", "instance-json") at a
// file (empty for the last two), or none to let it run. Unset in the program.
using PackUpdateFaultHook = std::function<std::optional<Error>(std::string_view step, std::string_view file)>;
void set_pack_update_fault_hook(PackUpdateFaultHook hook);

}  // namespace quarnel::mods::modpack

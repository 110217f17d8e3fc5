/*
 * Backs the IPC commands that list, install, remove and update an instance's resource packs and
 * shader packs. The functions hold little file logic of their own: they check the request, find
 * the instance folder, hand over to the asset operations and pass errors back as results. The four
 * that change packs take a shared write claim first, resolve the folder through one helper, and
 * write to the journal only after the operation has succeeded. Listing can go on without the
 * claim, and the update check takes none. The last function binds the commands to their IPC names.
 */
#include "mods/assets/commands.hpp"

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "instances/journal/journal.hpp"
#include "instances/store.hpp"
#include "mods/assets/asset_update.hpp"
#include "mods/assets/folder.hpp"
#include "mods/assets/operations.hpp"
#include "mods/assets/registry.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/local/probes.hpp"
#include "network/throttle.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::assets {

namespace fs = std::filesystem;
namespace v = error::variants;
namespace journal = instances::journal;

namespace {

// Adds one content event to the instance's journal. `from` and `to` carry version numbers: a
// catalogue install passes only `to`, an update from 1.0 to 1.1 passes both if the old row was
// found, and a removal or local install passes neither. It returns nothing, so a command's result
// does not depend on how the journal write went.
void record(const fs::path& dir, journal::ContentAction action, std::string subject,
            std::optional<std::string> from, std::optional<std::string> to) {
  journal::journal_record(dir, {journal::JournalEvent::Content{action, std::move(subject),
                                                              std::move(from), std::move(to),
                                                              std::nullopt, std::nullopt}});
}

// The instance's claim, then the kind, then its folder: the order every asset writer keeps.
Result<fs::path> writer_dir(core::App& app, const std::string& instance_id, ContentKind kind) {
  // Comes before the folder lookup, so an unsupported kind is the error reported even if the
  // instance id is bad as well. The claim is not taken here; callers must already hold it.
  if (auto ok = require_asset_kind(kind); !ok) return error::fail(std::move(ok.error()));
  return app.data_root().instance_dir(instance_id);
}

}  // namespace

Result<std::monostate> asset_install(core::App& app, std::string instance_id, ModVersion version,
                                     ContentKind kind) {
  // Held in a named local so that it lasts until the function returns, covering the journal write
  // as well as the install.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = writer_dir(app, instance_id, kind);
  if (!dir) return error::fail(std::move(dir.error()));
  // Runs as background traffic, so searches stay responsive while a pack downloads.
  auto done = install_asset(app.data_root().app_dir(), *dir, version, kind, std::nullopt);
  // Leaving here on failure keeps an install that did not happen out of the journal.
  if (!done) return error::fail(std::move(done.error()));
  record(*dir, journal::ContentAction::AssetInstalled, version.name, std::nullopt,
         version.version_number);
  return std::monostate{};
}

Result<AssetListing> assets_list(core::App& app, std::string instance_id, ContentKind kind) {
  // Refused while an exclusive operation swaps files: list what is stored, reconcile nothing.
  auto claim = process::claim_shared_write(instance_id);
  // A refused claim has not ended the call at this point, unlike in the writers; a bad kind or an
  // unresolved folder does.
  if (auto ok = require_asset_kind(kind); !ok) return error::fail(std::move(ok.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Has to run before the listing is built from the registry. A failure costs only a log line, and
  // the listing carries on with the rows it finds.
  if (auto seeded = backfill_asset_registry(*dir); !seeded)
    diag::write("[assets_list] backfill failed (non-fatal): " + seeded.error().message());
  // The flag says whether the claim was obtained, and so whether this call may reconcile or must
  // answer from the stored rows. The claim stays in scope until the listing is complete.
  return reconcile_asset_folder(*dir, kind, claim.has_value());
}

Result<AssetRemoval> asset_uninstall(core::App& app, std::string instance_id, ContentKind kind,
                                     std::string filename) {
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = writer_dir(app, instance_id, kind);
  if (!dir) return error::fail(std::move(dir.error()));
  auto removed = remove_asset(*dir, kind, filename);
  if (!removed) return error::fail(std::move(removed.error()));
  // The removal yields two things: the subject, which names the pack in the journal, and the
  // outcome, which is all the caller gets.
  record(*dir, journal::ContentAction::AssetRemoved, removed->subject, std::nullopt, std::nullopt);
  return removed->outcome;
}

Result<InstalledAsset> asset_install_local(core::App& app, std::string instance_id,
                                           ContentKind kind, std::string file_path) {
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = writer_dir(app, instance_id, kind);
  if (!dir) return error::fail(std::move(dir.error()));
  // Regular files only, under the cap: a FIFO or device picked by mistake is never opened.
  auto bytes = local::read_picked_file(file_path);
  if (!bytes) return error::fail(std::move(bytes.error()));
  const fs::path picked(file_path);
  const std::string name = picked.filename().string();
  // A path can end without a usable name: `packs/` gives an empty one and `packs/..` gives `..`.
  // The name is passed on as the pack's file name, so these are turned down before the install.
  if (name.empty() || name == "." || name == "..")
    return error::fail(
        v::ModsInstancePath{.path = file_path, .details = "dropped path has no filename"});
  auto row = install_local_asset(*dir, kind, name, *bytes);
  if (!row) {
    const auto* decode = row.error().get<v::ModsDecode>();
    // Matched by text, so this label must stay identical to the one the local install puts in its
    // decode error; otherwise the user gets the general error instead of being told the file is
    // not an archive. `decode` points into `row`'s error, so its details are copied out before
    // that error is moved anywhere.
    if (decode && decode->platform == "local asset zip")
      return error::fail(v::PickedFileUnusable{.path = file_path,
                                               .problem = error::PickedFileProblem::NotAnArchive,
                                               .details = decode->details});
    return error::fail(std::move(row.error()));
  }
  record(*dir, journal::ContentAction::AssetInstalled, row->name, std::nullopt, std::nullopt);
  return row;
}

// Takes no claim, as it only reads. Failing to load the kind, folder, instance file or rows ends
// the whole call, while a failed catalogue lookup affects just its own row.
Result<std::vector<AssetUpdateCheck>> assets_check_updates(core::App& app, std::string instance_id,
                                                           ContentKind kind) {
  if (auto ok = require_asset_kind(kind); !ok) return error::fail(std::move(ok.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto record_file = instances::load_instance_file(app.data_root(), instance_id);
  if (!record_file) return error::fail(std::move(record_file.error()));
  auto rows = asset_rows_of_kind(*dir, kind);
  if (!rows) return error::fail(std::move(rows.error()));
  std::vector<AssetUpdateCheck> out;
  for (const auto& row : *rows) {
    // Both the source and the project id are needed to ask a catalogue. A row lacking either, such
    // as a hand-placed pack, is left out of the answer, so the result can be shorter than the list
    // of packs.
    if (!row.source || !row.project_id) continue;
    auto offered = platform_for(*row.source)->versions(*row.project_id, record_file->mc_version,
                                                       std::nullopt);
    // With three packs and one failed lookup, the answer still has three entries, one of them
    // `CheckFailed` with the error's message.
    AssetUpdateState state = offered ? classify_asset_update(row.version_id, *offered)
                                     : AssetUpdateState{AssetUpdateState::CheckFailed{
                                           offered.error().message()}};
    out.push_back(AssetUpdateCheck{row.filename, row.name, std::move(state)});
  }
  return out;
}

Result<AssetUpdateOutcome> asset_update_one(core::App& app, std::string instance_id,
                                            ContentKind kind, std::string old_filename,
                                            ModVersion target) {
  // Taken outside the lambda, so it outlasts the whole foreground run, journal write included.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  // The user is watching this one download: its requests go ahead of background traffic.
  return network::run_in_foreground([&]() -> Result<AssetUpdateOutcome> {
    auto dir = writer_dir(app, instance_id, kind);
    if (!dir) return error::fail(std::move(dir.error()));
    std::optional<std::string> from;
    // The old version number is read before the install, which may replace the row holding it. It
    // serves only the journal, so unreadable rows or no match leave `from` empty and the update
    // goes ahead.
    if (auto rows = asset_rows_of_kind(*dir, kind)) {
      for (const auto& r : *rows) {
        // ASCII case is ignored, so `Pack.ZIP` finds a row stored as `pack.zip`.
        if (util::ascii_iequals(r.filename, old_filename)) {
          from = r.version_number;
          break;
        }
      }
    }
    // The same operation as a plain install, but given the old file name so that it knows which
    // pack is being superseded.
    auto outcome = install_asset(app.data_root().app_dir(), *dir, target, kind, old_filename);
    if (!outcome) return error::fail(std::move(outcome.error()));
    record(*dir, journal::ContentAction::AssetUpdated, target.name, std::move(from),
           target.version_number);
    return outcome;
  });
}

void register_asset_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // The names follow the order of the C++ parameters, with `old_filename` exposed as
  // `oldFilename`. C++ cannot supply parameter names itself, so a parameter added, removed or
  // moved above needs the same change in its list here.
  registry.add(ipc::def_command<&asset_install>(
      "asset_install", Mode::Async, {"app", "instanceId", "version", "kind"},
      " Downloads one catalogue build of a resource pack or shader pack into the instance and\n"
      " records it. The file name and distribution are vetted before anything is downloaded.\n"
      " Runs under the shared maintenance claim, as background traffic."));
  registry.add(ipc::def_command<&assets_list>(
      "assets_list", Mode::Async, {"app", "instanceId", "kind"},
      " The instance's resource packs or shader packs: registry rows reconciled with the kind's\n"
      " folder (hand-placed packs adopted, vanished ones dropped) and its unpacked pack folders.\n"
      " While an exclusive operation holds the instance, the rows as stored."));
  registry.add(ipc::def_command<&asset_uninstall>(
      "asset_uninstall", Mode::Async, {"app", "instanceId", "kind", "filename"},
      " Removes a pack file or unpacked pack folder: a catalogue file is deleted, anything the\n"
      " launcher could not download again goes to the recycle bin. Answers where it went."));
  registry.add(ipc::def_command<&asset_install_local>(
      "asset_install_local", Mode::Async, {"app", "instanceId", "kind", "filePath"},
      " Installs a `.zip` from disk as a resource pack or shader pack without a catalogue\n"
      " source. A pack it replaces that could not be downloaded again goes to the recycle bin."));
  registry.add(ipc::def_command<&assets_check_updates>(
      "assets_check_updates", Mode::Async, {"app", "instanceId", "kind"},
      " For every pack of the kind with a catalogue identity, whether a newer build exists for\n"
      " the instance's game version. Writes nothing."));
  registry.add(ipc::def_command<&asset_update_one>(
      "asset_update_one", Mode::Async, {"app", "instanceId", "kind", "oldFilename", "target"},
      " Replaces an installed pack by another build; when the file name moved, the superseded\n"
      " file goes afterwards. `old_file_kept` says why it stayed (a running game holds it)."));
}

}  // namespace quarnel::mods::assets

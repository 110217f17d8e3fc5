/*
 * Serves the commands that preview and run a copy of mod data between two instances. Both check
 * the data root, refuse equal ids and load both instance files before they go further. The preview
 * takes no claims and only measures; the copy claims both instances, hands the folders to the
 * engine and notes a successful result in the target's journal. transfer_mod_data is a thin
 * wrapper that supplies the real file-system calls and the progress channel, so the body can also
 * run with another environment.
 */
#include "transfer/commands.hpp"

#include "data_root/folders/write_guard.hpp"
#include "instances/clone/clone_commands.hpp"
#include "instances/journal/journal.hpp"
#include "instances/store.hpp"
#include "platform/fs_entry.hpp"
#include "platform/trash.hpp"
#include "process/instance_claims.hpp"
#include "transfer/preview.hpp"

namespace quarnel::transfer {

namespace fs = std::filesystem;
namespace v = error::variants;
namespace journal = instances::journal;

// The engine undoes the transfer when rename returns an error code, but a recycle that returns a
// text only leaves the replaced files where they are. Fields not set here keep the defaults of
// TransferEnv.
TransferEnv default_transfer_env() {
  TransferEnv env;
  env.rename = [](const fs::path& from, const fs::path& to) {
    return platform::rename_no_replace(from, to);
  };
  env.recycle = [](const fs::path& folder) { return platform::recycle_path(folder); };
  return env;
}

Result<TransferOutcome> transfer_mod_data_body(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view target_id,
                                               const TransferSelection& selection,
                                               OnConflict on_conflict, const TransferEnv& env,
                                               const TransferProgressFn& progress) {
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  // With equal ids the source would be copied onto itself, and the second claim below would ask
  // for an instance this call already holds.
  if (source_id == target_id) return error::fail(v::TransferInvalidSelection{.name = std::string(source_id)});
  // Both records are loaded before the claims because the busy errors name the instance by its
  // display name.
  auto source = instances::load_instance_file(root, source_id);
  if (!source) return error::fail(std::move(source.error()));
  auto target = instances::load_instance_file(root, target_id);
  if (!target) return error::fail(std::move(target.error()));

  // Target first, then source; a refused source gives the target back.
  auto target_claim = process::claim_write(target_id);
  // Both claims are locals of this function, so they last through the engine run and the journal
  // entry and end when it returns, on failure as well.
  if (!target_claim) {
    return error::fail(v::TransferInstanceBusy{.instance_name = target->name, .role = error::TransferRole::Target});
  }
  auto source_claim = process::claim_write(source_id);
  if (!source_claim) {
    return error::fail(v::TransferInstanceBusy{.instance_name = source->name, .role = error::TransferRole::Source});
  }
  auto source_dir = root.instance_dir(source_id);
  if (!source_dir) return error::fail(v::Io{.path = "<minecraft_dir>", .details = source_dir.error().message()});
  auto target_dir = root.instance_dir(target_id);
  if (!target_dir) return error::fail(v::Io{.path = "<instance_dir>", .details = target_dir.error().message()});

  // The source is passed as its game folder but the target as its instance folder: the engine adds
  // `.minecraft` itself and keeps its work folder and the replaced files beside it.
  auto outcome = transfer_engine_run(*source_dir / ".minecraft", *target_dir, source->name,
                                     target->name, selection, on_conflict, env, progress);
  if (!outcome) return outcome;
  // Reached only on success, and also when nothing was copied: a run that kept every existing file
  // is journaled with 0 affected. The entry goes to the target, with the source as its subject.
  journal::journal_record(*target_dir, journal::JournalEvent{journal::JournalEvent::Content{
                                  .action = journal::ContentAction::DataCopied,
                                  .subject = source->name,
                                  .from_version = std::nullopt,
                                  .to_version = std::nullopt,
                                  .affected = static_cast<double>(outcome->copied),
                                  .report_id = std::nullopt}});
  return outcome;
}

// Takes no claims, so the answer is a snapshot that may be out of date when the copy starts; the
// engine scans the folders again for itself.
Result<TransferPreview> transfer_scan(core::App& app, std::string source_id,
                                      std::string target_id) {
  const auto& root = app.data_root();
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  if (source_id == target_id) return error::fail(v::TransferInvalidSelection{.name = source_id});
  // The loaded records are dropped; the calls are here so that an instance that cannot be loaded
  // fails with its own error.
  if (auto r = instances::load_instance_file(root, source_id); !r) return error::fail(std::move(r.error()));
  if (auto r = instances::load_instance_file(root, target_id); !r) return error::fail(std::move(r.error()));
  auto source = instances::game_dir_of(root, source_id);
  if (!source) return error::fail(std::move(source.error()));
  auto target = instances::game_dir_of(root, target_id);
  if (!target) return error::fail(std::move(target.error()));
  std::optional<double> free_mb;
  // Unknown free space does not fail the scan; the preview is then built without a figure.
  if (auto free = volume_free_mb(*target)) free_mb = static_cast<double>(*free);
  auto preview = build_transfer_preview(*source, *target, free_mb);
  if (!preview) return error::fail(error::io_error(source->string(), preview.error()));
  return std::move(*preview);
}

Result<TransferOutcome> transfer_mod_data(core::App& app, std::string source_id,
                                          std::string target_id, TransferSelection selection,
                                          OnConflict on_conflict,
                                          ipc::Channel<TransferProgress> on_progress) {
  // Capturing the channel by reference works because the engine makes its progress calls before it
  // returns. While staging they come from worker threads, one at a time under the engine's mutex.
  return transfer_mod_data_body(app.data_root(), source_id, target_id, selection, on_conflict,
                                default_transfer_env(),
                                [&](const TransferProgress& p) { on_progress.send(p); });
}

// The name lists of the two transfer commands follow the parameter order of their functions, so a
// changed signature needs the same change here.
void register_transfer_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&transfer_scan>(
      "transfer_scan", ipc::Mode::Async, {"app", "source_id", "target_id"},
      " What a copy of mod data from one instance into another would take, and what refuses it."));
  registry.add(ipc::def_command<&transfer_mod_data>(
      "transfer_mod_data", ipc::Mode::Async,
      {"app", "source_id", "target_id", "selection", "on_conflict", "on_progress"},
      " Copies the chosen mod data from one instance into another. Both are claimed for the\n"
      " whole copy; a failed or interrupted copy leaves the target as it was."));
  registry.add(ipc::def_command<&instances::mod_data_scan>(
      "mod_data_scan", ipc::Mode::Async, {"app", "id"},
      " How many files and bytes of mod data a clone of the instance would copy."));
}

}  // namespace quarnel::transfer

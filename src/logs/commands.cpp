/*
 * Puts thin command handlers over the log, diagnosis and repair functions and enters them by name
 * in a command registry. Handlers with a path parameter hold it against log roots before the file
 * is used: the roots of one instance where an instance id comes along, those of all instances
 * otherwise. Failures travel up as the Result's error, while "nothing found" is a success holding
 * an empty optional. No state is kept between calls, so building a repair plan diagnoses the log
 * again from its path.
 */
#include "logs/commands.hpp"

#include "logs/diagnose/cited.hpp"
#include "logs/diagnose/repair.hpp"
#include "logs/share.hpp"
#include "mods/repair/plan_builder.hpp"
#include "platform/shell.hpp"

namespace quarnel::logs {

using ipc::def_command;
using ipc::Mode;

namespace {

// The roots are gathered for this one instance, which ties the path to the id that later steps
// use. A log of another instance is meant for in_any_instance_roots.
Result<void> in_instance_roots(const data_root::DataRoot& root, std::string_view instance_id,
                               const std::string& path) {
  auto roots = instance_log_roots(root, instance_id);
  if (!roots) return error::fail(std::move(roots.error()));
  return ensure_in_log_roots(path, *roots);
}

// The front end may name a log of any instance.
Result<void> in_any_instance_roots(const data_root::DataRoot& root, const std::string& path) {
  // The roots come from the instances, so with no instance present every path is refused, the
  // launcher's own log included.
  auto roots = all_instance_log_roots(root);
  if (!roots) return error::fail(std::move(roots.error()));
  return ensure_in_log_roots(path, *roots);
}

}  // namespace

// Each extractor scans the whole text on its own, so their order does not matter.
mods::repair::LogFacts log_facts(std::string_view text) {
  return mods::repair::LogFacts{.corrupt_jar = extract_corrupt_jar(text),
                                .conflict_names = extract_conflict_mods(text),
                                .cited = scan_cited_mods(text),
                                .mismatched_ids = parse_mismatched_mod_list(text)};
}

Result<std::vector<LogFileMeta>> list_log_files(core::App& app, std::string instance_id) {
  return list_logs_in_roots(app.data_root(), instance_id);
}

Result<std::string> read_log_file(core::App& app, std::string path, double max_bytes) {
  if (auto inside = in_any_instance_roots(app.data_root(), path); !inside)
    return error::fail(std::move(inside.error()));
  // The bound arrives as a double, so any JSON number will do: -5 becomes 0 and selects the
  // default, 65537.9 becomes 65537, and 1e300 ends at the upper clamp.
  return read_log_answer(path, saturate_to_u64(max_bytes));
}

Result<std::optional<CrashReport>> latest_crash(core::App& app, std::string instance_id) {
  return find_latest_crash(app.data_root(), instance_id);
}

Result<std::optional<Diagnosis>> diagnose_log(core::App& app, std::string instance_id, std::string path) {
  const auto& root = app.data_root();
  if (auto inside = in_instance_roots(root, instance_id, path); !inside)
    return error::fail(std::move(inside.error()));
  auto found = diagnose(path);
  if (!found) return error::fail(std::move(found.error()));
  // A log that was read but shows no known problem is a success with an empty optional, not an
  // error.
  if (!*found) return std::optional<Diagnosis>();
  // The first star opens the Result, the second the optional. The diagnosis is moved out, so found
  // must not be used after this.
  return confirm_diagnosis(std::move(**found), path, root, instance_id);
}

Result<LatestDiagnosis> diagnose_latest(core::App& app, std::string instance_id) {
  return diagnose_latest_of(app.data_root(), instance_id);
}

Result<AnnotateResult> annotate_log_file(core::App& app, std::string path, double max_bytes,
                                         AnnotateSide side) {
  if (auto inside = in_any_instance_roots(app.data_root(), path); !inside)
    return error::fail(std::move(inside.error()));
  auto text = read_log_bounded(path, saturate_to_u64(max_bytes));
  if (!text) return error::fail(std::move(text.error()));
  // annotate_lines gets only the text that was read, so its line numbers count from the start of
  // that text, not of the file. For a log cut to its tail they match the viewer's lines only if
  // both were read with the same max_bytes.
  return annotate_lines(*text, side);
}

Result<AnnotateResult> annotate_log_text(std::string text, AnnotateSide side) {
  // The text comes from the caller and no file is opened, so there is no root check; the cut comes
  // first to limit what annotate_lines has to scan.
  return annotate_lines(cut_to_annotation_limit(std::move(text)), side);
}

Result<std::optional<mods::repair::RepairPlan>> build_repair_plan(core::App& app, std::string instance_id,
                                                                  std::string path) {
  using Plan = std::optional<mods::repair::RepairPlan>;
  const auto& root = app.data_root();
  if (auto inside = in_instance_roots(root, instance_id, path); !inside)
    return error::fail(std::move(inside.error()));
  auto found = diagnose(path);
  if (!found) return error::fail(std::move(found.error()));
  // Null covers two cases: no known problem, or a problem that carries no repair. Testing both
  // here makes the dereferences of found below valid.
  if (!*found || !(*found)->repair) return Plan();
  // diagnose hands back no text, so the log is read again for its facts, up to a fixed bound
  // because this command takes no max_bytes.
  auto text = read_log_bounded(path, kDiagnoseReadBound);
  if (!text) return error::fail(std::move(text.error()));
  return mods::repair::build_repair_plan_for(root, instance_id, *(*found)->repair, (*found)->pattern_id,
                                             log_facts(*text));
}

Result<std::monostate> execute_repair(core::App& app, std::string instance_id, RepairChoice choice) {
  // Whatever execute_repair_for holds on success is dropped; the caller learns only that it
  // worked.
  if (auto done = execute_repair_for(app, instance_id, choice); !done) return error::fail(std::move(done.error()));
  return std::monostate{};
}

Result<std::string> share_log_to_mclogs(std::string content) { return share_log(content); }
Result<std::monostate> open_log_folder(core::App& app, std::string path) {
  if (auto inside = in_any_instance_roots(app.data_root(), path); !inside)
    return error::fail(std::move(inside.error()));
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name such as latest.log has an empty parent path, which leaves no folder to open.
  if (folder.empty()) return error::fail(error::io_failure(path, "log file has no parent dir"));
  if (auto opened = platform::current_shell()->open_path(folder); !opened)
    return error::fail(platform::opener_error(folder, opened.error()));
  return std::monostate{};
}

Result<std::monostate> delete_log_file(core::App& app, std::string path) {
  auto roots = all_instance_log_roots(app.data_root());
  if (!roots) return error::fail(std::move(roots.error()));
  // The roots go along with the path, and a path outside them is refused in this call, so no
  // separate check precedes it. The freed amount is not passed on.
  auto freed = delete_one_log(app.data_root(), path, *roots);
  if (!freed) return error::fail(std::move(freed.error()));
  return std::monostate{};
}

// Registered as clear_old_logs. The separate C++ name lets the registration take the address of
// exactly one function.
Result<CleanupResult> clear_old_logs_command(core::App& app, std::string instance_id) {
  return clear_old_logs(app.data_root(), instance_id);
}

Result<CleanupResult> apply_log_retention(core::App& app, std::string instance_id) {
  return apply_configured_retention(app.data_root(), instance_id);
}

Result<ServerDiagnosis> server_diagnose(core::App& app, std::string id) {
  return diagnose_server(app.data_root(), id);
}

// The names in braces follow the handler's parameters in order, so a changed signature needs its
// list changed too. The app is filled in from the call context; the rest come from the payload in
// camel case, instance_id as instanceId.
void register_log_commands(ipc::CommandRegistry& registry) {
  registry.add(def_command<&list_log_files>(
      "list_log_files", Mode::Sync, {"app", "instance_id"},
      " The instance's log files in its four log folders, newest first."));
  registry.add(def_command<&read_log_file>(
      "read_log_file", Mode::Async, {"app", "path", "max_bytes"},
      " A log's text: the tail of a plain file, the head of a `.gz` one, at most `maxBytes`\n"
      " (0: 5 MiB; clamped to 64 KiB .. 100 MiB)."));
  registry.add(def_command<&latest_crash>(
      "latest_crash", Mode::Sync, {"app", "instance_id"},
      " The instance's newest crash report with its first 500 characters, or null."));
  registry.add(def_command<&diagnose_log>(
      "diagnose_log", Mode::Async, {"app", "instance_id", "path"},
      " The known problem a log of this instance shows, or null."));
  registry.add(def_command<&diagnose_latest>(
      "diagnose_latest", Mode::Async, {"app", "instance_id"},
      " The diagnosis of the instance's newest diagnosable log, with its banner status."));
  registry.add(def_command<&annotate_log_file>(
      "annotate_log_file", Mode::Async, {"app", "path", "max_bytes", "side"},
      " Hint cards for the lines of a log file, read as `read_log_file` reads it."));
  registry.add(def_command<&annotate_log_text>(
      "annotate_log_text", Mode::Async, {"text", "side"},
      " Hint cards for the lines of a text (at most 25 MiB of it)."));
  registry.add(def_command<&build_repair_plan>(
      "build_repair_plan", Mode::Async, {"app", "instance_id", "path"},
      " The concrete fix for a diagnosed log, or null when no safe fix can be built."));
  registry.add(def_command<&execute_repair>(
      "execute_repair", Mode::Async, {"app", "instance_id", "choice"},
      " Carries out the confirmed fix and marks the diagnosed log as handled."));
  registry.add(def_command<&share_log_to_mclogs>(
      "share_log_to_mclogs", Mode::Async, {"content"},
      " Uploads the text, personal data removed, to mclo.gs; answers the link."));
}

void register_log_folder_commands(ipc::CommandRegistry& registry) {
  registry.add(def_command<&open_log_folder>(
      "open_log_folder", Mode::Async, {"app", "path"},
      " Opens the folder holding the log in the file manager."));
  registry.add(def_command<&delete_log_file>(
      "delete_log_file", Mode::Sync, {"app", "path"},
      " Deletes one file from an instance's log folders."));
  registry.add(def_command<&clear_old_logs_command>(
      "clear_old_logs", Mode::Sync, {"app", "instance_id"},
      " Deletes every log of the instance except `latest.log`, `debug.log` and the launcher's\n"
      " own, whatever the retention policy."));
  registry.add(def_command<&apply_log_retention>(
      "apply_log_retention", Mode::Sync, {"app", "instance_id"},
      " Applies the stored log retention policy to the instance's logs. Zero counts while the\n"
      " policy is disabled; `latest.log` and `debug.log` are never deleted."));
}

// The payload key is id, not instanceId, because it names a server.
void register_server_diagnose_command(ipc::CommandRegistry& registry) {
  registry.add(def_command<&server_diagnose>(
      "server_diagnose", Mode::Async, {"app", "id"},
      " What a local server's console log, crash reports and state say went wrong."));
}

}  // namespace quarnel::logs

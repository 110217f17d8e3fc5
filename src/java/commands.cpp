/*
 * Carries out the Java commands: probing a path, listing installed Javas, working out which major
 * an instance needs, and saving a choice per instance or per major. Both saving commands run a
 * typed path through check_java before they touch a record, so a refused path leaves the files as
 * they were. The needed major comes from the instance's record, which names a version, and then
 * from that version's JSON file. Detection results are cached for the whole process behind a
 * mutex, while the other commands read their records again on each call.
 */
#include "java/commands.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "data_root/log.hpp"
#include "data_root/folders/write_guard.hpp"
#include "instances/settings/app_file.hpp"
#include "java/paths.hpp"
#include "java/probe.hpp"
#include "java/version_need.hpp"
#include "process/child.hpp"
#include "util/safe_id.hpp"

namespace quarnel::java {

namespace fs = std::filesystem;
namespace v = error::variants;
using java::JavaOrigin;

namespace {

// Exists only for a Java that passed both normalising and probing. `path` is the text of the very
// path that was probed.
struct CheckedJava {
  std::string path;  // normalised, as stored
  java::JavaReport report;
};

// Normalises and probes a typed path; a refusal names the typed text, or the normalised path
// once normalisation passed.
Result<CheckedJava> check_java(const std::string& typed, std::optional<std::uint32_t> required,
                               const JavaOrigin& origin) {
  // Both steps return either a value or a reason, so each result is tested for the reason first
  // and std::get is reached only once that is ruled out.
  auto normalized = java::normalize_java_path(typed);
  if (auto* reason = std::get_if<java::JavaUnusableReason>(&normalized)) {
    return error::fail(
        v::JavaUnusable{.path = typed, .origin = origin, .reason = std::move(*reason)});
  }
  const fs::path& exe = std::get<fs::path>(normalized);
  const std::string text = process::lossy_utf8(exe.string());
  auto probed = java::probe_java(exe, required);
  if (auto* reason = std::get_if<java::JavaUnusableReason>(&probed)) {
    return error::fail(
        v::JavaUnusable{.path = text, .origin = origin, .reason = std::move(*reason)});
  }
  return CheckedJava{text, std::get<java::JavaReport>(std::move(probed))};
}

// The id is turned into a checked instance name before it becomes part of a path; a refused id
// returns its error without any file being read.
Result<instances::InstanceFile> load_instance_file(const data_root::DataRoot& root,
                                                   std::string_view id) {
  const auto safe = root.instance_name(id);
  if (!safe) return error::fail(safe.error());
  return instances::read_instance_json(root.instance_json(*safe));
}

// <versions>/<id>/<id>.json; none for an id that is not one plain folder name (the record can
// be edited by hand, and the id is joined to the versions folder).
std::optional<fs::path> version_json_path(const fs::path& versions, const std::string& id) {
  if (!util::is_safe_folder_name(id)) return std::nullopt;
  // The ending is appended to the id as text. For 1.20.1 this gives 1.20.1.json, where replacing
  // the extension would cut off the last ".1".
  return versions / id / (id + ".json");
}

// The mutex guards both members. An empty `list` means nothing is cached, and an empty
// `environment` means detection uses the machine's current one.
struct DetectState {
  std::mutex mutex;
  std::optional<std::vector<java::DetectedJava>> list;
  std::optional<java::DetectEnvironment> environment;
};

// Created on first use, and the language makes that safe when several threads arrive at once.
DetectState& detect_state() {
  static DetectState s;
  return s;
}

}  // namespace

// Has three outcomes: an error when the record or the version file cannot be read, none when the
// record gives no version or one that is not a plain folder name, and otherwise whatever the
// version file says. Callers must check the Result first and then the optional inside it.
Result<std::optional<JavaNeed>> instance_need(const data_root::DataRoot& root,
                                              std::string_view id) {
  auto record = load_instance_file(root, id);
  if (!record) return error::fail(std::move(record.error()));
  const auto version = instances::instance_version_id(*record);
  if (!version) return std::optional<java::JavaNeed>{};
  const auto file = version_json_path(root.versions_dir(), *version);
  if (!file) return std::optional<java::JavaNeed>{};
  return java::read_java_need(*file);
}

// The swap leaves the previous environment in `env` to be returned, so a caller can put it back
// later. The cached list is dropped under the same lock because it was found with the old
// environment.
std::optional<java::DetectEnvironment> set_detect_environment(
    std::optional<java::DetectEnvironment> env) {
  std::lock_guard lock(detect_state().mutex);
  std::swap(detect_state().environment, env);
  detect_state().list.reset();
  return env;
}

Result<java::JavaReport> java_check(std::string path, std::optional<std::uint32_t> required_major) {
  auto checked = check_java(path, required_major, JavaOrigin{JavaOrigin::Instance{}});
  if (!checked) return error::fail(std::move(checked.error()));
  return std::move(checked->report);
}

// Takes the lock twice, to read the cache and later to store the result, and detects in between
// without it, so a slow search does not block other callers. Two calls that both find no list
// therefore both search, and the one that finishes last sets the cache. `refresh` skips the cached
// list but still replaces it.
Result<std::vector<java::DetectedJava>> java_detect(core::App& app, bool refresh) {
  DetectState& state = detect_state();
  java::DetectEnvironment env;
  {
    std::lock_guard lock(state.mutex);
    if (!refresh && state.list) return *state.list;
    env = state.environment.value_or(java::current_detect_environment());
  }
  auto list = java::detect_javas(app.data_root().jres_dir(), env);
  std::lock_guard lock(state.mutex);
  state.list = list;
  return list;
}

// Unwraps instance_need in two steps, so "not known" stays an empty value and does not become an
// error.
Result<std::optional<std::uint32_t>> instance_java_requirement(core::App& app, std::string id) {
  auto need = instance_need(app.data_root(), id);
  if (!need) return error::fail(std::move(need.error()));
  if (!*need) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>((*need)->major);
}

// The order matters: path, need, probe, then write. Only a custom choice is checked; any other
// choice, or none, goes straight to the write and leaves the report empty.
Result<JavaSaved> set_instance_java(core::App& app, std::string id,
                                    std::optional<instances::JavaChoice> choice) {
  const data_root::DataRoot& root = app.data_root();
  std::optional<java::JavaReport> report;
  if (choice) {
    if (auto* custom = std::get_if<instances::JavaChoice::Custom>(&choice->value)) {
      const JavaOrigin origin{JavaOrigin::Instance{}};
      // check_java normalises again below. Doing it here first means an unusable path is reported
      // as such even when the instance's record or version file cannot be read.
      auto normalized = java::normalize_java_path(custom->path);
      if (auto* refused = std::get_if<java::JavaUnusableReason>(&normalized)) {
        return error::fail(
            v::JavaUnusable{.path = custom->path, .origin = origin, .reason = std::move(*refused)});
      }
      auto need = instance_need(root, id);
      if (!need) return error::fail(std::move(need.error()));
      // Stays empty when the need is unknown, and the Java is then probed without a required
      // major.
      std::optional<std::uint32_t> required;
      if (*need) required = (*need)->major;
      auto checked = check_java(custom->path, required, origin);
      if (!checked) return error::fail(std::move(checked.error()));
      // `custom` points into `choice`, so this changes what the update below stores: the
      // normalised path in place of the typed one.
      custom->path = checked->path;
      report = std::move(checked->report);
    }
  }
  auto dir = root.instance_dir(id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto written = instances::update_instance_json(*dir / "instance.json", [&](instances::InstanceFile& r) {
    // Moves the choice into the record, so nothing after this may read `choice`.
    r.java = std::move(choice);
    return true;
  });
  if (!written) return error::fail(std::move(written.error()));
  // Loaded again so that the reply shows the instance after the update. An error from here on does
  // not undo the saved choice.
  auto instance = instances::load_instance_with_status(root, id);
  if (!instance) return error::fail(std::move(instance.error()));
  return JavaSaved{std::move(*instance), std::move(report)};
}

// Drops every row for `major`, duplicates included, then appends the new row and sorts. With rows
// 8, 17, 21 and a new 17, the list goes through 8, 21, 17 and ends as 8, 17, 21. The row's own
// major is not compared with `major`, so the caller must pass matching values.
std::vector<instances::JavaDefault> replace_java_default_row(
    const std::vector<instances::JavaDefault>& rows, std::uint32_t major,
    const std::optional<instances::JavaDefault>& row) {
  std::vector<instances::JavaDefault> out;
  for (const auto& r : rows)
    if (r.major != major) out.push_back(r);
  if (row) out.push_back(*row);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.major < b.major; });
  return out;
}

// Without a path, `row` stays empty and the update removes the major's row; there is nothing to
// probe and no report.
Result<JavaDefaultSaved> set_java_default(core::App& app, std::uint32_t major,
                                          std::optional<std::string> path) {
  std::optional<instances::JavaDefault> row;
  std::optional<java::JavaReport> report;
  if (path) {
    // Probed before the lock: a slow Java never holds up other writers of app.json.
    auto checked = check_java(*path, major, JavaOrigin{JavaOrigin::Default{major}});
    if (!checked) return error::fail(std::move(checked.error()));
    row = instances::JavaDefault{major, checked->path};
    report = std::move(checked->report);
  }
  auto record =
      instances::update_app_file(app.data_root().app_file(), [&](instances::AppFile& file) {
        // The new list is built from the rows in the record handed to the callback, not from an
        // earlier copy, so changes saved by others during the probe are kept.
        auto rows = replace_java_default_row(file.general.java_defaults, major, row);
        // Covers saving the same path again or removing a major that has no row. Rows that were
        // out of order count as a change, since the rebuilt list is sorted.
        if (rows == file.general.java_defaults) return false;
        file.general.java_defaults = std::move(rows);
        return true;
      });
  if (!record) return error::fail(std::move(record.error()));
  return JavaDefaultSaved{std::move(record->general), std::move(report)};
}

// The set removes duplicates and sorts: needs of 21, 17 and 21 come back as 17, 21. An instance
// without a usable version is skipped, and a version file that fails to read is logged and passed
// over, so one bad file does not hide the majors of the others.
Result<std::vector<std::uint32_t>> java_required_majors(core::App& app) {
  const data_root::DataRoot& root = app.data_root();
  std::set<std::uint32_t> majors;
  for (const auto& record : instances::list_instance_files(root)) {
    const auto version = instances::instance_version_id(record);
    if (!version) continue;
    const auto file = version_json_path(root.versions_dir(), *version);
    if (!file) continue;
    auto need = java::read_java_need(*file);
    if (!need) {
      const auto* io = need.error().get<v::Io>();
      // This is the prefix ipc::record_parse_error puts before its reason. It is 7 characters
      // long, which is what substr(7) below removes, so the two must change together.
      const bool parse = io && io->details.starts_with("parse: ");
      data_root::log_line("java majors: " + file->string() +
                          (parse ? " unparsable: " : " unreadable: ") +
                          (parse ? io->details.substr(7) : error::error_display(need.error())));
      continue;
    }
    if (*need) majors.insert((*need)->major);
  }
  return std::vector<std::uint32_t>(majors.begin(), majors.end());
}

// The names in braces follow the function's parameters in order, `app` included, so a changed
// signature needs its list changed too.
void register_java_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&set_instance_java>(
      "set_instance_java", ipc::Mode::Async, {"app", "id", "choice"},
      " Store an instance's Java. A custom path is normalised and probed against\n"
      " the instance's need FIRST; an unusable one is refused and nothing is\n"
      " written. Not behind the maintenance gate, like the heap and the JVM\n"
      " arguments: it changes no file the game or a migration touches, and it\n"
      " applies from the next launch."));
  registry.add(ipc::def_command<&instance_java_requirement>(
      "instance_java_requirement", ipc::Mode::Async, {"app", "id"},
      " The Java major an instance's installed version needs; `None` when it is not\n"
      " installed yet. Reads the version JSON on disk — the one launch reads — and\n"
      " never the network."));
  registry.add(ipc::def_command<&java_detect>(
      "java_detect", ipc::Mode::Async, {"app", "refresh"},
      " The Javas installed on this machine, Quarnel's own runtimes excluded."));
  // The list has no `app` because java_check works from its arguments alone and reads no record.
  registry.add(ipc::def_command<&java_check>(
      "java_check", ipc::Mode::Async, {"path", "required_major"},
      " Probe a path against an optional requirement, without saving it. The\n"
      " origin on a refusal is nominal: the UI shows the reason, not the origin."));
  registry.add(ipc::def_command<&java_required_majors>(
      "java_required_majors", ipc::Mode::Async, {"app"},
      " The Java majors the installed instances need, ascending, so that Settings\n"
      " can offer a row for each."));
  registry.add(ipc::def_command<&set_java_default>(
      "set_java_default", ipc::Mode::Async, {"app", "major", "path"},
      " Replace, or with `None` remove, the Settings row for one Java major. A path\n"
      " is normalised and probed against `major` first, outside the app.json lock;\n"
      " an unusable one is refused and nothing is written."));
}

}  // namespace quarnel::java

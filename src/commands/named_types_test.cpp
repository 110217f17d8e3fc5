// Wire forms and descriptions of the named IPC types whose JSON is not a plain record.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/skin_variant.hpp"
#include "core/featured_server.hpp"
#include "instances/settings/memory_bounds.hpp"
#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"
#include "launch/launch_options.hpp"
#include "launch/quick_play.hpp"
#include "logs/annotate_side.hpp"
#include "logs/repair_choice.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "mods/assets/asset_removal.hpp"
#include "mods/assets/installed_asset.hpp"
#include "mods/catalogues/changelog.hpp"
#include "mods/catalogues/key_status.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/search.hpp"
#include "mods/compat/compat_verdict.hpp"
#include "mods/deps/dependency_graph.hpp"
#include "mods/deps/preflight_report.hpp"
#include "mods/deps/range_family.hpp"
#include "mods/deps/version_fix_plan.hpp"
#include "mods/identity/mod_identity.hpp"
#include "mods/install/install_plan.hpp"
#include "mods/install/optimise_plan.hpp"
#include "mods/installed/mod_compat.hpp"
#include "mods/migration/migration_plan.hpp"
#include "mods/migration/migration_selections.hpp"
#include "mods/trash/trash_records.hpp"
#include "mods/updates/held_project.hpp"
#include "mods/updates/update_check.hpp"
#include "process/running_instances.hpp"
#include "screenshots/crop_frac.hpp"
#include "servers_runtime/server_core.hpp"
#include "worlds/migration_mode.hpp"
#include "worlds/restore_mode.hpp"

namespace quarnel {
namespace {

using util::Json;

// Gives the exact text a value has on the wire: the codec builds the JSON and dump_compact prints
// it without spaces. The tests compare this text and not parsed JSON, so member order and number
// form are held too; 1048576.0 and 1048576 would not match.
template <class T>
std::string wire_text(const T& value) {
  return util::dump_compact(ipc::to_wire(value));
}

// Reads JSON text into a default-built T and gives back the codec's complaint, or "ok" if it had
// none. A row that expects a refusal thus fails with "ok" when the input is accepted by mistake.
template <class T>
std::string read_error(const char* json) {
  T value{};
  auto err = ipc::Codec<T>::read(Json::parse(json), value);
  return err ? *err : std::string("ok");
}

// One value of one type, erased so that every type shares the table.
struct WireCase {
  std::string label;
  std::string written;  // compact text the value writes; empty for a type that is never written
  std::string read;     // text that reads back as the value; empty for a type that is never read
  // Holds its own copy of the value, so the row can outlive the code that made it.
  std::function<std::string()> write;
  // Left null by written_only, so look at `read` before calling it.
  std::function<std::string(const Json&)> read_back;  // "ok" when it reads as the value
};

// For a type whose accepted input differs from its output. A crop is written as an object with x,
// y, w and h, yet its row reads it from [0.25, 0, 0.5, 1]. T needs operator== and a default
// constructor for the way back.
template <class T>
WireCase wire(std::string label, T value, std::string written, std::string read) {
  // The value is copied into both closures and not moved, since each needs it whole.
  return WireCase{std::move(label), std::move(written), std::move(read),
                  [value] { return wire_text(value); },
                  [value](const Json& in) -> std::string {
                    // A fresh target for each read, so a field the input leaves out shows its
                    // default and not something left from before.
                    T back{};
                    if (auto err = ipc::Codec<T>::read(in, back)) return *err;
                    // Catches input that is accepted but loses or changes a field.
                    return back == value ? "ok" : "read a different value";
                  }};
}

// Written and read in the same form.
template <class T>
WireCase both(std::string label, T value, std::string text) {
  // The copy is made before `text` is moved from, so both directions hold the same string.
  std::string read = text;
  return wire(std::move(label), std::move(value), std::move(text), std::move(read));
}

// For types that only go out. The read text is empty and read_back is null, so the test skips that
// half, and T needs neither operator== nor a default constructor.
template <class T>
WireCase written_only(std::string label, T value, std::string text) {
  return WireCase{std::move(label), std::move(text), "", [value] { return wire_text(value); },
                  nullptr};
}

// Builds the value whose text is kSampleVersion; the two must be changed together. published_at is
// not set here and is expected as null.
mods::ModVersion sample_version() {
  mods::ModVersion v;
  v.source = mods::ModSource::Modrinth;
  v.project_id = "P7dR8mSH";
  v.version_id = "v1";
  v.name = "Fabric API 0.92";
  v.version_number = "0.92.0";
  v.mc_versions = {"1.20.1"};
  v.loaders = {instances::LoaderKind::Fabric, instances::LoaderKind::NeoForge};
  // sha256 is absent and its key is then missing from the text, unlike the version pin below,
  // which is written as null when absent.
  v.primary_file = {.filename = "fabric-api.jar",
                    .url = "https://cdn.example/fabric-api.jar",
                    .sha1 = "ab",
                    .size = 1048576,
                    .distribution_allowed = true,
                    .sha256 = std::nullopt};
  // An optional dependency without a pinned version. The source tag sits beside project_id in the
  // same object.
  v.deps = {{mods::DepKind::Optional, {mods::DepProjectRef::Modrinth{"mod", std::nullopt}}}};
  return v;
}

// Exact wire text of sample_version(), used in both directions. Members stand in the order in
// which the codec writes them, and the size is 1048576.0 because it is a floating-point number on
// the wire.
constexpr const char* kSampleVersion =
    R"({"source":"modrinth","project_id":"P7dR8mSH","version_id":"v1","name":"Fabric API 0.92",)"
    R"("version_number":"0.92.0","mc_versions":["1.20.1"],"loaders":["fabric","neoforge"],)"
    R"("primary_file":{"filename":"fabric-api.jar","url":"https://cdn.example/fabric-api.jar",)"
    R"("sha1":"ab","size":1048576.0,"distribution_allowed":true},)"
    R"("deps":[{"kind":"optional","project_ref":{"source":"modrinth","project_id":"mod","version_id":null}}],)"
    R"("published_at":null})";

// Builds the table for the round-trip test. Larger values are assembled first and then placed in
// the rows. Where a row gives two texts, the first is what the codec writes and the second is what
// it must accept.
std::vector<WireCase> wire_cases() {
  using mods::DepProjectRef;
  // Its source is read from {"curseforge":null} and written as the plain string "curseforge".
  const mods::VersionRef cf_ref{mods::ModSource::Curseforge, "238222", "4711"};
  mods::McMigrationSelections selections;
  // Read back from the bare array ["abc", {"remove": null}]: the record is given by position and
  // the enum as a one-key object.
  selections.stranded = {{"abc", mods::StrandedDisposition::Remove}};
  // Fields not set here must come out as defaults: kind is mod, server_only is false, and
  // mc_version and loader are null. The input for this row leaves those four out and adds an
  // unknown member, which is skipped.
  mods::ModSearchQuery query;
  query.query = "sodium";
  query.sort = mods::ModSort::Downloads;
  query.page_size = 20;
  // enrich_attempted and requires are left at their defaults. The row's input has neither of them,
  // nor the source, the ids and the version number, yet must read back equal.
  mods::InstalledMod row;
  row.filename = "a.jar";
  row.sha1 = "aa";
  row.name = "A";
  row.installed_at = "2024-01-01T00:00:00+00:00";
  row.enabled = false;
  // The field `status` holds an object whose own tag is also called status, which gives
  // "status":{"status":"will_install"}. The two levels must not be merged.
  mods::OptimiseEntry entry{.key = "lithium",
                            .title = "Lithium",
                            .status = {mods::OptimiseEntryStatus::WillInstall{}},
                            .note = mods::OptimiseNote::SinglePlayerTick,
                            .version = mods::VersionRef{mods::ModSource::Modrinth, "gvQqBUqZ", "x"},
                            .version_number = "0.11"};
  // Two outcomes of different kinds in one list: each writes its tag first and then its own
  // fields.
  mods::McMigrationReport report;
  report.outcomes.push_back({mods::McMigrationRowOutcome::Replaced{"old", "Sodium", "new"}});
  // The error inside a failed row is written as its full object,
  // {"kind":"instance_not_found","id":"main"}, so its kind is kept.
  report.outcomes.push_back(
      {mods::McMigrationRowOutcome::Failed{"Iris", error::variants::InstanceNotFound{"main"}}});

  // Reading is looser than writing. In these rows members come in another order, unknown ones are
  // skipped, some records arrive as an array of their fields, and an enum value may be a one-key
  // object such as {"as_copy":null}. Writing has one form: tag first, fixed member order, enum
  // values as strings. Numbers follow the field's type, so a size read as -1 is written as -1.0,
  // and the integer 1 read for a crop becomes 1.0.
  return {
      both("quick play: tag first, then the variant's field",
           launch::QuickPlay{launch::QuickPlay::Singleplayer{"My World"}},
           R"({"kind":"singleplayer","world":"My World"})"),
      wire("quick play: other members are ignored",
           launch::QuickPlay{launch::QuickPlay::Multiplayer{"mc.example:25565"}},
           R"({"kind":"multiplayer","address":"mc.example:25565"})",
           R"({"address":"mc.example:25565","world":"x","kind":"multiplayer"})"),
      wire("launch options: an empty object is both false", launch::LaunchOptions{},
           R"({"skip_settings_sync":false,"game_closed_confirmed":false})", "{}"),
      wire("repair choice: a unit variant ignores other members",
           logs::RepairChoice{logs::RepairChoice::ReinstallLoader{}},
           R"({"kind":"reinstall_loader"})", R"({"kind":"reinstall_loader","to_mb":1})"),
      wire(
          "repair choice: a nested source in its single-key form",
          logs::RepairChoice{logs::RepairChoice::Reinstall{"old", cf_ref}},
          R"({"kind":"reinstall","old_sha1":"old","target":{"source":"curseforge","project_id":"238222","version_id":"4711"}})",
          R"({"target":{"version_id":"4711","project_id":"238222","source":{"curseforge":null}},"old_sha1":"old","kind":"reinstall"})"),
      wire("restore mode: the single-key object form", worlds::RestoreMode::AsCopy, R"("as_copy")",
           R"({"as_copy":null})"),
      both("migration mode", worlds::MigrationMode::Move, R"("move")"),
      both("skin variant", accounts::SkinVariant::Slim, R"("slim")"),
      both("annotate side", logs::AnnotateSide::Server, R"("server")"),
      both("loader kind: neoforge keeps its joined token", instances::LoaderKind::NeoForge,
           R"("neoforge")"),
      wire("crop: the array of four numbers, integers as doubles",
           screenshots::CropFrac{.x = 0.25, .y = 0, .w = 0.5, .h = 1},
           R"({"x":0.25,"y":0.0,"w":0.5,"h":1.0})", "[0.25, 0, 0.5, 1]"),
      both("running game without a session keeps the key",
           process::RunningInstanceInfo{
               .instance_id = "a", .pid = 7, .max_heap_mb = 4096, .started_unix_ms = {}},
           R"({"instance_id":"a","pid":7,"max_heap_mb":4096,"started_unix_ms":null})"),
      both(
          "memory bounds: 16 GiB of RAM",
          instances::MemoryBounds{.min_mb = 1024,
                                  .max_mb = 16384,
                                  .default_mb = 6144,
                                  .recommended_max_mb = 12288,
                                  .step_mb = 256,
                                  .ram_known = true},
          R"({"min_mb":1024,"max_mb":16384,"default_mb":6144,"recommended_max_mb":12288,"step_mb":256,"ram_known":true})"),
      wire("dep project ref: source read from anywhere, written first; missing pin is null",
           DepProjectRef{DepProjectRef::Curseforge{1234, std::nullopt}},
           R"({"source":"curseforge","mod_id":1234,"file_id":null})",
           R"({"mod_id":1234,"source":"curseforge"})"),
      wire("dep project ref: the other form's fields are skipped",
           DepProjectRef{DepProjectRef::Modrinth{"AANobbMI", std::nullopt}},
           R"({"source":"modrinth","project_id":"AANobbMI","version_id":null})",
           R"({"source":"modrinth","project_id":"AANobbMI","mod_id":5})"),
      wire("mod version: sha256 left out when absent, size with a fraction", sample_version(),
           kSampleVersion, kSampleVersion),
      wire(
          "mod file: a null sha256 reads as absent",
          mods::ModFile{.filename = "p.jar",
                        .url = "u",
                        .sha1 = std::nullopt,
                        .size = -1,
                        .distribution_allowed = false,
                        .sha256 = std::nullopt},
          R"({"filename":"p.jar","url":"u","sha1":null,"size":-1.0,"distribution_allowed":false})",
          R"({"filename":"p.jar","url":"u","size":-1,"distribution_allowed":false,"sha256":null})"),
      both(
          "mod file: a Hangar file carries sha256 only",
          mods::ModFile{.filename = "p.jar",
                        .url = "u",
                        .sha1 = std::nullopt,
                        .size = 2,
                        .distribution_allowed = true,
                        .sha256 = "ff"},
          R"({"filename":"p.jar","url":"u","sha1":null,"size":2.0,"distribution_allowed":true,"sha256":"ff"})"),
      wire(
          "search query: kind and server_only default, plugin_core left out when none", query,
          R"({"source":"modrinth","kind":"mod","query":"sodium","mc_version":null,"loader":null,)"
          R"("sort":"downloads","page_size":20,"offset":0,"server_only":false})",
          R"({"source":"modrinth","query":"sodium","sort":"downloads","page_size":20,"offset":0,"extra":1})"),
      wire(
          "installed mod: enrich_attempted and requires default when missing", row,
          R"({"filename":"a.jar","sha1":"aa","source":null,"project_id":null,"version_id":null,"name":"A",)"
          R"("version_number":null,"installed_at":"2024-01-01T00:00:00+00:00","enabled":false,)"
          R"("enrich_attempted":false,"requires":[]})",
          R"({"filename":"a.jar","sha1":"aa","name":"A","installed_at":"2024-01-01T00:00:00+00:00","enabled":false})"),
      wire(
          "migration selections: the array of its three lists", selections,
          R"({"replace":[],"new_dependencies":[],"stranded":[{"sha1":"abc","disposition":"remove"}]})",
          R"([[], [], [["abc", {"remove": null}]]])"),
      both(
          "optimise entry: the status nests its own status tag", entry,
          R"({"key":"lithium","title":"Lithium","status":{"status":"will_install"},"note":"single_player_tick",)"
          R"("version":{"source":"modrinth","project_id":"gvQqBUqZ","version_id":"x"},"version_number":"0.11"})"),
      both("update state: a unit variant is an object with the tag alone",
           mods::ModUpdateState{mods::ModUpdateState::Unknown{}}, R"({"kind":"unknown"})"),
      written_only("install missing: the installed form names the mod",
                   mods::InstallMissingOutcome{
                       mods::InstallMissingOutcome::Installed{"Cloth", {"Cloth", {}, {}}}},
                   R"({"kind":"installed","name":"Cloth","summary":{"primary_name":"Cloth",)"
                   R"("installed_dependencies":[],"details":[]}})"),
      written_only(
          "migration report: field order per kind, the error object whole", report,
          R"({"outcomes":[{"kind":"replaced","old_sha1":"old","name":"Sodium","new_sha1":"new"},)"
          R"({"kind":"failed","name":"Iris","error":{"kind":"instance_not_found","id":"main"}}]})"),
      both("dep name resolved: a missing project is written as null",
           mods::DepNameResolved{
               .dependent_sha1 = "s", .dep_id = "cloth", .name = "Cloth", .project = {}},
           R"({"dependent_sha1":"s","dep_id":"cloth","name":"Cloth","project":null})"),
  };
}

// Runs the two directions of a row separately. An empty text marks a direction the type does not
// use.
TEST(NamedTypes, WireFormsWriteAndReadBack) {
  for (const WireCase& c : wire_cases()) {
    SCOPED_TRACE(c.label);
    if (!c.written.empty()) {
      EXPECT_EQ(c.write(), c.written);
    }
    if (!c.read.empty()) {
      // Calling an empty std::function throws, so a row with read text but no reader stops here
      // with a plain failure.
      ASSERT_TRUE(c.read_back);
      EXPECT_EQ(c.read_back(Json::parse(c.read)), "ok");
    }
  }
}

// Holds the full text of each refusal, including the list of accepted names and the way numbers
// are quoted. A reworded message or a new variant can fail a row here even if the input is still
// refused.
TEST(NamedTypes, RefusalsNameWhatWasWrong) {
  struct Row {
    std::string got;
    const char* want;
  };
  // Names are matched exactly: `Slim` is refused where `slim` is known. The one-key form takes one
  // key with a null value, so two keys, no key, or {} as the value are refused. For a u32,
  // 4294967296 is one past the largest value, 4294967295, and 12.0 is refused although whole. A
  // defaulted field may be absent but not null, as `kind` and `requires` show. When several fields
  // are missing the message names one: a version with only a source reports project_id, the next
  // field.
  const Row rows[] = {
      {read_error<accounts::SkinVariant>(R"("Slim")"),
       "unknown variant `Slim`, expected `classic` or `slim`"},
      {read_error<worlds::RestoreMode>(R"("AsCopy")"),
       "unknown variant `AsCopy`, expected `replace` or `as_copy`"},
      {read_error<mods::ModSource>(R"("vanilla-tweaks")"),
       "unknown variant `vanilla-tweaks`, expected one of `modrinth`, `curseforge`, `ftb`, "
       "`atlauncher`, "
       "`hangar`, `vanilla_tweaks`"},
      {read_error<mods::ModSource>(R"({"hangar": {}})"), "invalid type: map, expected unit"},
      {read_error<mods::ModSource>(R"({"hangar": 1})"), "invalid type: integer `1`, expected unit"},
      {read_error<mods::ModSource>("{}"), "invalid value: map, expected map with a single key"},
      {read_error<mods::ModSource>(R"({"hangar": null, "modrinth": null})"),
       "invalid value: map, expected map with a single key"},
      {read_error<mods::ModSource>("3"), "invalid type: integer `3`, expected string or map"},
      {read_error<mods::ModSource>("null"), "invalid type: null, expected string or map"},
      {read_error<logs::RepairChoice>(R"({"kind":"raise_heap"})"), "missing field `to_mb`"},
      {read_error<logs::RepairChoice>(R"({"kind":"raise_heap","to_mb":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {read_error<logs::RepairChoice>(R"({"kind":"raise_heap","to_mb":-1})"),
       "invalid value: integer `-1`, expected u32"},
      {read_error<logs::RepairChoice>(R"({"kind":"Raise_Heap"})"),
       "unknown variant `Raise_Heap`, expected one of `raise_heap`, `reinstall_loader`, "
       "`reinstall`, "
       "`disable_mod`, `install_fix_mod`"},
      {read_error<logs::RepairChoice>(R"({"kind":"disable_mod"})"), "missing field `sha1`"},
      {read_error<mods::DepProjectRef>(R"({"source":"hangar","project_id":"x"})"),
       "unknown variant `hangar`, expected `modrinth` or `curseforge`"},
      {read_error<mods::DepProjectRef>(R"({"source":"curseforge","mod_id":12.0})"),
       "invalid type: floating point `12.0`, expected u32"},
      {read_error<mods::DepProjectRef>(R"({"project_id":"x"})"), "missing field `source`"},
      {read_error<mods::ModDepLink>(R"({"kind":"required","project_ref":"modrinth"})"),
       R"(invalid type: string "modrinth", expected internally tagged enum DepProjectRef)"},
      {read_error<mods::ModFile>(R"({"filename":"a","url":"u","size":1})"),
       "missing field `distribution_allowed`"},
      {read_error<mods::ModFile>(
           R"({"filename":"a","url":"u","size":"1","distribution_allowed":true})"),
       R"(invalid type: string "1", expected f64)"},
      {read_error<mods::ModVersion>(R"({"source":"modrinth"})"), "missing field `project_id`"},
      {read_error<mods::ModSearchQuery>(
           R"({"source":"modrinth","query":"","page_size":1,"offset":0})"),
       "missing field `sort`"},
      {read_error<mods::ModSearchQuery>(
           R"({"source":"modrinth","kind":null,"query":"","sort":"relevance","page_size":1,"offset":0})"),
       "invalid type: null, expected string or map"},
      {read_error<mods::ModSearchQuery>(
           R"({"source":"modrinth","query":"","sort":"newest","page_size":1,"offset":0})"),
       "unknown variant `newest`, expected one of `relevance`, `downloads`, `updated`"},
      {read_error<mods::InstalledMod>(
           R"({"filename":"a","sha1":"s","name":"n","installed_at":"t","enabled":true,"requires":null})"),
       "invalid type: null, expected a sequence"},
      {read_error<screenshots::CropFrac>("[0, 0, 1]"),
       "invalid length 3, expected struct CropFrac with 4 elements"},
      {read_error<screenshots::CropFrac>("[0, 0, 1, 1, 1]"),
       "invalid length 5, expected fewer elements in array"},
      {read_error<screenshots::CropFrac>(R"({"x":0,"y":0,"w":1})"), "missing field `h`"},
      {read_error<mods::McMigrationSelections>(R"({"replace":[],"new_dependencies":[]})"),
       "missing field `stranded`"},
      {read_error<mods::McMigrationSelections>(
           R"({"replace":[],"new_dependencies":[],"stranded":[{"sha1":"a"}]})"),
       "missing field `disposition`"},
      {read_error<mods::McMigrationSelections>(
           R"({"replace":[],"new_dependencies":[],"stranded":[{"sha1":"a","disposition":"Keep"}]})"),
       "unknown variant `Keep`, expected one of `disable`, `remove`, `keep`"},
      {read_error<mods::ModUpdateState>(R"({"kind":"update_available"})"),
       "missing field `target`"},
      {read_error<mods::DepNameQuery>(R"({"dependent_sha1":"s","name":"x"})"),
       "missing field `dep_id`"},
  };
  // EXPECT and not ASSERT, so one wrong message does not hide the others.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

// Finds a type that must be in the catalog. It throws when the path is unknown, which GoogleTest
// reports as a failure, because ASSERT macros work only in functions that return void. The
// reference points into the catalog and must not outlive it.
const ipc::NamedTypeDesc& registered(const ipc::TypeCatalog& catalog, const std::string& path) {
  const ipc::NamedTypeDesc* d = catalog.find(path);
  if (!d) throw std::runtime_error("not registered: " + path);
  return *d;
}

// Fills one catalog from five types and then looks up both those and types they contain:
// LoaderKind, ModFile and DepTreeNode are there though none is described directly. Fields and
// variants are reached by index, so one inserted in the middle of a type shifts the checks below.
TEST(NamedTypes, DescriptionsCarryPathsNamesAndRules) {
  ipc::TypeCatalog catalog;
  ipc::describe<logs::RepairChoice>(catalog);
  ipc::describe<mods::ModSearchQuery>(catalog);
  ipc::describe<mods::DependencyGraph>(catalog);
  ipc::describe<mods::McMigrationReport>(catalog);
  const ipc::TypeDesc again = ipc::describe<std::vector<mods::ModVersion>>(catalog);

  const auto& choice = registered(catalog, "quarnel_lib::logs::diagnose::repair::RepairChoice");
  EXPECT_EQ(choice.rules.tag, "kind");
  // ASSERT on the size, because the next lines index into the list.
  ASSERT_EQ(choice.body.variants.size(), 5u);
  EXPECT_EQ(choice.body.variants[1].name, "ReinstallLoader");
  // No fields, so on the wire the tag stands alone.
  EXPECT_EQ(choice.body.variants[1].shape, ipc::FieldsShape::None);
  ASSERT_EQ(choice.body.variants[2].fields.size(), 2u);
  // Field 1 is `target`; it is described by the path of its type and not by a copy of its body.
  EXPECT_EQ(choice.body.variants[2].fields[1].type->path,
            "quarnel_lib::mods::platform::VersionRef");

  const auto& query = registered(catalog, "quarnel_lib::mods::platform::ModSearchQuery");
  // The order is that of the wire: source 0, kind 1, query 2, mc_version 3, and plugin_core at 8,
  // between offset and server_only.
  ASSERT_EQ(query.body.fields.size(), 10u);
  EXPECT_EQ(query.body.fields[1].name, "kind");
  // A query without `kind` reads as one for mods, so the description must mark the field as
  // defaulted.
  EXPECT_TRUE(query.body.fields[1].rules.default_value);
  EXPECT_FALSE(query.body.fields[3].rules.default_value);  // mc_version: nullable, not defaulted
  // This field may be left out as well, but because its type allows null, not because of a default
  // rule.
  EXPECT_EQ(query.body.fields[3].type->kind, ipc::TypeDesc::Kind::Nullable);
  EXPECT_TRUE(query.body.fields[8].rules.default_value);
  // Together with the default above: the key is left out when there is no value, and input without
  // it is accepted.
  EXPECT_TRUE(query.body.fields[8].rules.skip_if_none);
  // items[0] is the type inside the nullable one.
  EXPECT_EQ(query.body.fields[8].type->items[0].path,
            "quarnel_lib::servers_runtime::schema::ServerCore");

  // Value sets record declared names; the token is a rename only where snake case differs.
  const auto& loader = registered(catalog, "quarnel_lib::instances::schema::LoaderKind");
  EXPECT_EQ(loader.body.variants[4].name, "NeoForge");
  // Plain snake case would give neo_forge, so the token neoforge has to be recorded as a rename.
  EXPECT_EQ(loader.body.variants[4].rules.rename, "neoforge");
  const auto& source = registered(catalog, "quarnel_lib::mods::platform::ModSource");
  EXPECT_EQ(source.body.variants[5].name, "VanillaTweaks");
  // VanillaTweaks turns into vanilla_tweaks by rule, so no rename is stored.
  EXPECT_FALSE(source.body.variants[5].rules.rename.has_value());
  EXPECT_FALSE(source.body.variants[0].documentation.empty());

  // The tree refers to itself by reference instead of recursing.
  const auto& node = registered(catalog, "quarnel_lib::mods::depgraph::DepTreeNode");
  // Field 7 has the node itself as its first type argument, given by path only.
  EXPECT_EQ(node.body.fields[7].type->generic_args[0].type.path,
            "quarnel_lib::mods::depgraph::DepTreeNode");
  EXPECT_TRUE(node.body.fields[4].rules.default_value);  // disabled

  const auto& file = registered(catalog, "quarnel_lib::mods::platform::ModFile");
  // Field 5 is sha256, whose key disappears when it is absent; sha1, also optional, is written as
  // null.
  EXPECT_TRUE(file.body.fields[5].rules.skip_if_none);
  EXPECT_FALSE(file.body.fields[5].documentation.empty());
  EXPECT_TRUE(file.body.fields[1].documentation.empty());

  const auto& outcome = registered(catalog, "quarnel_lib::mods::migration::McMigrationRowOutcome");
  // The outcome at index 4 carries an Error as its second field; the next line checks that the
  // definition came along.
  EXPECT_EQ(outcome.body.variants[4].fields[1].type->path, ipc::kErrorPath);
  EXPECT_TRUE(catalog.contains(ipc::kErrorPath));

  // ModVersion is registered once; the list is an inline reference to it.
  EXPECT_TRUE(again.inline_ref);
  EXPECT_EQ(again.generic_args[0].type.path, "quarnel_lib::mods::platform::ModVersion");
}

// What the body of a described type must look like. Record is a set of named fields, Strings an
// enum sent as a bare string, and Tagged an enum sent as an object with its variant's name under
// `kind`.
enum class Shape { Record, Strings, Tagged };

// Wraps describe<T> in a plain function of one signature, so that the table can hold a pointer to
// it for each type. The returned description is dropped; the test reads the catalog.
template <class T>
void described(ipc::TypeCatalog& catalog) {
  ipc::describe<T>(catalog);
}

// The types that commands take and answer, under the paths the bindings know them by.
TEST(NamedTypes, CommandTypesRegisterUnderTheirPaths) {
  struct Row {
    const char* path;
    Shape shape;
    void (*describe)(ipc::TypeCatalog&);
  };
  // The paths are typed out because they do not follow the C++ namespaces:
  // process::RunningInstanceInfo is under commands::instances, core::FeaturedServer under
  // branding, and mods::CrossAlias under commands::mods. The shape follows from the wire form:
  // ModSource is Strings as it is sent as a token, while QuickPlay is Tagged because its variants
  // carry fields.
  const Row rows[] = {
      {"quarnel_lib::accounts::microsoft::mc_services::SkinVariant", Shape::Strings,
       &described<accounts::SkinVariant>},
      {"quarnel_lib::launch::quick_play::QuickPlay", Shape::Tagged, &described<launch::QuickPlay>},
      {"quarnel_lib::launch::options::LaunchOptions", Shape::Record,
       &described<launch::LaunchOptions>},
      {"quarnel_lib::logs::diagnose::annotate::AnnotateSide", Shape::Strings,
       &described<logs::AnnotateSide>},
      {"quarnel_lib::logs::diagnose::repair::RepairChoice", Shape::Tagged,
       &described<logs::RepairChoice>},
      {"quarnel_lib::worlds::RestoreMode", Shape::Strings, &described<worlds::RestoreMode>},
      {"quarnel_lib::worlds::migrate::MigrationMode", Shape::Strings,
       &described<worlds::MigrationMode>},
      {"quarnel_lib::screenshots::CropFrac", Shape::Record, &described<screenshots::CropFrac>},
      {"quarnel_lib::branding::FeaturedServer", Shape::Record, &described<core::FeaturedServer>},
      {"quarnel_lib::commands::instances::MemoryBounds", Shape::Record,
       &described<instances::MemoryBounds>},
      {"quarnel_lib::commands::instances::RunningInstanceInfo", Shape::Record,
       &described<process::RunningInstanceInfo>},
      {"quarnel_lib::mods::platform::ModSearchQuery", Shape::Record,
       &described<mods::ModSearchQuery>},
      {"quarnel_lib::mods::platform::ModSource", Shape::Strings, &described<mods::ModSource>},
      {"quarnel_lib::instances::schema::LoaderKind", Shape::Strings,
       &described<instances::LoaderKind>},
      {"quarnel_lib::servers_runtime::schema::ServerCore", Shape::Strings,
       &described<servers_runtime::ServerCore>},
      {"quarnel_lib::mods::version_range::RangeFamily", Shape::Strings,
       &described<mods::RangeFamily>},
      {"quarnel_lib::mods::platform::ModVersion", Shape::Record, &described<mods::ModVersion>},
      {"quarnel_lib::mods::platform::VersionRef", Shape::Record, &described<mods::VersionRef>},
      {"quarnel_lib::mods::platform::ContentKind", Shape::Strings, &described<mods::ContentKind>},
      {"quarnel_lib::mods::migration::McMigrationSelections", Shape::Record,
       &described<mods::McMigrationSelections>},
      {"quarnel_lib::commands::mods::DepNameQuery", Shape::Record, &described<mods::DepNameQuery>},
      {"quarnel_lib::mods::migration::MigrationPlanProgress", Shape::Record,
       &described<mods::MigrationPlanProgress>},
      {"quarnel_lib::mods::platform::ModSearchPage", Shape::Record,
       &described<mods::ModSearchPage>},
      {"quarnel_lib::mods::platform::ModProject", Shape::Record, &described<mods::ModProject>},
      {"quarnel_lib::mods::platform::ModSummary", Shape::Record, &described<mods::ModSummary>},
      {"quarnel_lib::mods::changelog::ChangelogResult", Shape::Record,
       &described<mods::ChangelogResult>},
      {"quarnel_lib::mods::platform::ResolvedDeps", Shape::Record, &described<mods::ResolvedDeps>},
      {"quarnel_lib::mods::optimise::OptimisePlan", Shape::Record, &described<mods::OptimisePlan>},
      {"quarnel_lib::mods::platform::InstallPlan", Shape::Record, &described<mods::InstallPlan>},
      {"quarnel_lib::mods::platform::InstallSummary", Shape::Record,
       &described<mods::InstallSummary>},
      {"quarnel_lib::mods::platform::InstalledMod", Shape::Record, &described<mods::InstalledMod>},
      {"quarnel_lib::mods::trash::UninstallReceipt", Shape::Record,
       &described<mods::UninstallReceipt>},
      {"quarnel_lib::mods::trash::RestoreReport", Shape::Record, &described<mods::RestoreReport>},
      {"quarnel_lib::mods::updates::ModUpdateCheck", Shape::Record,
       &described<mods::ModUpdateCheck>},
      {"quarnel_lib::mods::holds::HeldProject", Shape::Record, &described<mods::HeldProject>},
      {"quarnel_lib::mods::update_check_store::StoredUpdateCheck", Shape::Record,
       &described<mods::StoredUpdateCheck>},
      {"quarnel_lib::mods::platform::AssetListing", Shape::Record, &described<mods::AssetListing>},
      {"quarnel_lib::mods::asset_folder::AssetRemoval", Shape::Strings,
       &described<mods::AssetRemoval>},
      {"quarnel_lib::mods::platform::InstalledAsset", Shape::Record,
       &described<mods::InstalledAsset>},
      {"quarnel_lib::mods::platform::AssetUpdateCheck", Shape::Record,
       &described<mods::AssetUpdateCheck>},
      {"quarnel_lib::mods::platform::AssetUpdateOutcome", Shape::Record,
       &described<mods::AssetUpdateOutcome>},
      {"quarnel_lib::mods::compat::ModCompat", Shape::Record, &described<mods::ModCompat>},
      {"quarnel_lib::mods::compat::ModLocalCompat", Shape::Record,
       &described<mods::ModLocalCompat>},
      {"quarnel_lib::mods::migration::McMigrationPlan", Shape::Record,
       &described<mods::McMigrationPlan>},
      {"quarnel_lib::mods::migration::McMigrationReport", Shape::Record,
       &described<mods::McMigrationReport>},
      {"quarnel_lib::mods::updates::PackOriginSummary", Shape::Record,
       &described<mods::PackOriginSummary>},
      {"quarnel_lib::commands::mods::CrossIdsOutcome", Shape::Record,
       &described<mods::CrossIdsOutcome>},
      {"quarnel_lib::commands::mods::CrossAlias", Shape::Record, &described<mods::CrossAlias>},
      {"quarnel_lib::mods::platform::OrphanRef", Shape::Record, &described<mods::OrphanRef>},
      {"quarnel_lib::mods::depgraph::DependencyGraph", Shape::Record,
       &described<mods::DependencyGraph>},
      {"quarnel_lib::mods::preflight::PreflightReport", Shape::Record,
       &described<mods::PreflightReport>},
      {"quarnel_lib::mods::platform::InstallMissingOutcome", Shape::Tagged,
       &described<mods::InstallMissingOutcome>},
      {"quarnel_lib::commands::mods::DepNameResolved", Shape::Record,
       &described<mods::DepNameResolved>},
      {"quarnel_lib::mods::preflight::RemovalImpact", Shape::Record,
       &described<mods::RemovalImpact>},
      {"quarnel_lib::mods::preflight::EnableImpact", Shape::Record, &described<mods::EnableImpact>},
      {"quarnel_lib::mods::version_fix::VersionFixPlan", Shape::Record,
       &described<mods::VersionFixPlan>},
      {"quarnel_lib::mods::local::CompatVerdict", Shape::Record, &described<mods::CompatVerdict>},
      {"quarnel_lib::mods::platform::KeyStatus", Shape::Strings, &described<mods::KeyStatus>},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    // A new catalog for each row, so that a type must be registered by its own describe call. In a
    // shared one, VersionRef would pass merely because RepairChoice, which comes earlier, contains
    // it.
    ipc::TypeCatalog catalog;
    r.describe(catalog);
    const ipc::NamedTypeDesc* d = catalog.find(r.path);
    // Leaves the whole test on a wrong path, since the checks below read through the pointer.
    ASSERT_NE(d, nullptr);
    switch (r.shape) {
      case Shape::Record:
        EXPECT_EQ(d->body.kind, ipc::TypeDesc::Kind::Record);
        break;
      case Shape::Strings:
        EXPECT_EQ(d->body.kind, ipc::TypeDesc::Kind::Enumeration);
        // A tag would turn the bare string into an object on the wire.
        EXPECT_FALSE(d->rules.tag.has_value());
        // A variant with fields could not be sent as a string alone.
        for (const auto& v : d->body.variants) EXPECT_EQ(v.shape, ipc::FieldsShape::None);
        break;
      case Shape::Tagged:
        EXPECT_EQ(d->body.kind, ipc::TypeDesc::Kind::Enumeration);
        // Types with another tag name, such as DepProjectRef with `source`, do not fit this shape.
        EXPECT_EQ(d->rules.tag, "kind");
        break;
    }
  }
}

}  // namespace
}  // namespace quarnel

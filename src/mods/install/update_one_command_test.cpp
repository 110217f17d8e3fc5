// Updating one mod end to end: a Modrinth fixture on 127.0.0.1, a real instance folder and the
// real content transaction.
#include "mods/install/update_one_command.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "instances/journal/journal.hpp"
#include "ipc/events.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/install/catalogue_fixture.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/mod_uninstalled.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/store.hpp"
#include "mods/txn/test_catalogue.hpp"
#include "mods/txn/txn.hpp"
#include "process/instance_claims.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::install {
namespace {

namespace fs = std::filesystem;
namespace journal = instances::journal;
using fixture::Build;
using fixture::fabric_jar;
using fixture::sha1_hex;
using fixture::version_of;
using nlohmann::json;

// Upper-cases a hash to prove that lookups ignore letter case. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "<name> <outcome kind>" per detail row.
std::vector<std::string> outcomes(const InstallSummary& s) {
  std::vector<std::string> out;
  for (const auto& d : s.details) {
    // Each outcome alternative carries a static tag; decay strips the const reference so the tag
    // can be read from the plain type.
    const char* kind = std::visit([](const auto& o) { return std::decay_t<decltype(o)>::tag; }, d.outcome.value);
    out.push_back(d.name + " " + kind);
  }
  return out;
}

// Gives each test a temporary instance, a fixture catalogue and a hub whose events are flattened
// to text lines. A test preinstalls jars, publishes builds, calls update() and compares the
// folder, the rows and the lines.
class UpdateOneCommand : public ::testing::Test {
 protected:
  UpdateOneCommand() {
    ipc::install_events<ModInstallProgress, ModsCrossIdsLearned, ModInstalled, ModInstallFailed,
                        ModUninstalled, ModsReconciled>();
    hub.subscribe([this](std::string_view name, const std::string& payload) {
      const auto e = json::parse(payload);
      std::string line(name);
      // Progress goes to its own list, so that `events` can be compared exactly however many
      // progress notices arrive.
      if (name == "mod-install-progress") {
        progress.push_back(e["project_id"]);
        return;
      }
      // The detail is added after the event name, giving lines such as "mod-installed a" or
      // "mod-install-failed a <kind>".
      if (name == "mod-installed") line += " " + e["name"].get<std::string>();
      if (name == "mod-uninstalled") line += " " + e["sha1"].get<std::string>();
      if (name == "mod-install-failed")
        line += " " + e["project_id"].get<std::string>() + " " + e["error"]["kind"].get<std::string>();
      events.push_back(line);
    });
    fs::create_directories(mods());
  }
  // The fault hook is set through a free function and outlives the fixture, so it is cleared here
  // even when an assertion ends a test early.
  ~UpdateOneCommand() override { set_file_fault_hook({}); }

  fs::path inst() const { return dir.path() / "root" / "instances" / "inst"; }
  fs::path mods() const { return inst() / ".minecraft" / "mods"; }
  InstallTarget target() { return fixture::instance_target(dir.path() / "root", &hub); }
  // Puts a jar in the instance together with its registry row. With project "a" the row gets
  // version id "a-0" and number "0.9", which differs from the "1.0" of the published build;
  // without a project both stay as jar_row left them.
  InstalledMod preinstall(const std::string& file, const std::string& bytes, std::optional<std::string> project,
                          bool enabled = true, std::vector<std::string> requires_list = {},
                          ModSource source = ModSource::Modrinth) {
    InstalledMod row = fixture::jar_row(inst(), file, bytes, project, enabled, source);
    if (project) {
      row.version_id = *project + "-0";
      row.version_number = "0.9";
    }
    row.name = "Installed " + file;
    row.requires_ = std::move(requires_list);
    EXPECT_TRUE(upsert_installed(inst(), row));
    return row;
  }
  std::map<std::string, std::string> folder() const { return txn::test::mods_folder(inst()); }
  std::vector<InstalledMod> rows() { return fixture::registry_rows(inst()); }
  // The target function answers the same instance whatever id it gets, so `id` matters only to the
  // name check and the claim.
  Result<InstallSummary> update(const std::string& old_sha1, const ModVersion& wanted,
                                const std::string& id = "inst") {
    return update_one_claimed(id, [this](const std::string&) -> Result<InstallTarget> { return target(); },
                              old_sha1, wanted, false);
  }

  // Declared first and so destroyed last: the folder outlives the catalogue and the hub.
  quarnel::testing::TempDir dir;
  fixture::Catalogue cat;
  ipc::EventHub hub;
  std::vector<std::string> events;
  std::vector<std::string> progress;
};

// Each required project takes another path: "a" is the target itself, "have" is installed but
// disabled, "twin" is installed under a CurseForge alias, "dup" clashes by mod id, "l1" and "l2"
// share one file, and "lib" is plainly new.
TEST_F(UpdateOneCommand, DependenciesAlreadyHadSecondCopiesAndIdenticalFilesStayOut) {
  const auto old_bytes = fabric_jar("a", {"old"});
  const auto old = preinstall("a-0.9.jar", old_bytes, "a", true, {"gone"});
  preinstall("have.jar", fabric_jar("have"), "have", false);
  preinstall("other.jar", fabric_jar("present"), "other");
  preinstall("cf.jar", fabric_jar("cfmod"), "77", true, {}, ModSource::Curseforge);
  {
    CrossIdsFile ids;
    ids.version = 1;
    // Records that CurseForge project 77 and Modrinth project "twin" are the same mod; without the
    // alias "twin" would look new to the pruning.
    ids.aliases[cross_id_key(ModSource::Curseforge, "77")][std::string(cross_id_name(ModSource::Modrinth))] = "twin";
    std::lock_guard lock(cross_ids_write_lock());
    ASSERT_TRUE(write_cross_ids(inst(), ids));
  }
  const auto wanted = version_of(cat.publish(
      {.project = "a", .mod_id = "a", .requires_ = {"a", "lib", "have", "dup", "twin", "l1", "l2"}, .optional = {"opt"}}));
  cat.publish({.project = "lib", .mod_id = "lib"});
  cat.publish({.project = "have", .mod_id = "have"});
  cat.publish({.project = "dup", .mod_id = "present"});    // the installed "other" under another project
  cat.publish({.project = "twin", .mod_id = "cfmod"});     // the installed CurseForge mod on Modrinth
  cat.publish({.project = "l1", .filename = "shared.jar"});  // the same bytes under two projects
  cat.publish({.project = "l2", .filename = "shared.jar"});
  cat.publish({.project = "opt", .mod_id = "opt"});

  // The hash is passed in capitals while the row keeps its own spelling, so the swap, the journal
  // and the edges must all match it without regard to case.
  auto done = update(upper(old.sha1), wanted);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(done->primary_name, "a");
  // "l2" is missing because shared.jar was already placed for "l1", so its landed file has no
  // placement.
  EXPECT_EQ(done->installed_dependencies, (std::vector<std::string>{"lib", "l1"}));
  // Landed files come first in install order; "dup" is last because skipped rows are appended
  // afterwards.
  EXPECT_EQ(outcomes(*done), (std::vector<std::string>{"a installed", "lib installed", "l1 installed",
                                                       "l2 unchanged", "dup skipped"}));
  EXPECT_EQ(std::get<instances::DetailOutcome::Skipped>(done->details.back().outcome.value).reason,
            "Installed other.jar is already installed with the mod id present");

  const auto files = folder();
  EXPECT_FALSE(files.contains("a-0.9.jar"));
  EXPECT_TRUE(files.contains("a.jar") && files.contains("lib.jar") && files.contains("shared.jar"));
  EXPECT_TRUE(files.contains("have.jar.disabled") && !files.contains("have.jar"));
  EXPECT_FALSE(files.contains("dup.jar") || files.contains("twin.jar") || files.contains("opt.jar"));
  // Only what survived the pruning was fetched; the optional one never.
  EXPECT_EQ(cat.downloads_of("dup"), 1u);
  for (const char* p : {"have", "twin", "opt"}) EXPECT_EQ(cat.downloads_of(p), 0u) << p;

  // Keeps end() - 5 inside the vector. Only the tail is compared, so events sent while gathering
  // do not matter.
  ASSERT_GE(events.size(), 5u);
  const std::vector<std::string> tail(events.end() - 5, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"mod-uninstalled " + old.sha1, "mod-installed a",
                                            "mod-installed lib", "mod-installed l1", "mod-installed l2"}));
  EXPECT_FALSE(progress.empty());

  const auto after = rows();
  const auto row = std::find_if(after.begin(), after.end(), [](const InstalledMod& r) { return r.filename == "a.jar"; });
  ASSERT_NE(row, after.end());
  EXPECT_TRUE(row->enabled);
  // "gone" is carried over from the outgoing row. "l1", "l2" and "lib" are new edges, with "l2"
  // counted although its file was unchanged; "dup" was skipped, and "have" and "twin" were
  // installed already.
  EXPECT_EQ(row->requires_, (std::vector<std::string>{"gone", "l1", "l2", "lib"}));
  auto logged = journal::journal_read(inst(), 1);
  ASSERT_TRUE(logged && logged->size() == 1u);
  const auto* content = std::get_if<journal::JournalEvent::Content>(&logged->front().event.value);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->action, journal::ContentAction::ModUpdated);
  EXPECT_EQ(content->subject, "a");
  // "0.9" comes from the row that the swap removed, so it must have been read before the
  // transaction.
  EXPECT_EQ(content->from_version, "0.9");
  EXPECT_EQ(content->to_version, "1.0");
}

// The first update fails halfway and must leave folder and rows as they were; the second repeats
// it without the fault, which also shows that the restored row can still be updated.
TEST_F(UpdateOneCommand, AFaultInsideTheSwapPutsTheOldJarBackAndADisabledModLandsDisabled) {
  const auto old_bytes = fabric_jar("a", {"old"});
  const auto old = preinstall("a-0.9.jar", old_bytes, "a", false);
  const auto wanted = version_of(cat.publish({.project = "a", .mod_id = "a", .requires_ = {"lib"}}));
  cat.publish({.project = "lib", .mod_id = "lib"});
  const auto rows_before = rows();

  // Switching the placed jar off fails, as a rename refused by another program would.
  set_file_fault_hook([](std::string_view op, const fs::path& path) {
    // Only a rename on a.jar is refused; other file operations get an empty error code and go
    // ahead.
    return op == "rename" && path.filename() == "a.jar" ? std::make_error_code(std::errc::permission_denied)
                                                        : std::error_code();
  });
  auto failed = update(old.sha1, wanted);
  ASSERT_FALSE(failed);
  // The full list is compared: a rolled-back update must announce neither a removal nor an
  // install.
  EXPECT_EQ(events, (std::vector<std::string>{"mod-install-failed a " + std::string(failed.error().tag()),
                                              "mods-reconciled"}));
  // The old bytes are back under the disabled name, and lib.jar is not left behind either.
  EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"a-0.9.jar.disabled", old_bytes}}));
  EXPECT_EQ(rows(), rows_before);
  // The transaction folder must exist and hold nothing, as is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(txn::txn_root(inst())));

  set_file_fault_hook({});
  events.clear();
  auto done = update(old.sha1, wanted);
  ASSERT_TRUE(done) << done.error().debug();
  const auto files = folder();
  ASSERT_EQ(files.size(), 2u);
  ASSERT_TRUE(files.contains("a.jar.disabled") && files.contains("lib.jar"));
  EXPECT_EQ(sha1_hex(files.at("a.jar.disabled")), *wanted.primary_file.sha1);
  EXPECT_EQ(events, (std::vector<std::string>{"mod-uninstalled " + old.sha1, "mod-installed a", "mod-installed lib"}));
  // The off state passes to the replacement alone: a.jar is disabled while the new lib.jar is
  // enabled.
  for (const auto& r : rows()) EXPECT_EQ(r.enabled, r.filename != "a.jar") << r.filename;
}

// The one dependency is installed under a different file name, so it has to be recognised by its
// project.
TEST_F(UpdateOneCommand, WithEveryDependencyPresentOnlyTheTargetMoves) {
  InstalledMod old = preinstall("a-0.9.jar", fabric_jar("a", {"old"}), "a");
  old.version_number.reset();  // a row from before version numbers were kept
  // Saves the row again under the same SHA-1, now without a version number.
  ASSERT_TRUE(upsert_installed(inst(), old));
  preinstall("library.jar", fabric_jar("lib"), "lib");
  const auto wanted = version_of(cat.publish({.project = "a", .mod_id = "a", .requires_ = {"lib"}}));
  cat.publish({.project = "lib", .mod_id = "lib"});

  auto done = update(old.sha1, wanted);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(outcomes(*done), std::vector<std::string>{"a installed"});
  EXPECT_TRUE(done->installed_dependencies.empty());
  // Zero downloads shows that the dependency was dropped before fetching, not thrown away
  // afterwards.
  EXPECT_EQ(cat.downloads_of("lib"), 0u);
  EXPECT_EQ(events, (std::vector<std::string>{"mod-uninstalled " + old.sha1, "mod-installed a"}));
  auto logged = journal::journal_read(inst(), 1);
  ASSERT_TRUE(logged && logged->size() == 1u);
  const auto* content = std::get_if<journal::JournalEvent::Content>(&logged->front().event.value);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->from_version, std::nullopt);
  for (const auto& r : rows()) {
    if (r.filename == "a.jar") {
      // The outgoing row had no edges and "lib" was installed already, so no edge is added.
      EXPECT_TRUE(r.requires_.empty());
    }
  }
}

// Three refusals in the order the code meets them: the id check, the claim, then a dependency that
// fails its hash check. The folder is compared once at the end for all three.
TEST_F(UpdateOneCommand, RefusalsComeBeforeAnythingChanges) {
  const auto old = preinstall("a-0.9.jar", fabric_jar("a", {"old"}), "a");
  const auto wanted = version_of(cat.publish({.project = "a", .mod_id = "a", .requires_ = {"bad"}}));
  // The catalogue states a SHA-1 that the served jar does not have.
  cat.publish({.project = "bad", .mod_id = "bad", .wrong_sha = true});
  const auto before = folder();

  auto unsafe_id = update(old.sha1, wanted, "../inst");
  ASSERT_FALSE(unsafe_id);
  EXPECT_EQ(unsafe_id.error().tag(), "instance_not_found");
  {
    // The exclusive claim lives in this block, so it is released before the next attempt, which
    // has to get past the claim.
    auto exclusive = process::claim_write("inst");
    ASSERT_TRUE(exclusive);
    auto busy = update(old.sha1, wanted);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().tag(), "instance_busy");
  }
  auto bad_dep = update(old.sha1, wanted);
  ASSERT_FALSE(bad_dep);
  EXPECT_EQ(bad_dep.error().tag(), "mods_sha1_mismatch") << bad_dep.error().debug();
  // The dependency's jar failed its check before the target was even fetched.
  EXPECT_EQ(cat.downloads_of("a"), 0u);
  // Not even mod-install-failed is expected, since that event belongs to failures inside the swap.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(folder(), before);
}

}  // namespace
}  // namespace quarnel::mods::install

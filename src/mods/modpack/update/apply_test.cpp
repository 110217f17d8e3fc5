// A pack update on a real data root: a pack imported from disk, a newer version staged, the
// files from a CDN on 127.0.0.1, the real content transaction, and a failure at each step of
// the all-or-nothing part undone to the byte.
#include "mods/modpack/update/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "instances/journal/journal.hpp"
#include "instances/journal/task_reports.hpp"
#include "ipc/events.hpp"
#include "mods/install/install_events.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/import/pack_fixtures.hpp"
#include "mods/modpack/source/stage.hpp"
#include "mods/modpack/update/apply.hpp"
#include "mods/modpack/update/reimport.hpp"
#include "mods/mods_test_support.hpp"
#include "mods/txn/txn.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "process/instance_claims.hpp"
#include "network/jar_cache.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/stopped_child.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using fixtures::slurp;
using nlohmann::json;

// Index hashes, the selected files and the registry rows are compared by this digest, so a test
// gets the identity of a file from the same bytes it serves.
std::string sha1_of(const std::string& bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

// One file of a made-up pack. project and version only shape its CDN address, path is where it
// lands below the game folder, and bytes are served, hashed and later compared with what is on
// disk.
struct PackEntry {
  std::string project, version, path, bytes;
};

// Maps each path below dir to the file's bytes, so comparing two of these maps compares names and
// contents at once. The undo and refusal tests rest on that.
std::map<std::string, std::string> tree(const fs::path& dir) { return testing::instance_files(dir); }

// Member order matters here: root exists before TMPDIR points into it, events before app is built
// with it, and cdn before the host map that holds its address. import_v1 sets id and dir, which
// most helpers then read.
class PackUpdate : public ::testing::Test {
 protected:
  PackUpdate() : app(data_root::DataRoot(root.default_data_root()), events) {
    ipc::install_events<ModsReconciled, ModInstallProgress>();
    // Keeps the instance ID of each mods-reconciled event. In these tests a finished or refused
    // update sends none and an undone one sends exactly one, so this list shows how far an update
    // got.
    events.subscribe([this](std::string_view name, const std::string& payload) {
      if (name == "mods-reconciled") reconciled.push_back(json::parse(payload)["instance_id"]);
    });
  }
  // The hook is set outside the fixture and captures locals of the test by reference. Clearing it
  // here covers a test that a failed ASSERT ended before its own reset.
  ~PackUpdate() override { set_pack_update_fault_hook({}); }

  // The ID is the only part that varies, so different IDs give different bytes and hashes:
  // jar("a1") and jar("a2") stand for two releases of one mod.
  std::string jar(const std::string& id) {
    return test::make_jar({{"fabric.mod.json", json{{"schemaVersion", 1}, {"id", id}, {"version", "1"}}.dump()}});
  }
  // The files on the CDN but those of the `unserved` projects.
  void write_pack(const fs::path& path, const std::string& version, const std::string& loader_version,
                  const std::vector<PackEntry>& files, const std::string& override_text,
                  const std::set<std::string>& unserved = {}) {
    json list = json::array();
    for (const auto& f : files) {
      // Project AAA, version 1, path mods/a-1.jar gives /data/AAA/versions/1/a-1.jar. A path
      // without a slash would be used whole, since npos + 1 wraps to 0.
      const std::string url_path = "/data/" + f.project + "/versions/" + f.version + "/" +
                                   f.path.substr(f.path.rfind('/') + 1);
      // An unserved project still gets its entry in the index below, so the pack parses normally
      // and the failure comes only when the file is downloaded.
      if (!unserved.contains(f.project)) cdn.serve_bytes(url_path, f.bytes);
      // The index names the public host, as a real pack does; the host map in the fixture leads
      // the request to the local server.
      list.push_back({{"path", f.path}, {"hashes", {{"sha1", sha1_of(f.bytes)}}}, {"fileSize", f.bytes.size()},
                      {"downloads", {"https://cdn.modrinth.com" + url_path}}});
    }
    // The loader version is part of the dependencies, so going from 0.15.7 to 0.16.0 between v1
    // and v2 is what makes the diff carry a version bump.
    const json index{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", version}, {"name", "Pack"},
                     {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", loader_version}}},
                     {"files", list}};
    fixtures::write_zip(path, {{"modrinth.index.json", index.dump()}, {"overrides/config/x.toml", override_text}});
  }
  // A free name in the staging folder, as a pack download would stage it.
  fs::path staged_name(std::string_view extension) {
    auto stage = modpack_staging_dir(app.data_root());
    EXPECT_TRUE(stage);
    fs::create_directories(*stage);
    // Sets the mode of both folders to exactly owner-only, whatever the umask gave them when they
    // were created.
    for (const fs::path& folder : {stage->parent_path(), *stage}) fs::permissions(folder, fs::perms::owner_all);
    // The counter fills the last twelve hex digits, so the first name ends in 000000000001 and no
    // two calls in a test share a file. The stem keeps the shape of a UUID.
    return *stage / fmt::format("6b3f1a2e-0d4c-4e5f-9a8b-{:012x}{}", ++staged_count, extension);
  }
  // Each apply that takes a staged file deletes it, so tests call this again for every further
  // update instead of keeping the path.
  fs::path staged_v2() {
    const fs::path path = staged_name(".mrpack");
    write_pack(path, "2.0", "0.16.0", v2, "x=2");
    return path;
  }
  // v1 imported from a picked file, then the user's own changes.
  void import_v1() {
    // Lies outside the staging folder, which is what marks it as the user's own file.
    // ReimportingOverrides reads it again later as the archive to serve.
    const fs::path picked = root.path() / "v1.mrpack";
    write_pack(picked, "1.0", "0.15.7", v1, "x=1");
    std::vector<std::string> shas;
    // Every file of v1 is selected, so whatever is absent afterwards is missing because of the
    // changes below and not because the import left it out.
    for (const auto& f : v1) shas.push_back(sha1_of(f.bytes));
    // The hints are what the instance remembers as its source. ReimportingOverrides depends on
    // them: it serves the version answer under project proj and version ver1.
    auto imported = import_pack(app, ImportRequest{.path = picked, .selected_shas = shas, .apply_overrides = true,
                                                   .hint_source = ModSource::Modrinth, .hint_project_id = "proj",
                                                   .hint_version_id = "ver1"},
                                ModpackEndpoints{}, {}, {});
    ASSERT_TRUE(imported) << imported.error().debug();
    EXPECT_TRUE(fs::exists(picked)) << "a picked file stays";
    id = imported->instance.id;
    dir = app.data_root().instances_dir() / id;
    // The jar is now named b-1.jar.disabled. The update has to carry that state over to b-2.jar,
    // which has another name and another hash.
    ASSERT_TRUE(set_mod_enabled(dir, sha1_of(v1[1].bytes), false));  // b switched off
    fs::remove(game() / "mods" / "d.jar");                            // d deleted by hand
    testing::write_file(game() / "mods" / "f.jar", "the user's own f.jar");  // where the pack puts its f.jar
    testing::write_file(game() / "saves" / "World" / "level.dat", "w1");
    testing::write_file(game() / "saves" / "Other" / "level.dat", "w2");
    ASSERT_TRUE(list_installed(dir));  // the registry settled, as the user's mod list would
  }
  fs::path game() const { return dir / ".minecraft"; }
  // Runs the update with the progress flattened to text in phases, which starts empty on each
  // call. reconciled is not cleared here, so a test that applies repeatedly must do that itself.
  Result<ModpackUpdateOutcome> apply(const fs::path& pack, bool backups = false) {
    phases.clear();
    return apply_update(app, {.instance_id = id, .pack_file = pack, .new_version_id = "ver2", .backup_worlds = backups},
                        ModpackEndpoints{},
                        [this](ModpackProgress p) {
                          // The tag alone serves for phases without details. The two cases below
                          // add the file name or the count, giving "installing_file e.jar" or
                          // "backing_up_world 1/2".
                          std::string text = std::visit([](const auto& value) { return std::string(value.tag); }, p.value);
                          if (const auto* f = std::get_if<ModpackProgress::InstallingFile>(&p.value))
                            text += " " + f->file_name;
                          if (const auto* w = std::get_if<ModpackProgress::BackingUpWorld>(&p.value))
                            text += " " + std::to_string(w->current) + "/" + std::to_string(w->total);
                          phases.push_back(text);
                        },
                        {});
  }

  testing::TempDataRoot root;
  // Staged files go to a folder of this test's own.
  network::test::ScopedEnv tmpdir{"TMPDIR", [this] {
                                    // The folder is made before the variable is set, as the
                                    // initializer runs first and TMPDIR then names a folder that
                                    // exists.
                                    fs::create_directories(root.path() / "tmp");
                                    return (root.path() / "tmp").string();
                                  }()};
  ipc::EventHub events;
  core::App app;
  testing::HttpFixture cdn;
  // Sends the hosts that packs and the API use to the local server, so the code under test keeps
  // its real addresses and nothing leaves the machine.
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "cdn.modrinth.com=" + cdn.base_url() + ",api.modrinth.com=" + cdn.base_url() +
                                   ",download.nodecdn.net=" + cdn.base_url()};
  // Each entry has a part: a is updated while on, b while switched off, c is dropped by v2, d is
  // dropped too but already deleted by hand, and r stays the same.
  std::vector<PackEntry> v1{{"AAA", "1", "mods/a-1.jar", jar("a1")},
                            {"BBB", "1", "mods/b-1.jar", jar("b1")},
                            {"CCC", "1", "mods/c.jar", jar("c")},
                            {"DDD", "1", "mods/d.jar", jar("d")},
                            {"RRR", "1", "resourcepacks/r.zip", "resource pack"}};
  // The order counts, as the tests expect the new pack record to list its files in it. r repeats
  // its bytes and so needs no download; e lands on a free name and f on one the user already took.
  std::vector<PackEntry> v2{{"AAA", "2", "mods/a-2.jar", jar("a2")},
                            {"BBB", "2", "mods/b-2.jar", jar("b2")},
                            {"RRR", "1", "resourcepacks/r.zip", "resource pack"},
                            {"EEE", "1", "mods/e.jar", jar("e")},
                            {"FFF", "1", "mods/f.jar", jar("f")}};
  std::string id;
  fs::path dir;
  int staged_count = 0;
  std::vector<std::string> phases;
  std::vector<std::string> reconciled;
};

// Walks one update from the diff to its last trace: files, registry rows, instance record, pack
// record, journal, backups, and then the same version once more.
TEST_F(PackUpdate, ComputeThenApply) {
  import_v1();
  const fs::path pack = staged_v2();
  auto diff = compute_pack_update(app.data_root(), id, pack, {});
  ASSERT_TRUE(diff) << diff.error().debug();
  // Flattens the three lists into one with a sign per kind, so a file in the wrong list or in two
  // lists fails the comparison.
  std::vector<std::string> listed;
  for (const auto& f : diff->added) listed.push_back("+" + f.install_path);
  for (const auto& f : diff->removed) listed.push_back("-" + f.install_path);
  for (const auto& u : diff->updated) listed.push_back("~" + u.new_file.install_path);
  // d.jar counts as removed although it is already gone from disk, so the diff goes by what the
  // old pack held and not by the folder. r.zip appears nowhere because its content did not change.
  EXPECT_EQ(listed, (std::vector<std::string>{"+mods/e.jar", "+mods/f.jar", "-mods/c.jar", "-mods/d.jar",
                                              "~mods/a-2.jar", "~mods/b-2.jar"}));
  ASSERT_TRUE(diff->version_bump);
  EXPECT_EQ(diff->version_bump->new_loader_version, "0.16.0");
  EXPECT_TRUE(fs::exists(pack)) << "computing reads only";

  auto done = apply(pack, true);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_FALSE(fs::exists(pack)) << "a staged file is consumed";
  // Added files come before updated ones, the worlds are saved only after all downloads, and the
  // changes start last. A failed download or backup therefore leaves the mods as they were.
  EXPECT_EQ(phases, (std::vector<std::string>{"installing_file e.jar", "installing_file f.jar",
                                              "installing_file a-2.jar", "installing_file b-2.jar",
                                              "backing_up_world 1/2", "backing_up_world 2/2", "applying_changes",
                                              "done"}));
  std::vector<std::string> placed;
  for (const auto& d : done->details) placed.push_back(d.install_path);
  EXPECT_EQ(placed, (std::vector<std::string>{"mods/e.jar", "mods/f.jar", "mods/a-2.jar", "mods/b-2.jar"}));

  // Added, removed and updated files; the switched-off mod stays off; overrides untouched.
  const auto files = tree(game());
  // mods/b-2.jar is in this list because the mod must exist only under its disabled name; having
  // both would switch it on again.
  for (const char* gone : {"mods/a-1.jar", "mods/b-1.jar.disabled", "mods/c.jar", "mods/d.jar", "mods/b-2.jar"})
    EXPECT_FALSE(files.contains(gone)) << gone;
  EXPECT_EQ(files.at("mods/a-2.jar"), v2[0].bytes);
  EXPECT_EQ(files.at("mods/b-2.jar.disabled"), v2[1].bytes);
  EXPECT_EQ(files.at("mods/e.jar"), v2[3].bytes);
  EXPECT_EQ(files.at("mods/f.jar"), v2[4].bytes) << "the occupant went aside";
  EXPECT_EQ(files.at("resourcepacks/r.zip"), "resource pack");
  // v2 carries x=2 for this file, so the old value proves that an update does not write the
  // overrides of the new pack.
  EXPECT_EQ(files.at("config/x.toml"), "x=1");
  auto rows = list_installed(dir);
  ASSERT_TRUE(rows);
  // Four rows and no r.zip: the list covers the mods folder, while the pack record further down
  // does include the resource pack.
  std::map<std::string, bool> enabled;
  for (const auto& r : *rows) enabled[r.filename] = r.enabled;
  EXPECT_EQ(enabled, (std::map<std::string, bool>{{"a-2.jar", true}, {"b-2.jar", false}, {"e.jar", true},
                                                  {"f.jar", true}}));

  const auto record = json::parse(slurp(dir / "instance.json"));
  EXPECT_EQ(record["loader_version"], "0.16.0");
  EXPECT_EQ(record["mrpack_version"], "2.0");
  EXPECT_EQ(record["mrpack_version_id"], "ver2");
  EXPECT_EQ(done->instance.mrpack_version_id, "ver2");
  auto origin = get_pack_origin(dir);
  ASSERT_TRUE(origin && *origin);
  EXPECT_EQ((*origin)->version, "2.0");
  std::vector<std::string> origin_paths;
  for (const auto& f : (*origin)->files) origin_paths.push_back(f.install_path);
  // The same order as v2, with the unchanged resource pack kept between the updated and the added
  // mods.
  EXPECT_EQ(origin_paths, (std::vector<std::string>{"mods/a-2.jar", "mods/b-2.jar", "resourcepacks/r.zip",
                                                    "mods/e.jar", "mods/f.jar"}));
  auto journal = instances::journal::journal_read(dir, 10);
  ASSERT_TRUE(journal);
  // The newest event is at the front, so this is the update and not something the import wrote.
  // std::get throws if it is of another kind.
  const auto& last = std::get<instances::journal::JournalEvent::Content>(journal->front().event.value);
  EXPECT_EQ(last.action, instances::journal::ContentAction::ModpackUpdated);
  EXPECT_EQ(last.from_version, "1.0");
  EXPECT_EQ(last.to_version, "2.0");
  // Two added, two removed and two updated files make 6; d.jar is counted although there was no
  // file left to remove.
  EXPECT_EQ(last.affected, 6u);
  EXPECT_TRUE(last.report_id);
  EXPECT_TRUE(txn::open_txns(dir)->empty());
  // The event belongs to the undo, so a finished update must not send it.
  EXPECT_TRUE(reconciled.empty());

  // Both worlds backed up as whole archives.
  for (const char* world : {"World", "Other"}) {
    std::vector<fs::path> zips;
    for (const auto& e : fs::directory_iterator(dir / "backups" / world)) zips.push_back(e.path());
    ASSERT_EQ(zips.size(), 1u) << world;
    EXPECT_EQ(zips[0].extension(), ".zip");
    // unzip -t reads every entry and checks its CRC, so a cut-off archive fails here even though
    // its name and number are right.
    EXPECT_EQ(std::system(("unzip -tq '" + zips[0].string() + "' >/dev/null").c_str()), 0) << zips[0];
  }

  // The next update of the same version changes nothing and still commits.
  auto again = apply(staged_v2());
  ASSERT_TRUE(again) << again.error().debug();
  // No installing_file entries: with equal hashes the diff is empty and nothing is fetched, yet
  // the commit still runs to its end.
  EXPECT_EQ(phases, (std::vector<std::string>{"applying_changes", "done"}));
}

// The pack record's text is made while the files download; a registry written in between is
// read again, so that write is kept.
// The records' new texts are made, and written under temporary names, before the update may
// change anything: records changed meanwhile are read again, and no temporary stays behind.
TEST_F(PackUpdate, RecordsWrittenWhileTheFilesDownloadAreKept) {
  import_v1();
  const std::string own = jar("own");
  // Returning nullopt lets the step go on and returning an Error makes it fail. Here the hook
  // never fails; it only uses the steps as moments to write between preparing a record and putting
  // it in place.
  set_pack_update_fault_hook([&](std::string_view step, std::string_view) -> std::optional<Error> {
    if (step == "instance-json") {
      auto j = json::parse(slurp(dir / "instance.json"));
      // The name is a field the update has no reason to set. If the text prepared earlier were
      // written as it was, this rename would be lost.
      j["name"] = "Renamed meanwhile";
      testing::write_file(dir / "instance.json", j.dump());
    }
    if (step != "pack-origin") return std::nullopt;
    // The jar's own manifest says version 1 while the row says 9. A row rebuilt from the jar would
    // show 1, which is how the check below tells a kept row from a new one.
    testing::write_file(game() / "mods" / "own.jar", own);
    EXPECT_TRUE(upsert_installed(dir, InstalledMod{.filename = "own.jar", .sha1 = sha1_of(own), .name = "My own mod",
                                                   .version_number = "9"}));
    return std::nullopt;
  });
  auto done = apply(staged_v2());
  set_pack_update_fault_hook({});
  ASSERT_TRUE(done) << done.error().debug();
  const auto instance = json::parse(slurp(dir / "instance.json"));
  EXPECT_EQ(instance["name"], "Renamed meanwhile");
  EXPECT_EQ(instance["mrpack_version_id"], "ver2");
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".quarnel-tmp."), std::string::npos) << e.path();
  // Reads the stored record directly, as list_installed could settle the rows first and hide what
  // the update wrote.
  auto record = read_installed_registry(dir);
  ASSERT_TRUE(record);
  std::set<std::string> names;
  for (const auto& row : record->mods) {
    names.insert(row.filename);
    if (row.filename == "own.jar") EXPECT_EQ(row.version_number, "9") << "the row as written, not listed again";
  }
  EXPECT_EQ(names, (std::set<std::string>{"a-2.jar", "b-2.jar", "e.jar", "f.jar", "own.jar"}));
  ASSERT_TRUE(record->pack_origin);
  EXPECT_EQ(record->pack_origin->version, "2.0");
}

// A listing while the update places its files (the mod list refreshed meanwhile) settles
// nothing: the rows the update wrote for files not placed yet stay, identity and all.
TEST_F(PackUpdate, AListingDuringTheUpdateKeepsItsRows) {
  import_v1();
  const std::string registry_before = slurp(registry_file_path(dir));
  // Only the first place step may do the listing. The exchange decides that in one operation,
  // whichever thread calls the hook.
  std::atomic<bool> listed{false};
  set_pack_update_fault_hook([&](std::string_view step, std::string_view) -> std::optional<Error> {
    // The step is tested first, so a call for another step does not use up the flag.
    if (step != "place" || listed.exchange(true)) return std::nullopt;
    // Placing can begin before the new registry is written. Waiting until the file differs makes
    // the listing meet the new rows while this file is still not in place.
    testing::wait_until([&] { return slurp(registry_file_path(dir)) != registry_before; });
    auto rows = list_installed(dir);
    EXPECT_TRUE(rows) << rows.error().debug();
    return std::nullopt;
  });
  auto done = apply(staged_v2());
  set_pack_update_fault_hook({});
  ASSERT_TRUE(done) << done.error().debug();
  ASSERT_TRUE(listed);
  // Checks the stored rows and then a fresh listing, so rows that survive the update but are
  // dropped by the next listing fail as well.
  for (const auto& rows : {read_installed_registry(dir).map([](auto r) { return r.mods; }), list_installed(dir)}) {
    ASSERT_TRUE(rows);
    std::map<std::string, std::optional<std::string>> projects;
    for (const auto& r : *rows) projects[r.filename] = r.project_id;
    // The project IDs come from the pack and are not in the jars' manifests. A row that was
    // dropped and made again from its jar could not get them from there.
    EXPECT_EQ(projects, (std::map<std::string, std::optional<std::string>>{
                            {"a-2.jar", "AAA"}, {"b-2.jar", "BBB"}, {"e.jar", "EEE"}, {"f.jar", "FFF"}}));
  }
}

// The import leaves what each placed jar hashes to, so the new instance's first listing, in a
// later run too, reads none of its jars.
TEST_F(PackUpdate, AnImportedInstanceIsListedWithoutReadingItsJars) {
  // Imports by itself instead of through import_v1, which already lists the mods once and would
  // leave the hashes known before the measurement.
  const fs::path picked = root.path() / "v1.mrpack";
  write_pack(picked, "1.0", "0.15.7", v1, "x=1");
  std::vector<std::string> shas;
  for (const auto& f : v1) shas.push_back(sha1_of(f.bytes));
  auto imported = import_pack(app, ImportRequest{.path = picked, .selected_shas = shas, .apply_overrides = true},
                              ModpackEndpoints{}, {}, {});
  ASSERT_TRUE(imported) << imported.error().debug();
  const fs::path instance = app.data_root().instances_dir() / imported->instance.id;
  // Drops the hashes held in memory, so only what the import left on disk can spare the reads.
  forget_jar_sha1s();  // as after a restart
  // The counter runs on through the process, so only the difference across the listing means
  // anything.
  const auto reads = jar_hash_reads();
  auto rows = list_installed(instance);
  ASSERT_TRUE(rows) << rows.error().debug();
  // Without this an empty list would also give zero reads and pass for the wrong reason.
  EXPECT_FALSE(rows->empty());
  EXPECT_EQ(jar_hash_reads() - reads, 0u);
}

// Three refusals in a row on one instance: another writer, a failed backup and a failed download.
// Each is compared with the same first snapshot, so a leftover from one shows up in the next.
TEST_F(PackUpdate, RefusalsLeaveTheInstanceAndTakeTheStagedFile) {
  import_v1();
  const auto before = tree(dir);
  {
    // Plays another writer of the instance. The block ends the claim, otherwise the updates below
    // would be refused as busy too and never reach their own failure.
    auto writer = process::claim_shared_write(id);
    ASSERT_TRUE(writer);
    const fs::path pack = staged_v2();
    auto busy = apply(pack);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().tag(), "instance_busy");
    EXPECT_FALSE(fs::exists(pack));
  }
  // A failed backup stops before anything changes.
  fs::create_directories(dir / "backups");
  // A regular file where the folder for World belongs makes its backup fail, while the one for
  // Other can still succeed.
  testing::write_file(dir / "backups" / "World", "a file where the backup folder goes");
  const fs::path pack = staged_v2();
  auto failed = apply(pack, true);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(fs::exists(pack));
  // The obstacle is the test's own and is removed before comparing, as it is not in the first
  // snapshot.
  fs::remove(dir / "backups" / "World");
  auto after = tree(dir);
  std::erase_if(after, [](const auto& e) { return e.first.starts_with("backups/"); });  // an earlier world's stays
  EXPECT_EQ(after, before);
  EXPECT_TRUE(reconciled.empty()) << "phase 2 never began";
  EXPECT_TRUE(fs::is_empty(txn::txn_root(dir))) << "the record written during the downloads is dropped";

  // So is it when a download fails.
  auto with_missing = v2;
  // The project is new in the pack, so it has to be downloaded. Its entry is well formed, and the
  // request alone fails.
  with_missing.push_back({"ZZZ", "1", "mods/z.jar", jar("z")});
  const fs::path unserved = staged_name(".mrpack");
  write_pack(unserved, "2.0", "0.16.0", with_missing, "x=2", {"ZZZ"});
  ASSERT_FALSE(apply(unserved));
  after = tree(dir);
  // An archive made in the failed backup round may still be there, so the backups are left out
  // again.
  std::erase_if(after, [](const auto& e) { return e.first.starts_with("backups/"); });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(reconciled.empty());
  EXPECT_TRUE(fs::is_empty(txn::txn_root(dir)));

  // A picked pack file is never removed.
  const fs::path picked = root.path() / "picked-v2.mrpack";
  write_pack(picked, "2.0", "0.16.0", v2, "x=2");
  ASSERT_TRUE(apply(picked));
  EXPECT_TRUE(fs::exists(picked));
}

// All cases run on one instance, each after the undo of the last. A case that left something
// behind would change the ground for those after it, which is why each takes its own snapshot.
TEST_F(PackUpdate, AFailureAtEachStepIsUndoneToTheByte) {
  import_v1();
  const struct Case {
    // step and file must both match what the hook is told, so a case fails at one exact file of a
    // step. For steps that concern no single file, file is empty.
    const char* step;
    const char* file;
    // The file the rolled-back error must name, or nullopt for the record steps, where there is
    // none to name.
    std::optional<std::string> file_name;
    bool after_records = false;  // fails once the registry and instance.json are written
  } cases[] = {
      {"set-aside", "a-1.jar", "a-1.jar"},
      {"set-aside", "f.jar", "f.jar"},
      {"set-aside", "a-1.jar", "a-1.jar", true},
      {"place", "e.jar", "e.jar"},
      {"place", "b-2.jar", "b-2.jar"},
      {"pack-origin", "", std::nullopt},
      {"instance-json", "", std::nullopt},
  };
  // The task reports of the instance: one written for an update that is then undone goes too.
  const auto reports = [&] {
    std::set<std::string> names;
    std::error_code ec;
    // Uses the error code forms, so a reports folder that does not exist yet gives an empty set
    // instead of an exception.
    for (fs::directory_iterator it(instances::reports_dir(dir), ec), end; !ec && it != end; it.increment(ec))
      names.insert(it->path().filename().string());
    return names;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + c.file);
    const auto before = tree(dir);
    // Compared by name on their own, so a report of the undone update is noticed directly.
    const auto reports_before = reports();
    const std::string registry_before = slurp(registry_file_path(dir));
    const std::string instance_before = slurp(dir / "instance.json");
    bool records_written = false;
    set_pack_update_fault_hook([&](std::string_view step, std::string_view file) -> std::optional<Error> {
      if (step != c.step || file != c.file) return std::nullopt;
      // The records are written while the old files still have their names; the undo puts the
      // rows back all the same.
      if (c.after_records) {
        // The result is kept and checked after the update, so a wait that ran out fails the case
        // instead of quietly testing the earlier moment. In the other cases it stays false.
        records_written = testing::wait_until([&] {
          return slurp(registry_file_path(dir)) != registry_before &&
                 slurp(dir / "instance.json") != instance_before;
        });
      }
      return error::io_failure("<fault>", "injected");
    });
    // The list keeps growing across cases, and the check below expects exactly one event from this
    // one.
    reconciled.clear();
    const fs::path pack = staged_v2();
    auto failed = apply(pack);
    ASSERT_FALSE(failed);
    // The type matters: a plain failure would mean the update stopped before changing anything,
    // while this one says that changes were made and taken back.
    const auto* rolled = failed.error().get<v::ModpackUpdateRolledBack>();
    ASSERT_NE(rolled, nullptr) << failed.error().debug();
    EXPECT_EQ(rolled->file_name, c.file_name);
    EXPECT_EQ(records_written, c.after_records);
    EXPECT_EQ(tree(dir), before);
    EXPECT_EQ(reports(), reports_before);
    EXPECT_EQ(reconciled, std::vector<std::string>{id});
    EXPECT_FALSE(fs::exists(pack));
    EXPECT_EQ(std::find(phases.begin(), phases.end(), "done"), phases.end());
    EXPECT_TRUE(txn::open_txns(dir)->empty());
  }
  // The last hook captured variables of the loop body, which are gone now; it must be cleared
  // before another update could call it.
  set_pack_update_fault_hook({});
  ASSERT_TRUE(apply(staged_v2())) << "the next update works";
}


TEST_F(PackUpdate, ReimportingOverrides) {
  import_v1();
  const std::string archive = slurp(root.path() / "v1.mrpack");
  // Builds the version answer with a chosen SHA-1, so the same archive can be presented once with
  // a wrong hash and once with its own. Everything else stays equal between the two.
  auto version = [&](const std::string& sha1) {
    return json{{"id", "ver1"}, {"project_id", "proj"}, {"name", "1.0"}, {"version_number", "1.0"},
                {"game_versions", {"1.20.1"}}, {"loaders", {"fabric"}}, {"date_published", "2024-01-01T00:00:00Z"},
                {"files", {{{"url", "https://cdn.modrinth.com/packs/v1.mrpack"}, {"filename", "v1.mrpack"},
                            {"primary", true}, {"size", archive.size()}, {"hashes", {{"sha1", sha1}}}}}}};
  };
  cdn.serve_bytes("/packs/v1.mrpack", archive);
  std::vector<std::string> seen;
  auto run = [&](const std::string& instance) {
    seen.clear();
    return reimport_overrides(app, instance, {}, [&](ModpackProgress p) {
      std::string text = std::visit([](const auto& value) { return std::string(value.tag); }, p.value);
      if (const auto* e = std::get_if<ModpackProgress::ExtractingOverrides>(&p.value))
        text += " " + std::to_string(e->current) + "/" + std::to_string(e->total);
      seen.push_back(text);
    });
  };
  // One file the pack also holds and one it does not: the first must be brought back, the second
  // left alone.
  testing::write_file(game() / "config" / "x.toml", "changed by the user");
  testing::write_file(game() / "config" / "mine.toml", "not the pack's");
  const auto rows_before = read_installed_registry(dir)->mods;

  // An archive that is not the one the version names stages nothing and writes nothing.
  cdn.serve_json("/v2/project/proj/version/ver1", version(std::string(40, 'a')));
  auto changed = run(id);
  ASSERT_FALSE(changed);
  EXPECT_EQ(slurp(game() / "config" / "x.toml"), "changed by the user");

  cdn.serve_json("/v2/project/proj/version/ver1", version(sha1_of(archive)));
  // The second round finds the file already as the pack has it and must still report the same
  // steps and succeed, so repeating the command does no harm.
  for (int round = 0; round < 2; ++round) {
    auto done = run(id);
    ASSERT_TRUE(done) << done.error().debug();
    EXPECT_EQ(seen, (std::vector<std::string>{"extracting_overrides 0/1", "extracting_overrides 1/1", "done"}));
  }
  EXPECT_EQ(slurp(game() / "config" / "x.toml"), "x=1");
  EXPECT_EQ(slurp(game() / "config" / "mine.toml"), "not the pack's");
  EXPECT_EQ(read_installed_registry(dir)->mods, rows_before) << "no mod rows added or removed";
  auto stored = get_pack_origin(dir);
  EXPECT_TRUE((*stored)->skipped_overrides.empty());
  EXPECT_TRUE((*stored)->inert_loader_jars.empty());
  // Any entry left in the folder is a failure, named by its path; an empty folder runs the body
  // zero times.
  for (const auto& staged : fs::directory_iterator(*modpack_staging_dir(app.data_root())))
    ADD_FAILURE() << "left staged: " << staged.path();

  // Not a Modrinth pack: refused before any request.
  testing::write_file(dir / "instance.json",
                      [&] {
                        // The lambda is evaluated before write_file is called, so the old record
                        // is read in full before the same file is replaced.
                        auto j = json::parse(slurp(dir / "instance.json"));
                        j["mrpack_source"] = "curseforge";
                        return j.dump();
                      }());
  // The count before the call is the baseline, so a refusal that still asked the server would show
  // as a higher number.
  const auto asked = cdn.requests().size();
  auto refused = run(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<v::ModsNotFound>()->platform, "modrinth");
  EXPECT_EQ(cdn.requests().size(), asked);
  auto writer = process::claim_shared_write(id);
  // The source is still curseforge here, so getting instance_busy instead of the refusal above
  // shows that the claim is tried before the source is looked at.
  EXPECT_EQ(run(id).error().tag(), "instance_busy");
}

// ATLauncher's mirror names its files by MD5 only: an unchanged one is not "updated" although
// the origin keeps the SHA-1 its import computed, and a changed one is fetched by its MD5 and
// placed and recorded by its SHA-1.
TEST_F(PackUpdate, AtlauncherFilesGoByTheirMd5) {
  // u.jar has the same bytes in both versions; m.jar keeps its name but changes its content, so
  // only the hash can tell the two apart.
  const std::string kept = jar("u"), old_m = jar("m1"), new_m = jar("m2");
  auto md5 = [](const std::string& bytes) { return network::hex_digest(network::DigestKind::Md5, bytes); };
  // Writes a staged summary and serves its files. The sha1 field carries the MD5 on purpose, as
  // that is the only hash this source knows, and the version ID is the MD5 too, so new content
  // means a new version.
  auto summary = [&](const std::string& version, const std::vector<std::pair<std::string, std::string>>& files) {
    json list = json::array();
    for (const auto& [name, bytes] : files) {
      // The address holds the name only, so version 2 replaces m.jar at the address of version 1.
      // The second summary must therefore be made after the import has fetched the first.
      cdn.serve_bytes("/containers/atl/" + name, bytes);
      list.push_back({{"project_id", name.substr(0, 1)}, {"version_id", md5(bytes)}, {"name", name},
                      {"filename", name}, {"install_path", "mods/" + name}, {"sha1", md5(bytes)}, {"md5", md5(bytes)},
                      {"url", "https://download.nodecdn.net/containers/atl/" + name}, {"size", bytes.size()},
                      {"env_client", "required"}, {"source", "atlauncher"}});
    }
    const fs::path path = staged_name(".atlpack.json");
    testing::write_file(path, json{{"format", "atlauncher"}, {"name", "ATL"}, {"version", version},
                                   {"game_version", "1.20.1"}, {"loader", "fabric"}, {"loader_version", "0.15.7"},
                                   {"files", list}, {"unresolvable", json::array()}, {"has_overrides", false},
                                   {"has_client_overrides", false}, {"has_saves_in_overrides", false}}
                                  .dump());
    return path;
  };
  // The files are selected by the hash the summary gives them, which is the MD5 here and not the
  // SHA-1 the registry later holds.
  auto imported = import_pack(app,
                              ImportRequest{.path = summary("1", {{"u.jar", kept}, {"m.jar", old_m}}),
                                            .selected_shas = {md5(kept), md5(old_m)}, .apply_overrides = true,
                                            .hint_source = ModSource::Atlauncher, .hint_project_id = "ATL",
                                            .hint_version_id = "1"},
                              ModpackEndpoints{}, {}, {});
  ASSERT_TRUE(imported) << imported.error().debug();
  // Sets what import_v1 would have set, as apply reads both.
  id = imported->instance.id;
  dir = app.data_root().instances_dir() / id;

  const fs::path v2_file = summary("2", {{"u.jar", kept}, {"m.jar", new_m}});
  auto diff = compute_pack_update(app.data_root(), id, v2_file, {});
  ASSERT_TRUE(diff);
  EXPECT_TRUE(diff->added.empty());
  EXPECT_TRUE(diff->removed.empty());
  // If the SHA-1 in the pack record were compared with the MD5 in the new summary, they could
  // never match and u.jar would be listed here as well.
  ASSERT_EQ(diff->updated.size(), 1u);
  EXPECT_EQ(diff->updated[0].new_file.filename, "m.jar");

  auto done = apply(v2_file);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(slurp(game() / "mods" / "m.jar"), new_m);
  EXPECT_EQ(slurp(game() / "mods" / "u.jar"), kept);
  auto rows = list_installed(dir);
  // Rows must hold real SHA-1s, including for m.jar, which was fetched by its MD5. An MD5 taken
  // over from the summary would show up in this set.
  std::set<std::string> shas;
  for (const auto& r : *rows) shas.insert(r.sha1);
  EXPECT_EQ(shas, (std::set<std::string>{sha1_of(kept), sha1_of(new_m)}));
  // The origin keeps SHA-1s, so the status sees nothing removed or added.
  std::set<std::string> origin_shas;
  const auto origin = get_pack_origin(dir);
  for (const auto& f : (*origin)->files) origin_shas.insert(f.sha1);
  EXPECT_EQ(origin_shas, shas);
}

// One place where the driver is stopped and killed, and which side of the commit it lies on.
struct KillStep {
  const char* name;
  bool committed;  // the new version is in after the restart
};

// Each step gets a new fixture, so every kill starts from a freshly imported instance with its own
// data root.
class KilledPackUpdate : public PackUpdate, public ::testing::WithParamInterface<KillStep> {};

// SIGKILL inside the all-or-nothing step: the next start undoes it (or finishes a committed
// one), says so once, and the instance takes the next update.
TEST_P(KilledPackUpdate, NextStartSettlesIt) {
  const KillStep step = GetParam();
  import_v1();
  const fs::path pack = staged_v2();
  auto diff = compute_pack_update(app.data_root(), id, pack, {});
  ASSERT_TRUE(diff);
  // The files the update would download: the added ones and the new side of the updated ones.
  // Unchanged files are in neither list.
  std::vector<ModpackFile> incoming = diff->added;
  for (const auto& u : diff->updated) incoming.push_back(u.new_file);
  for (const auto& f : incoming)  // the driver then needs no network
    ASSERT_TRUE(network::fetch_to_cache(app.data_root().app_dir(), f.url, f.sha1, "modpacks", f.size, {}));
  // Taken after the cache is filled and before the driver starts, so only the killed update and
  // its recovery can make a difference.
  const auto before = tree(dir);

  // The driver prints the line when it reaches the named step and is killed there. A driver that
  // failed earlier, or ran past the step, would give another first line and fail here.
  ASSERT_EQ(testing::run_until_first_line_then_kill(QUARNEL_PACK_UPDATE_KILL_DRIVER,
                                                    {root.default_data_root().string(), id, pack.string()},
                                                    {{"QUARNEL_TEST_TXN_STOP_AT", step.name}}),
            "stopped\n");
  auto program = testing::start_headless(QUARNEL_BINARY);
  ASSERT_GT(program.port, 0) << program.first_line;
  auto take = [&] {
    auto [status, body] = testing::call_command(program, "take_update_recovery_report", json::object());
    // A failed command becomes a string that equals neither an empty list nor a report, so it
    // cannot pass for "nothing to tell".
    return status == 200 ? body : json("failed");
  };
  const json report = take();
  // Taking the report also empties it, so the user is told about a restored update once.
  EXPECT_EQ(take(), json::array());
  // The temporaries the kill left are the sweep's, which runs after the recovery on its thread.
  EXPECT_TRUE(testing::wait_for_startup_sweep(app.data_root().logs_dir() / "quarnel.log"));
  testing::stop_headless(program);

  // After the commit there is nothing to undo and nothing to tell: recovery only finishes the
  // closing, and the new version stands.
  if (step.committed) {
    EXPECT_EQ(report, json::array());
    EXPECT_EQ(json::parse(slurp(dir / "instance.json"))["mrpack_version_id"], "ver2");
  } else {
    ASSERT_EQ(report.size(), 1u) << report;
    EXPECT_EQ(report[0]["instance_id"], id);
    EXPECT_EQ(report[0]["outcome"], json({{"kind", "restored"}})) << report;
    // The full comparison holds for a kill in the middle of the undo too, so the undo must be able
    // to start over after being cut off.
    EXPECT_EQ(tree(dir), before);
  }
  EXPECT_TRUE(txn::open_txns(dir)->empty());
  // Runs in this process once the program has stopped, so a claim or an open transaction left by
  // the kill or the recovery would make it fail.
  auto next = apply(staged_v2());
  EXPECT_TRUE(next) << next.error().debug();
}

INSTANTIATE_TEST_SUITE_P(EachStep, KilledPackUpdate,
                         ::testing::Values(KillStep{"begun", false}, KillStep{"set-aside", false},
                                           KillStep{"placed", false}, KillStep{"closing", true},
                                           KillStep{"undoing", false}),
                         [](const auto& info) {
                           // GoogleTest does not allow a dash in the name of a parameterized test,
                           // so "set-aside" becomes "setaside".
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace quarnel::mods::modpack

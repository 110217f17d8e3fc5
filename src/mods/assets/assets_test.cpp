// Resource packs and shader packs: the registry file, the folder listing, catalogue and local
// installs, updates, removals and the translation-pack sweep, against real files, real zips and
// a fixture catalogue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/app.hpp"
#include "diag/log_capture.hpp"
#include "instances/store.hpp"
#include "mods/assets/commands.hpp"
#include "mods/assets/folder.hpp"
#include "mods/assets/operations.hpp"
#include "mods/assets/registry.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "network/throttle.hpp"
#include "process/instance_claims.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::assets {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using network::test::ScopedEnv;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Lets tests compare recorded hashes with the digest of the very bytes they wrote, instead of
// keeping fixed digests in step by hand.
std::string sha(std::string_view bytes) {
  return network::hex_digest(network::DigestKind::Sha1, bytes);
}
// Every entry gets the same one-byte body, because the pack checks tested here go by entry names.
// Two zips with different name lists still differ in bytes, and so in SHA-1, which the replacement
// tests depend on.
std::string zip_of(const std::vector<std::string>& names) {
  std::vector<test::JarEntry> entries;
  for (const auto& n : names) entries.push_back({n, "x"});
  return test::make_jar(entries);
}
// The two constants differ in content as well as in kind. Tests use that to tell a real
// replacement from a reinstall of identical bytes, which must leave nothing in the Trash.
const std::string kResourcePack = zip_of({"pack.mcmeta", "assets/minecraft/x.png"});
const std::string kShaderPack = zip_of({"shaders/final.fsh"});

// A row without a source also has no project or version id, the shape of a hand-placed or local
// pack. With a source, the ids are fixed to "P" and "v1", so update tests can offer "v1" as the
// unchanged version. The hash goes in as upper case on purpose and is expected as "abcdef" in the
// stored file.
InstalledAsset row(ContentKind kind, std::string filename, std::optional<ModSource> source = {}) {
  auto r = new_asset_row(kind, filename, "ABCDEF", source,
                         source ? std::optional<std::string>("P") : std::nullopt,
                         source ? std::optional<std::string>("v1") : std::nullopt,
                         name_without_zip(filename), "2026-01-02T03:04:05.123+00:00");
  return r;
}

// What the user's Trash holds, by file name, with the path each .trashinfo records.
std::map<std::string, std::string> trash_of(const testing::TempDataRoot& root) {
  // A Trash that was never created counts as empty, so tests can take the size before anything has
  // been removed.
  std::map<std::string, std::string> out;
  const fs::path files = root.data_home() / "Trash" / "files";
  if (!fs::exists(files)) return out;
  for (const auto& e : fs::directory_iterator(files)) {
    const auto name = e.path().filename().string();
    const auto info = read_file(root.data_home() / "Trash" / "info" / (name + ".trashinfo"));
    const auto at = info.find("Path=");
    // The offset 5 skips "Path=", and the length runs to the end of that line: for "Path=/a\n"
    // starting at 0, the newline is at 7 and 7 - 0 - 5 leaves the two characters of "/a". The
    // value is taken as written, with no percent-escapes undone, so names checked this way should
    // be plain ASCII.
    out[name] = info.substr(at + 5, info.find('\n', at) - at - 5);
  }
  return out;
}

// Gives each test its own data root, application, local HTTP server and one instance named
// "Packs". The host map sends the Modrinth download and API hosts to that server, so builds can
// carry ordinary catalogue URLs while their bytes come from the fixture. Most assertions then look
// at the instance folder, the registry on disk and the Trash rather than at in-memory state.
class Assets : public ::testing::Test {
 protected:
  Assets()
      : app_(data_root::DataRoot(root_.default_data_root()), events_),
        map_(network::kTestHostMapVar, "cdn.modrinth.com=" + server_.base_url() +
                                           ",api.modrinth.com=" + server_.base_url()) {
    instances::NewInstance spec;
    spec.name = "Packs";
    // UpdateChecksAskOnePackAfterAnother expects this exact version in the game_versions part of
    // the catalogue query, so change both together.
    spec.mc_version = "1.20.1";
    auto made = instances::write_new_instance(app_.data_root(), spec);
    EXPECT_TRUE(made);
    id_ = made->id;
    dir_ = app_.data_root().instances_dir() / id_;
  }

  fs::path packs() const { return pack_folder(dir_, ContentKind::ResourcePack); }
  fs::path shaders() const { return pack_folder(dir_, ContentKind::Shader); }
  // Reads the registry from disk on each call, so assertions see what was really saved. A file
  // that cannot be read marks the test as failed and yields no rows, which lets the test run on to
  // its other checks.
  std::vector<InstalledAsset> stored() const {
    auto rows = load_asset_registry(dir_);
    EXPECT_TRUE(rows) << rows.error().debug();
    return rows ? *rows : std::vector<InstalledAsset>();
  }
  // Keeps the registry's own order, since several tests assert where a row was added and not just
  // that it exists.
  std::vector<std::string> names(ContentKind kind) const {
    std::vector<std::string> out;
    for (const auto& r : stored())
      if (r.kind == kind) out.push_back(r.filename);
    return out;
  }

  // A catalogue build whose file the fixture serves.
  ModVersion build(std::string filename, std::string bytes, std::string version_id = "v2") {
    // The running number keeps every served path distinct, even for two builds with the same
    // version id: the first default build gets /data/v2/0 and the next /data/v2/1. Without it, a
    // later build would change the bytes behind an earlier one's URL.
    const std::string path = "/data/" + version_id + "/" + std::to_string(served_++);
    server_.serve_bytes(path, bytes);
    ModVersion b;
    b.source = ModSource::Modrinth;
    b.project_id = "P";
    b.version_id = std::move(version_id);
    b.name = "Faithful";
    b.version_number = "2.0";
    b.primary_file.filename = std::move(filename);
    b.primary_file.url = "https://cdn.modrinth.com" + path;
    // Taken from the served bytes, so a download passes verification unless a test overwrites the
    // hash afterwards.
    b.primary_file.sha1 = sha(bytes);
    b.primary_file.size = static_cast<double>(bytes.size());
    b.primary_file.distribution_allowed = true;
    return b;
  }
  std::size_t downloads() const {
    std::size_t n = 0;
    // Only file downloads live under /data/; catalogue queries use /v2/ paths and are left out of
    // the count.
    for (const auto& r : server_.requests()) n += r.path.starts_with("/data/");
    return n;
  }

  // Declaration order matters, because members are built from top to bottom: app_ needs root_ and
  // events_, and map_ needs the address of server_. Destruction runs the other way, so the host
  // map goes before the server it points to.
  testing::TempDataRoot root_;
  ipc::EventHub events_;
  core::App app_;
  testing::HttpFixture server_;
  ScopedEnv map_;
  std::string id_;
  fs::path dir_;
  int served_ = 0;
};

// ---- the registry file ----

TEST(ZipPackKind, ByEntryNamesOnly) {
  using K = ZipPackKind;
  // The rows pin four rules. "pack.mcmeta" must be a root entry spelled exactly so, and even
  // "./pack.mcmeta" does not count. A data/ entry wins over assets/ whatever the order. Leading
  // "./" parts are ignored for data/, and a bare "data/" entry is enough. Matching is
  // case-sensitive and includes the slash, so "datapack/x.json" is no data folder.
  const struct {
    std::vector<std::string> names;
    K expected;
  } cases[] = {
      {{"pack.mcmeta", "data/minecraft/tags/functions/load.json"}, K::Datapack},
      {{"pack.mcmeta", "assets/minecraft/textures/block/stone.png"}, K::ResourcePack},
      {{"assets/a.png", "pack.mcmeta", "data/x.json"}, K::Datapack},
      {{"data/x.json", "pack.mcmeta"}, K::Datapack},
      {{"pack.mcmeta", "././data/x.json"}, K::Datapack},
      {{"pack.mcmeta", "data/"}, K::Datapack},
      {{"MyPack/pack.mcmeta", "MyPack/data/x.json"}, K::Neither},
      {{"./pack.mcmeta", "data/x.json"}, K::Neither},
      {{"Pack.mcmeta", "data/x.json"}, K::Neither},
      {{"pack.mcmeta"}, K::Neither},
      {{"pack.mcmeta", "datapack/x.json"}, K::Neither},
      {{"pack.mcmeta", "Data/x.json", "Assets/y"}, K::Neither},
      {{"data/x.json", "assets/y"}, K::Neither},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& n : c.names) names += n + " ";
    EXPECT_EQ(zip_pack_kind(zip_of(c.names)), c.expected) << names;
  }
  // An encrypted entry still counts by its name.
  EXPECT_EQ(zip_pack_kind(test::make_jar({{"pack.mcmeta", "{}"}, {"data/x.json", "{}", true}})), K::Datapack);
  // Bytes that merely contain the right names are not an archive, and they answer Neither, as
  // empty input does, rather than failing.
  EXPECT_EQ(zip_pack_kind("pack.mcmeta data/"), K::Neither);
  EXPECT_EQ(zip_pack_kind(""), K::Neither);
}

TEST_F(Assets, RegistryBytesAreFixedAndReadBackStrictly) {
  auto r = row(ContentKind::Shader, "Bäum \"1\".zip", ModSource::Curseforge);
  // Cleared so that the expected text shows an absent optional being written as null instead of
  // left out.
  r.version_number = std::nullopt;
  ASSERT_TRUE(add_asset_row(dir_, r));
  // Comparing the whole file pins the key order, the two-space indent, UTF-8 kept unescaped and
  // the lack of a final newline.
  EXPECT_EQ(read_file(asset_registry_path(dir_)),
            "[\n"
            "  {\n"
            "    \"kind\": \"shader\",\n"
            "    \"filename\": \"Bäum \\\"1\\\".zip\",\n"
            "    \"sha1\": \"abcdef\",\n"
            "    \"source\": \"curseforge\",\n"
            "    \"project_id\": \"P\",\n"
            "    \"version_id\": \"v1\",\n"
            "    \"name\": \"Bäum \\\"1\\\"\",\n"
            "    \"version_number\": null,\n"
            "    \"installed_at\": \"2026-01-02T03:04:05.123+00:00\"\n"
            "  }\n"
            "]");
  ASSERT_TRUE(remove_asset_row(dir_, ContentKind::Shader, "Bäum \"1\".zip"));
  EXPECT_EQ(read_file(asset_registry_path(dir_)), "[]");
  // Neither the add nor the remove may leave a temporary file beside the registry.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // The object is left open on purpose: each case appends its own last key and the closing brace.
  const std::string good_row =
      R"({"kind":"resource_pack","filename":"a.zip","sha1":"ab","name":"a","installed_at":"t")";
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    bool ok;
    std::size_t rows = 0;
  };
  const Case cases[] = {
      {"absent", std::nullopt, true, 0},
      {"empty array", "[]", true, 0},
      {"optional keys missing, null, or an extra key", "[" + good_row + R"(,"extra":1}, )" +
                                                           good_row + R"(,"source":null}])",
       true, 2},
      {"zero bytes", "", false},
      {"an object", "{}", false},
      {"trailing text", "[] x", false},
      {"a kind outside the list", R"([{"kind":"skin","filename":"a","sha1":"a","name":"a","installed_at":"t"}])", false},
      {"a required key missing", R"([{"kind":"shader","filename":"a","sha1":"a","installed_at":"t"}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Start each case without a file, so the "absent" case does not see the text written by the
    // one before it.
    fs::remove(asset_registry_path(dir_));
    if (c.text) write_file(asset_registry_path(dir_), *c.text);
    auto rows = load_asset_registry(dir_);
    ASSERT_EQ(rows.has_value(), c.ok) << (rows ? "" : rows.error().debug());
    if (c.ok) {
      EXPECT_EQ(rows->size(), c.rows);
      for (const auto& r : *rows) EXPECT_FALSE(r.source);
      // An absent file and an empty array both load as zero rows, so the size cannot tell them
      // apart. This second query can, and the difference matters: a missing registry is seeded
      // from the pack origin.
      EXPECT_EQ(*asset_registry_missing(dir_), !c.text);
    } else {
      const auto* bad = rows.error().get<v::ModsDecode>();
      ASSERT_TRUE(bad) << rows.error().debug();
      // For the registry, the platform field of the decode error holds the file's name rather than
      // a catalogue.
      EXPECT_EQ(bad->platform, "installed-assets.json");
      // Every change refuses to run over a file it cannot read; the file stays as it was.
      EXPECT_FALSE(add_asset_row(dir_, row(ContentKind::Shader, "n.zip")));
      EXPECT_EQ(read_file(asset_registry_path(dir_)), *c.text);
    }
  }
}

TEST_F(Assets, RowsAreKindAndExactNameAndAddGoesLast) {
  fs::remove(asset_registry_path(dir_));
  // Saving writes the list as given, including the repeated "p.zip", which sets up the add that
  // follows.
  ASSERT_TRUE(save_asset_registry(
      dir_, {row(ContentKind::ResourcePack, "p.zip"), row(ContentKind::Shader, "p.zip"),
             row(ContentKind::ResourcePack, "P.zip"), row(ContentKind::ResourcePack, "p.zip"),
             row(ContentKind::ResourcePack, "q.zip")}));
  auto fresh = row(ContentKind::ResourcePack, "p.zip", ModSource::Modrinth);
  ASSERT_TRUE(add_asset_row(dir_, fresh));
  const auto rows = stored();
  // Five rows lose both resource packs named "p.zip" and gain the new one: 5 - 2 + 1 = 4. The
  // shader "p.zip" and the resource pack "P.zip" stay, because a row is identified by its kind and
  // its case-sensitive name.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].kind, ContentKind::Shader);
  EXPECT_EQ(rows[1].filename, "P.zip");
  EXPECT_EQ(rows[2].filename, "q.zip");
  EXPECT_EQ(rows[3], fresh);

  // Several at once end as the same adds one after another: a later row of a name replaces an
  // earlier one of the same batch.
  auto later = row(ContentKind::ResourcePack, "q.zip", ModSource::Curseforge);
  ASSERT_TRUE(
      add_asset_rows(dir_, {row(ContentKind::ResourcePack, "q.zip"), row(ContentKind::Shader, "s.zip"), later}));
  const auto batch = stored();
  // The four rows lose their old "q.zip" and gain "s.zip" and the later "q.zip": 4 - 1 + 2 = 5.
  // The batch's own first "q.zip" leaves no row behind.
  ASSERT_EQ(batch.size(), 5u);
  EXPECT_EQ(batch[2], fresh);
  EXPECT_EQ(batch[3].filename, "s.zip");
  EXPECT_EQ(batch[4], later);
}

TEST_F(Assets, FilePathsStayInsideTheGameFolder) {
  struct Case {
    const char* name;
    bool ok;
  };
  // Refusal goes by the form of the name, not only by where it would end up: "./a.zip" and
  // "a//b.zip" would stay inside the folder and are still refused. Plain subfolders are allowed.
  const Case cases[] = {{"", false},          {"a\\b.zip", false}, {"/a.zip", false},
                        {"C:a.zip", false},   {"../a.zip", false}, {"a/../../b.zip", false},
                        {"./a.zip", false},   {"a//b.zip", false}, {"a.zip", true},
                        {"sub/a.zip", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = asset_file_path(dir_, ContentKind::ResourcePack, c.name);
    ASSERT_EQ(path.has_value(), c.ok);
    // An accepted name is joined on unchanged, and a refusal reports the name exactly as it was
    // given.
    if (c.ok) EXPECT_EQ(*path, dir_ / ".minecraft" / "resourcepacks" / c.name);
    else EXPECT_EQ(path.error().get<v::ModpackOverridesPathEscape>()->entry, c.name);
  }
  // A pack folder that is a link out of the game folder refuses every name.
  testing::TempDir outside;
  // The parent has to exist first, because creating a link does not create the folders above it.
  fs::create_directories(dir_ / ".minecraft");
  fs::create_directory_symlink(outside.path(), shaders());
  EXPECT_FALSE(asset_file_path(dir_, ContentKind::Shader, "a.zip"));
  EXPECT_TRUE(asset_file_path(dir_, ContentKind::ResourcePack, "a.zip"));  // not there yet
}

// ---- listing ----

TEST_F(Assets, ListingAdoptsPacksDropsGhostsAndListsFolders) {
  // Of these zips only root.zip is adopted. nested.zip has its markers one folder down, CAPS.ZIP
  // has an upper-case extension and text.zip is no archive. OnDisk.zip already has a row under a
  // different case. Among the folders, "empty" lacks a pack.mcmeta and is left out.
  write_file(packs() / "root.zip", kResourcePack);
  write_file(packs() / "nested.zip", zip_of({"top/pack.mcmeta", "top/assets/a"}));
  write_file(packs() / "CAPS.ZIP", kResourcePack);
  write_file(packs() / "text.zip", "not a zip");
  write_file(packs() / "OnDisk.zip", kResourcePack);
  write_file(packs() / "b" / "pack.mcmeta", "{}");
  write_file(packs() / "A" / "pack.mcmeta", "{}");
  write_file(packs() / "a" / "pack.mcmeta", "{}");
  fs::create_directories(packs() / "empty");
  // Shader packs are judged differently from resource packs: a shaders/ folder below a top folder
  // is still adopted.
  write_file(shaders() / "deep.zip", zip_of({"Pack/shaders/final.fsh"}));
  write_file(shaders() / "flat.zip", kShaderPack);
  write_file(shaders() / "folder" / "shaders" / "x", "x");
  ASSERT_TRUE(save_asset_registry(dir_, {row(ContentKind::ResourcePack, "gone.zip"),
                                         row(ContentKind::ResourcePack, "ondisk.zip", ModSource::Modrinth),
                                         row(ContentKind::Shader, "kept.zip")}));
  // Not a zip, yet it is listed because it already has a row, whereas text.zip without a row is
  // not adopted.
  write_file(shaders() / "kept.zip", "anything");

  auto listing = assets_list(app_, id_, ContentKind::ResourcePack);
  ASSERT_TRUE(listing) << listing.error().debug();
  std::vector<std::string> files;
  for (const auto& f : listing->files) files.push_back(f.filename);
  // The matched row keeps its identity under the name on disk, then adoptions.
  EXPECT_EQ(files, (std::vector<std::string>{"OnDisk.zip", "root.zip"}));
  EXPECT_EQ(listing->files[0].source, ModSource::Modrinth);
  EXPECT_EQ(listing->files[1].name, "root");
  // An adopted file gets the hash of its bytes on disk and, as its display name, the file name
  // without ".zip".
  EXPECT_EQ(listing->files[1].sha1, sha(kResourcePack));
  EXPECT_EQ(listing->folders, (std::vector<std::string>{"A", "a", "b"}));
  // Other kinds first, then the listed kind.
  EXPECT_EQ(stored().front().kind, ContentKind::Shader);
  // The cleaned-up list is also saved: the "gone.zip" row has left the registry and the adopted
  // one is in it.
  EXPECT_EQ(names(ContentKind::ResourcePack), files);

  auto shader_list = assets_list(app_, id_, ContentKind::Shader);
  ASSERT_TRUE(shader_list);
  files.clear();
  for (const auto& f : shader_list->files) files.push_back(f.filename);
  // Adoptions follow the folder's own order.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], "kept.zip");
  // Directory iteration has no defined order, so only the two adopted names are sorted. The pack
  // that already had a row must come first without help.
  std::sort(files.begin() + 1, files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"kept.zip", "deep.zip", "flat.zip"}));
  EXPECT_EQ(shader_list->folders, (std::vector<std::string>{"folder"}));

  // A second listing finds nothing to change and writes nothing.
  const auto before = fs::last_write_time(asset_registry_path(dir_));
  ASSERT_TRUE(assets_list(app_, id_, ContentKind::ResourcePack));
  EXPECT_EQ(fs::last_write_time(asset_registry_path(dir_)), before);
}

TEST_F(Assets, ListingWithoutTheClaimOrAReadableFolderChangesNothing) {
  ASSERT_TRUE(save_asset_registry(dir_, {row(ContentKind::ResourcePack, "gone.zip")}));
  write_file(packs() / "new.zip", kResourcePack);
  {
    // While another holder has the exclusive claim, the listing falls back to the stored rows: the
    // ghost "gone.zip" is still reported and "new.zip" is not adopted.
    auto exclusive = process::claim_instance_write(id_);
    ASSERT_TRUE(exclusive);
    auto listing = assets_list(app_, id_, ContentKind::ResourcePack);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->files.size(), 1u);
    EXPECT_EQ(listing->files[0].filename, "gone.zip");
    // An empty list means the folder was read and holds no pack folders. That differs from the
    // unreadable folder below, where there is no list at all.
    EXPECT_EQ(listing->folders, std::vector<std::string>());
    // And a writer is refused outright.
    auto refused = asset_uninstall(app_, id_, ContentKind::ResourcePack, "new.zip");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().get<v::InstanceBusy>());
  }
  fs::remove_all(packs());
  // A link to a missing target makes the pack folder present but unlistable, unlike a folder that
  // simply does not exist yet.
  fs::create_directory_symlink(dir_ / "nowhere", packs());
  diag::LogCapture log;
  auto listing = assets_list(app_, id_, ContentKind::ResourcePack);
  ASSERT_TRUE(listing);
  EXPECT_FALSE(listing->folders);
  EXPECT_EQ(listing->files.size(), 1u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("is there but cannot be listed (a link to nowhere?)"),
            std::string::npos);
  // An unreadable folder does not prove that its files are gone, so the row must survive. Dropping
  // it here would lose the identity of every pack whenever a folder is briefly out of reach.
  EXPECT_EQ(stored().size(), 1u);

  // A registry that does not parse fails the listing before any folder is read.
  write_file(asset_registry_path(dir_), "{");
  auto broken = assets_list(app_, id_, ContentKind::ResourcePack);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().get<v::ModsDecode>());
  EXPECT_EQ(read_file(asset_registry_path(dir_)), "{");
}

TEST_F(Assets, ListingSeedsAMissingRegistryFromThePackOrigin) {
  PackOrigin origin;
  PackOriginFile rp;
  rp.sha1 = "AA11";
  rp.name = "Origin Pack";
  rp.filename = "rp.zip";
  // No kind is set on either entry, so the folder in install_path is what marks one as a resource
  // pack and the other as a shader.
  rp.install_path = "resourcepacks/rp.zip";
  rp.project_id = "RP";
  PackOriginFile sp = rp;
  sp.filename = "sp.zip";
  sp.install_path = "shaderpacks/sp.zip";
  sp.source = ModSource::Curseforge;
  origin.files = {rp, sp};
  ASSERT_TRUE(set_pack_origin(dir_, origin));
  write_file(packs() / "rp.zip", kResourcePack);
  // The fixture has written no registry at this point, and that is what triggers the seeding.
  auto listing = assets_list(app_, id_, ContentKind::Shader);
  ASSERT_TRUE(listing) << listing.error().debug();
  EXPECT_TRUE(listing->files.empty());  // its file is missing: the seeded row goes again
  const auto rows = stored();
  // Listing shaders seeds rows of both kinds but drops ghosts of the listed kind only, so the
  // resource pack remains. Its "AA11" hash is stored in lower case.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].filename, "rp.zip");
  EXPECT_EQ(rows[0].sha1, "aa11");
  EXPECT_EQ(rows[0].project_id, "RP");
  EXPECT_FALSE(rows[0].version_id);  // empty in the origin
}

// ---- local installs ----

TEST_F(Assets, LocalInstallsCheckWhatTheyAreGiven) {
  testing::TempDir picked;
  struct Case {
    const char* what;
    ContentKind kind;
    std::string filename;
    std::optional<std::string> bytes;  // none: nothing at the path
    std::string fails;                  // a piece of the error; empty: installed
  };
  // Shaders need only be a zip, while resource packs need pack.mcmeta at the root and an assets/
  // folder. "./" is tolerated before assets/ but not before pack.mcmeta, and a data/ entry makes
  // the zip a datapack even when assets/ is there too.
  const Case cases[] = {
      {"a shader takes any zip", ContentKind::Shader, "any.zip", zip_of({"readme.txt"}), ""},
      {"a resource pack", ContentKind::ResourcePack, "Nice.zip", kResourcePack, ""},
      {"assets under ./ still count", ContentKind::ResourcePack, "dot.zip",
       zip_of({"pack.mcmeta", "./assets/a"}), ""},
      {"no pack.mcmeta", ContentKind::ResourcePack, "a.zip", zip_of({"readme.txt"}),
       "not a valid resource pack (needs pack.mcmeta and an assets/ folder)"},
      {"pack.mcmeta in a subfolder", ContentKind::ResourcePack, "b.zip",
       zip_of({"x/pack.mcmeta", "assets/a"}), "not a valid resource pack"},
      {"pack.mcmeta behind ./", ContentKind::ResourcePack, "c.zip",
       zip_of({"./pack.mcmeta", "assets/a"}), "not a valid resource pack"},
      {"a datapack", ContentKind::ResourcePack, "d.zip",
       zip_of({"pack.mcmeta", "assets/a", "data/b"}), "this looks like a datapack"},
      {"not a zip", ContentKind::Shader, "e.zip", "Rar!\x1a\x07", "(NotAnArchive)"},
      {"missing file", ContentKind::Shader, "f.zip", std::nullopt, "(Missing)"},
      {"a datapack kind", ContentKind::Datapack, "g.zip", kResourcePack,
       "datapacks (asset commands accept resource packs and shaders only)"},
      {"upper-case ZIP keeps its name", ContentKind::ResourcePack, "Loud.ZIP", kResourcePack, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = picked.path() / c.filename;
    if (c.bytes) write_file(path, *c.bytes);
    // The cases share one instance, so rows pile up as installs succeed. A refused case is
    // therefore compared with the rows just before it and not with an empty registry.
    const auto before = fs::exists(asset_registry_path(dir_)) ? stored() : std::vector<InstalledAsset>();
    auto done = asset_install_local(app_, id_, c.kind, path.string());
    if (c.fails.empty()) {
      ASSERT_TRUE(done) << done.error().debug();
      EXPECT_EQ(done->filename, c.filename);
      EXPECT_EQ(done->name, name_without_zip(c.filename));
      EXPECT_FALSE(done->source);
      EXPECT_EQ(done->sha1, sha(*c.bytes));
      EXPECT_EQ(read_file(pack_folder(dir_, c.kind) / c.filename), *c.bytes);
      EXPECT_EQ(stored().back(), *done);
    } else {
      ASSERT_FALSE(done);
      EXPECT_NE(done.error().message().find(c.fails), std::string::npos) << done.error().message();
      // A refusal must leave neither a file in the pack folder nor a change in the registry.
      EXPECT_FALSE(fs::exists(pack_folder(dir_, c.kind) / c.filename));
      EXPECT_EQ(fs::exists(asset_registry_path(dir_)) ? stored() : std::vector<InstalledAsset>(),
                before);
    }
  }
  // Only a lower-case ".zip" is stripped, so this pack's display name keeps its extension.
  EXPECT_EQ(name_without_zip("Loud.ZIP"), "Loud.ZIP");
}

TEST_F(Assets, LocalInstallReadsRegularFilesOnly) {
  testing::TempDir picked;
  const fs::path fifo = picked.path() / "pipe.zip";
  // Opening a pipe that has no writer for an ordinary read would hang, so this case also proves
  // that the install does not wait on one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(picked.path() / "dir.zip");
  // Past the size cap (a sparse file: nothing is read to find out).
  const fs::path huge = picked.path() / "huge.zip";
  write_file(huge, "");
  // 512 << 20 is 536870912 bytes, or 512 MiB, and the extra byte puts the file just past it.
  fs::resize_file(huge, (512ull << 20) + 1);
  // What an interrupted download leaves.
  const fs::path empty = picked.path() / "empty.zip";
  write_file(empty, "");
  using Problem = error::PickedFileProblem;
  // Pipes and folders are reported as not being files, the oversized file as unreadable, and the
  // zero-length one as not an archive, since reading it works but finds no zip.
  for (const auto& [p, problem] : {std::pair{fifo, Problem::NotAFile}, {picked.path() / "dir.zip", Problem::NotAFile},
                                   {huge, Problem::Unreadable}, {empty, Problem::NotAnArchive}}) {
    SCOPED_TRACE(p.string());
    auto done = asset_install_local(app_, id_, ContentKind::Shader, p.string());  // never blocks
    ASSERT_FALSE(done);
    ASSERT_TRUE(done.error().get<v::PickedFileUnusable>()) << done.error().message();
    EXPECT_EQ(done.error().get<v::PickedFileUnusable>()->problem, problem);
  }
  // All four were refused before the shader folder was even created.
  EXPECT_FALSE(fs::exists(shaders()));
}

TEST_F(Assets, AReplacedPackThatCannotBeDownloadedAgainGoesToTheTrash) {
  testing::TempDir picked;
  // A hand-placed pack of the same name: into the Trash, then replaced.
  write_file(packs() / "mine.zip", "hand-made bytes");
  write_file(picked.path() / "mine.zip", kResourcePack);
  ASSERT_TRUE(asset_install_local(app_, id_, ContentKind::ResourcePack,
                                  (picked.path() / "mine.zip").string()));
  auto trash = trash_of(root_);
  ASSERT_EQ(trash.size(), 1u);
  // The recorded path has to be the pack's original place, since that is where a restore from the
  // Trash puts the file.
  EXPECT_EQ(trash.begin()->second, (packs() / "mine.zip").string());
  EXPECT_EQ(read_file(root_.data_home() / "Trash" / "files" / trash.begin()->first),
            "hand-made bytes");
  // The same bytes again: nothing to keep.
  ASSERT_TRUE(asset_install_local(app_, id_, ContentKind::ResourcePack,
                                  (picked.path() / "mine.zip").string()));
  EXPECT_EQ(trash_of(root_).size(), 1u);
  // A catalogue build over the local pack: the local one is kept in the Trash too.
  ASSERT_TRUE(asset_install(app_, id_, build("mine.zip", kShaderPack), ContentKind::ResourcePack));
  // The local row has no source, so its bytes could not be fetched again and are kept. The new
  // bytes are a shader zip installed as a resource pack: this catalogue install does not apply the
  // content check that local installs go through.
  EXPECT_EQ(trash_of(root_).size(), 2u);
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source, ModSource::Modrinth);
  // A local file over the catalogue one (downloadable again): replaced in place, and the row
  // loses its catalogue identity.
  ASSERT_TRUE(asset_install_local(app_, id_, ContentKind::ResourcePack,
                                  (picked.path() / "mine.zip").string()));
  // Still two: the replaced file had a catalogue source, so no copy of it was kept.
  EXPECT_EQ(trash_of(root_).size(), 2u);
  EXPECT_FALSE(stored()[0].source);
}

// ---- catalogue installs and updates ----

TEST_F(Assets, CatalogueInstallsAreVettedBeforeAnyDownload) {
  struct Case {
    const char* what;
    std::function<void(ModVersion&)> change;
    ContentKind kind;
    std::string fails;
  };
  // Each case spoils one thing in an otherwise good build. A SHA-1 made of a single space counts
  // as missing, and mods and plugins are refused for their kind alone.
  const Case cases[] = {
      {"a name with a folder", [](ModVersion& b) { b.primary_file.filename = "a/b.zip"; },
       ContentKind::ResourcePack, "mods_unsafe_filename"},
      {"a name with a drive", [](ModVersion& b) { b.primary_file.filename = "c:b.zip"; },
       ContentKind::ResourcePack, "mods_unsafe_filename"},
      {"distribution disabled", [](ModVersion& b) { b.primary_file.distribution_allowed = false; },
       ContentKind::Shader, "mods_distribution_disabled"},
      {"no SHA-1", [](ModVersion& b) { b.primary_file.sha1 = " "; }, ContentKind::Shader,
       "mods_sha1_unavailable"},
      {"a mod", [](ModVersion&) {}, ContentKind::Mod, "modpack_overrides_path_escape"},
      {"a plugin", [](ModVersion&) {}, ContentKind::Plugin, "modpack_overrides_path_escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built afresh for each case, because the change is made in place and would otherwise carry
    // over.
    auto b = build("pack.zip", kResourcePack);
    c.change(b);
    auto done = asset_install(app_, id_, b, c.kind);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().tag(), c.fails);
    // An update runs the same checks as an install and gives the same error. "old.zip" does not
    // exist, and the refusal comes before that could matter.
    auto updated = asset_update_one(app_, id_, c.kind, "old.zip", b);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().tag(), c.fails);
  }
  // Six cases with an install and an update each make twelve calls, and none of them may have
  // asked the server for a file.
  EXPECT_EQ(downloads(), 0u);
  EXPECT_FALSE(fs::exists(asset_registry_path(dir_)));
  EXPECT_FALSE(fs::exists(packs()));
  EXPECT_FALSE(process::maintenance_is_active(id_));  // every claim went back
}

TEST_F(Assets, InstallAndUpdateReplaceTheRightFiles) {
  ASSERT_TRUE(asset_install(app_, id_, build("pack-1.zip", kResourcePack, "v1"),
                            ContentKind::ResourcePack));
  // The same file name under another kind is a separate pack with its own row. The updates below
  // must never touch it, which the last check on the shader rows confirms.
  ASSERT_TRUE(asset_install(app_, id_, build("pack-1.zip", kShaderPack, "v1"), ContentKind::Shader));
  EXPECT_EQ(read_file(packs() / "pack-1.zip"), kResourcePack);
  // Copied, never linked to the cache.
  struct stat st {};
  ASSERT_EQ(::stat((packs() / "pack-1.zip").c_str(), &st), 0);
  // A hard link to the cached file would raise this count to 2, and a later change to the pack
  // would then reach the cache as well.
  EXPECT_EQ(st.st_nlink, 1u);

  // Same name: replaced in place, one row.
  const std::string v2 = zip_of({"pack.mcmeta", "assets/v2"});
  auto same = asset_update_one(app_, id_, ContentKind::ResourcePack, "pack-1.zip",
                               build("pack-1.zip", v2, "v2"));
  ASSERT_TRUE(same) << same.error().debug();
  // Nothing was superseded under another name, so there is no leftover file to report.
  EXPECT_FALSE(same->old_file_kept);
  EXPECT_EQ(read_file(packs() / "pack-1.zip"), v2);
  EXPECT_EQ(names(ContentKind::ResourcePack), std::vector<std::string>{"pack-1.zip"});

  // A new name while a running game holds the old file: both stay, one log line.
  const std::string v3 = zip_of({"pack.mcmeta", "assets/v3"});
  {
    // While this object lives, removing that path fails the way it would with the file in use. Its
    // scope ends before the repeated update below.
    test::FileFault held("remove", packs() / "pack-1.zip");
    diag::LogCapture log;
    auto moved = asset_update_one(app_, id_, ContentKind::ResourcePack, "pack-1.zip",
                                  build("pack-3.zip", v3, "v3"));
    ASSERT_TRUE(moved) << moved.error().debug();
    // The update still succeeds when the old file cannot go; the reason is handed back so that the
    // caller can tell the user.
    ASSERT_TRUE(moved->old_file_kept);
    EXPECT_EQ(*moved->old_file_kept, "Permission denied (os error 13)");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("assets: could not remove the superseded "), std::string::npos);
  }
  // The old row stays as long as its file does, so the leftover pack remains known and can be
  // removed later.
  EXPECT_EQ(names(ContentKind::ResourcePack),
            (std::vector<std::string>{"pack-1.zip", "pack-3.zip"}));
  EXPECT_TRUE(fs::exists(packs() / "pack-1.zip"));

  // Now it can go: deleted (the catalogue has it), its row dropped; the shader row stays.
  auto again = asset_update_one(app_, id_, ContentKind::ResourcePack, "pack-1.zip",
                                build("pack-3.zip", v3, "v3"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->old_file_kept);
  EXPECT_FALSE(fs::exists(packs() / "pack-1.zip"));
  EXPECT_EQ(names(ContentKind::ResourcePack), std::vector<std::string>{"pack-3.zip"});
  EXPECT_EQ(names(ContentKind::Shader), std::vector<std::string>{"pack-1.zip"});
  // The superseded file came from the catalogue, so it was deleted outright and not kept.
  EXPECT_TRUE(trash_of(root_).empty());

  // A download that fails leaves the installed pack, its row and the journal alone.
  auto broken = build("pack-4.zip", v3, "v4");
  // The server still sends the v3 bytes, so the declared hash cannot match and the download fails
  // verification.
  broken.primary_file.sha1 = sha("other bytes");
  auto failed = asset_update_one(app_, id_, ContentKind::ResourcePack, "pack-3.zip", broken);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::exists(packs() / "pack-3.zip"));
  EXPECT_FALSE(fs::exists(packs() / "pack-4.zip"));
  EXPECT_EQ(names(ContentKind::ResourcePack), std::vector<std::string>{"pack-3.zip"});
}

TEST_F(Assets, ASupersededPackWithoutACatalogueSourceGoesToTheTrash) {
  testing::TempDir picked;
  write_file(picked.path() / "local.zip", kResourcePack);
  ASSERT_TRUE(asset_install_local(app_, id_, ContentKind::ResourcePack,
                                  (picked.path() / "local.zip").string()));
  auto done = asset_update_one(app_, id_, ContentKind::ResourcePack, "local.zip",
                               build("catalogue.zip", kResourcePack));
  ASSERT_TRUE(done) << done.error().debug();
  // Moving the old pack to the Trash counts as removing it, so it is not reported as kept.
  EXPECT_FALSE(done->old_file_kept);
  EXPECT_EQ(names(ContentKind::ResourcePack), std::vector<std::string>{"catalogue.zip"});
  const auto trash = trash_of(root_);
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash.begin()->second, (packs() / "local.zip").string());
}

TEST_F(Assets, UpdateChecksAskOnePackAfterAnother) {
  // The smallest version entry the catalogue reader needs here, with the id reused as name and
  // version number so that results are easy to recognise.
  auto catalogue = [](std::string id) {
    return json{{"id", id}, {"project_id", "P"}, {"name", id}, {"version_number", id},
                {"game_versions", {"1.20.1"}}, {"loaders", {"minecraft"}},
                {"files", {{{"url", "https://cdn.modrinth.com/x.zip"}, {"filename", "x.zip"},
                            {"hashes", {{"sha1", "aa"}}}, {"size", 3}, {"primary", true}}}},
                {"dependencies", json::array()}};
  };
  // Newest first, as the update check expects. Every row made with a source holds "v1", so NEW is
  // behind, SAME is current, NONE is offered nothing and DOWN answers with a server error.
  server_.serve_json("/v2/project/NEW/version", json::array({catalogue("v9"), catalogue("v1")}));
  server_.serve_json("/v2/project/SAME/version", json::array({catalogue("v1")}));
  server_.serve_json("/v2/project/NONE/version", json::array());
  server_.override_status("/v2/project/DOWN/version", 500);
  std::vector<InstalledAsset> rows;
  for (const char* project : {"NEW", "SAME", "NONE", "DOWN"}) {
    auto r = row(ContentKind::Shader, std::string(project) + ".zip", ModSource::Modrinth);
    r.project_id = project;
    rows.push_back(r);
  }
  rows.push_back(row(ContentKind::Shader, "hand.zip"));
  rows.push_back(row(ContentKind::ResourcePack, "other-kind.zip", ModSource::Modrinth));
  ASSERT_TRUE(save_asset_registry(dir_, rows));

  auto checks = assets_check_updates(app_, id_, ContentKind::Shader);
  ASSERT_TRUE(checks) << checks.error().debug();
  // Six rows give four answers, in row order: the hand-placed shader has no catalogue to ask, and
  // the resource pack is of another kind.
  ASSERT_EQ(checks->size(), 4u);
  const auto* update = std::get_if<AssetUpdateState::UpdateAvailable>(&(*checks)[0].state.value);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->latest.version_id, "v9");
  EXPECT_TRUE(std::holds_alternative<AssetUpdateState::UpToDate>((*checks)[1].state.value));
  // A catalogue that offers nothing counts as up to date and not as a failure.
  EXPECT_TRUE(std::holds_alternative<AssetUpdateState::UpToDate>((*checks)[2].state.value));
  const auto* failed = std::get_if<AssetUpdateState::CheckFailed>(&(*checks)[3].state.value);
  // One project's server error becomes that row's own state, with a reason, and the other three
  // answers still arrive.
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->reason.empty());
  const auto asked = server_.requests().back().target;
  // Decoded, the query value is ["1.20.1"], the instance's game version. No loader filter may be
  // sent for shaders.
  EXPECT_NE(asked.find("game_versions=%5B%221.20.1%22%5D"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("loaders"), std::string::npos) << asked;

  auto refused = assets_check_updates(app_, id_, ContentKind::Datapack);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<v::ModpackOverridesPathEscape>()->entry,
            "datapacks (asset commands accept resource packs and shaders only)");
}

TEST_F(Assets, UpdatesAskInTheForegroundAndInstallsInTheBackground) {
  // The file layer is reached on the thread that makes the requests: what it sees is their priority.
  std::vector<std::pair<std::string, bool>> seen;
  // The empty error code lets each file operation go ahead; the hook only notes the file and
  // whether the calling thread is at background priority then.
  set_file_fault_hook([&](std::string_view, const fs::path& p) {
    seen.emplace_back(p.filename().string(), network::background_priority());
    return std::error_code();
  });
  // A pack already in place gives the install something to move away, which is what makes it reach
  // the hook.
  write_file(packs() / "a.zip", "hand-placed");
  ASSERT_TRUE(asset_install(app_, id_, build("a.zip", kResourcePack), ContentKind::ResourcePack));
  ASSERT_TRUE(asset_update_one(app_, id_, ContentKind::ResourcePack, "a.zip",
                               build("b.zip", kResourcePack, "v3")));
  // Cleared before the test ends, because the hook holds a reference to the local list.
  set_file_fault_hook({});
  // The first entry is the install moving the hand-placed file away in the background. The second
  // is the update removing the superseded "a.zip" in the foreground.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"a.zip", true}, {"a.zip", false}}));
}

// ---- removal ----

TEST_F(Assets, RemovalDeletesOnlyWhatCanBeDownloadedAgain) {
  write_file(packs() / "catalogue.zip", "c");
  // Needs a case-sensitive file system, where this and "catalogue.zip" are two separate files.
  write_file(packs() / "Catalogue.zip", "hand-placed twin");
  write_file(packs() / "hand.zip", "h");
  write_file(packs() / "local.zip", "l");
  write_file(packs() / "unpacked" / "pack.mcmeta", "{}");
  fs::create_symlink(packs() / "hand.zip", packs() / "link.zip");
  ASSERT_TRUE(save_asset_registry(
      dir_, std::vector<InstalledAsset>{row(ContentKind::ResourcePack, "catalogue.zip", ModSource::Modrinth),
             row(ContentKind::ResourcePack, "local.zip"),
             row(ContentKind::ResourcePack, "unpacked", ModSource::Modrinth),
             row(ContentKind::ResourcePack, "ghost.zip", ModSource::Curseforge),
             row(ContentKind::ResourcePack, "link.zip")}));
  struct Case {
    const char* filename;
    std::string answer;  // AssetRemoval's token, or the error's tag
    bool row_stays;
    bool in_trash;
  };
  // Order matters: the twin goes first, while the catalogue row still exists, to show that the row
  // is not matched by ignoring case. "unpacked" has a catalogue source but is a folder, so it goes
  // to the Trash and its row stays. "link.zip" is refused as a link, although its target has
  // already been removed by then.
  const Case cases[] = {
      // The twin differs only in case: it is hand-placed, so it goes to the Trash and the
      // catalogue row stays with its own file.
      {"Catalogue.zip", "recycle_bin", false, true},
      {"catalogue.zip", "deleted", false, false},
      {"hand.zip", "recycle_bin", false, true},
      {"local.zip", "recycle_bin", false, true},
      {"unpacked", "recycle_bin", true, true},
      {"ghost.zip", "already_gone", false, false},
      {"link.zip", "addon_entry_is_link", true, false},
      {"../hand.zip", "modpack_overrides_path_escape", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    const auto before = trash_of(root_).size();
    auto done = asset_uninstall(app_, id_, ContentKind::ResourcePack, c.filename);
    const std::string answer =
        done ? util::dump_compact(ipc::to_wire(*done)) : std::string(done.error().tag());
    // A success is compared as JSON text, so the expected token gets quotes; an error tag is
    // compared bare.
    EXPECT_EQ(answer, done ? "\"" + c.answer + "\"" : c.answer);
    const auto rows = names(ContentKind::ResourcePack);
    EXPECT_EQ(std::find(rows.begin(), rows.end(), c.filename) != rows.end(), c.row_stays);
    EXPECT_EQ(trash_of(root_).size(), before + (c.in_trash ? 1 : 0));
  }
  const auto trash = trash_of(root_);
  EXPECT_EQ(trash.at("Catalogue.zip"), (packs() / "Catalogue.zip").string());
  EXPECT_EQ(read_file(root_.data_home() / "Trash" / "files" / "Catalogue.zip"), "hand-placed twin");
  // Looks at the link itself and not its target, so it holds even though "hand.zip" is already in
  // the Trash.
  EXPECT_TRUE(fs::is_symlink(packs() / "link.zip"));
  EXPECT_EQ(names(ContentKind::ResourcePack), (std::vector<std::string>{"unpacked", "link.zip"}));

  // A pack a running game holds stays with its row.
  write_file(packs() / "held.zip", "h");
  ASSERT_TRUE(add_asset_row(dir_, row(ContentKind::ResourcePack, "held.zip", ModSource::Modrinth)));
  test::FileFault held("remove", packs() / "held.zip");
  // The removal fails before the row is touched, so the registry never loses a pack that is still
  // on disk.
  auto refused = asset_uninstall(app_, id_, ContentKind::ResourcePack, "held.zip");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get<v::ModsInstancePath>());
  EXPECT_TRUE(fs::exists(packs() / "held.zip"));
  EXPECT_EQ(names(ContentKind::ResourcePack).back(), "held.zip");
}

// ---- the translation-pack sweep ----

TEST_F(Assets, SweepRemovesOnlyStaleTranslationPacks) {
  // Only the first three names carry the exact lower-case prefix. The fourth differs in case, the
  // fifth is shorter than the prefix and the last is unrelated, so none of those may be swept.
  const std::vector<std::string> files = {"quarnel-translation-de.zip", "quarnel-translation-fr.zip",
                                          "quarnel-translation-ru.zip", "QUARNEL-TRANSLATION-x.zip",
                                          "quarnel-transl", "other.zip"};
  std::vector<InstalledAsset> rows;
  for (const auto& f : files) {
    write_file(packs() / f, "x");
    rows.push_back(row(ContentKind::ResourcePack, f));
  }
  rows.push_back(row(ContentKind::Shader, "quarnel-translation-sh.zip"));
  rows.push_back(row(ContentKind::ResourcePack, "quarnel-translation-gone.zip"));
  // Starts with the right prefix but climbs out of the pack folder, so the sweep must refuse it
  // instead of removing what it points to.
  rows.push_back(row(ContentKind::ResourcePack, "quarnel-translation-x/../../escape.zip"));
  write_file(shaders() / "quarnel-translation-sh.zip", "x");
  // The sweep works from registry rows, so a file without one stays even though its name fits.
  write_file(packs() / "quarnel-translation-norow.zip", "x");
  ASSERT_TRUE(save_asset_registry(dir_, rows));
  {
    test::FileFault held("remove", packs() / "quarnel-translation-fr.zip");
    diag::LogCapture log;
    // A kept name differing in case protects nothing.
    sweep_stale_l10n_packs(dir_, std::string("QUARNEL-translation-ru.zip"));
    // One line for each pack that could not be swept, in row order: the held file, then the
    // escaping name. The sweep carries on after the first.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("[l10n] apply: could not remove stale pack quarnel-translation-fr.zip: "),
              std::string::npos);
    EXPECT_NE(log.lines()[1].find("[l10n] apply: refusing to remove stale pack quarnel-translation-x/../../escape.zip ("),
              std::string::npos);
  }
  // Rows go only when their file is gone: "de" and "ru" were removed, and the row whose file was
  // already missing is dropped too. The held and the refused packs keep theirs.
  EXPECT_EQ(names(ContentKind::ResourcePack),
            (std::vector<std::string>{"quarnel-translation-fr.zip", "QUARNEL-TRANSLATION-x.zip",
                                      "quarnel-transl", "other.zip",
                                      "quarnel-translation-x/../../escape.zip"}));
  EXPECT_FALSE(fs::exists(packs() / "quarnel-translation-de.zip"));
  EXPECT_FALSE(fs::exists(packs() / "quarnel-translation-ru.zip"));
  EXPECT_TRUE(fs::exists(packs() / "quarnel-translation-norow.zip"));
  EXPECT_TRUE(fs::exists(shaders() / "quarnel-translation-sh.zip"));

  // The hold is over, so only the exact kept name protects the file this time.
  sweep_stale_l10n_packs(dir_, std::string("quarnel-translation-fr.zip"));
  EXPECT_TRUE(fs::exists(packs() / "quarnel-translation-fr.zip"));

  write_file(asset_registry_path(dir_), "[");
  diag::LogCapture log;
  // No name is kept here, yet nothing is removed: without a readable registry there are no rows to
  // sweep, and the failure shows only in the log.
  sweep_stale_l10n_packs(dir_, std::nullopt);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("[l10n] apply: could not list resource packs to sweep: "),
            std::string::npos);
  EXPECT_TRUE(fs::exists(packs() / "quarnel-translation-fr.zip"));
}

}  // namespace
}  // namespace quarnel::mods::assets

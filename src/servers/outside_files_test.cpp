// What a server command does with files a player, the server or a mod wrote: special files are
// refused without waiting on them, big files without holding them, deep archives before a folder
// is made, and values from the page within what this machine can give.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "instances/store.hpp"
#include "mods/mods_test_support.hpp"
#include "servers/records/server_file.hpp"
#include "servers/server_test_support.hpp"
#include "network/allowlist.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "support/game_mirror.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "versions/manifest.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::write_file;

class ServerOutsideFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "instances");  // marks the data root
    paths = data_root::server_paths(dir.path(), *util::SafeName::from("srv"));
    ASSERT_TRUE(records::write_server_file(paths.server_json, {.id = "srv", .name = "srv", .mc_version = "1.20.4"}));
    fs::create_directories(paths.runtime);
  }
  // The answer, or none when the call still waited on a FIFO after 20 seconds.
  std::optional<ipc::Answer> call_beside(const fs::path& fifo, std::string_view name, json args) {
    std::optional<ipc::Answer> answer;
    if (!testing::returns_without_writer(fifo, [&] { answer = commands.call(name, args); })) return std::nullopt;
    return answer;
  }
  static json error_of(const ipc::Answer& a) {
    EXPECT_FALSE(a.ok) << a.json;
    return json::parse(a.json);
  }

  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  test::ServerCommandCalls commands{app};
  data_root::ServerPaths paths;
};

TEST_F(ServerOutsideFiles, SpecialAndHugeFilesAreRefusedWithoutWaitingOrHoldingThem) {
  const fs::path properties = paths.runtime / "server.properties";
  const fs::path whitelist = paths.runtime / "whitelist.json";
  const fs::path pack = dir.path() / "in" / "pack.zip";
  fs::create_directories(pack.parent_path());
  write_file(paths.runtime / "world" / "level.dat", "x");
  enum class Lay { Fifo, Sparse, Device };  // a sparse file of 200 MiB; a device already there
  struct Case {
    fs::path file;
    Lay lay;
    const char* command;
    json args;
    const char* details;
  };
  const Case cases[] = {
      {properties, Lay::Fifo, "server_read_properties", {{"id", "srv"}}, "not a regular file"},
      {properties, Lay::Sparse, "server_read_properties", {{"id", "srv"}}, "larger than 1 MiB"},
      {whitelist, Lay::Sparse, "server_whitelist_list", {{"id", "srv"}}, "larger than 16 MiB"},
      {pack, Lay::Fifo, "server_install_datapack", {{"id", "srv"}, {"zipPath", pack.string()}}, "not a regular file"},
      // Its size reads 0 and its bytes never end.
      {"/dev/zero", Lay::Device, "server_install_datapack", {{"id", "srv"}, {"zipPath", "/dev/zero"}},
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    if (c.lay == Lay::Fifo) testing::make_fifo(c.file);
    if (c.lay == Lay::Sparse) testing::make_sparse_file(c.file, 200ull << 20, "a=b\n");
    testing::PeakMemory peak;
    const auto answer = call_beside(c.file, c.command, c.args);
    ASSERT_TRUE(answer) << "the command waited on a FIFO";
    EXPECT_EQ(error_of(*answer), (json{{"kind", "io"}, {"path", c.file.string()}, {"details", c.details}}));
    EXPECT_LT(peak.growth_mib(), 32u);
    if (c.lay != Lay::Device) fs::remove(c.file);
  }
}

// `zip` with `hole` bytes of nothing before its central directory: a real archive, big to every
// reader, that costs no disk.
void write_holed_zip(const fs::path& path, std::string zip, std::uint64_t hole) {
  const std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(eocd, std::string::npos);
  std::uint32_t cd = 0;
  std::memcpy(&cd, zip.data() + eocd + 16, 4);
  const auto moved = static_cast<std::uint32_t>(cd + hole);
  std::memcpy(zip.data() + eocd + 16, &moved, 4);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(zip.data(), static_cast<std::streamsize>(cd));
  out.seekp(static_cast<std::streamoff>(cd + hole));
  out.write(zip.data() + cd, static_cast<std::streamsize>(zip.size() - cd));
}

TEST_F(ServerOutsideFiles, PlantedHugeFilesAreReadWithinTheirCaps) {
  write_file(paths.runtime / "world" / "level.dat", "x");
  {
    // The exit code is a few bytes: a huge file there is no exit code, and costs nothing.
    testing::make_sparse_file(paths.runtime / "last-exit", 2560ull << 20, "1\n");
    testing::PeakMemory peak;
    const auto listed = commands.call("server_list", json::object());
    EXPECT_LT(peak.growth_mib(), 32u);
    ASSERT_TRUE(listed.ok) << listed.json;
    const json rows = json::parse(listed.json);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("last_exit_code", json()), json()) << rows.dump();
  }
  {
    // A world pack not yet recorded is hashed as it streams by.
    const fs::path pack = paths.runtime / "world" / "datapacks" / "big.zip";
    write_holed_zip(pack, mods::test::make_jar({{"pack.mcmeta", R"({"pack":{"pack_format":15}})"}}), 200ull << 20);
    testing::PeakMemory peak;
    const auto listed = commands.call("server_list_datapacks", {{"id", "srv"}});
    EXPECT_LT(peak.growth_mib(), 32u);
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_NE(listed.json.find(network::file_sha1(pack).value()), std::string::npos) << listed.json;
  }
  {
    testing::make_sparse_file(paths.runtime / "server.properties", 2560ull << 20, "level-name=world\n");
    testing::PeakMemory peak;
    const auto listed = commands.call("server_list_datapacks", {{"id", "srv"}});
    EXPECT_LT(peak.growth_mib(), 32u);
    EXPECT_EQ(error_of(listed), (json{{"kind", "io"},
                                      {"path", (paths.runtime / "server.properties").string()},
                                      {"details", "larger than 1 MiB"}}));
  }
}

TEST_F(ServerOutsideFiles, AHeapIsHeldToWhatThisMachineOffers) {
  const std::uint32_t most = instances::memory_bounds(instances::total_ram_mb()).max_mb;
  for (const char* command : {"server_raise_heap", "server_lower_heap"}) {
    SCOPED_TRACE(command);
    const std::uint32_t stored = records::read_server_file(paths.server_json)->max_heap_mb;
    for (const std::uint64_t to : {std::uint64_t{4294967295}, std::uint64_t{most} + 1}) {
      const auto refused = commands.call(command, {{"id", "srv"}, {"toMb", to}});
      ASSERT_FALSE(refused.ok);
      EXPECT_EQ(json::parse(refused.json),
                fmt::format("invalid args `toMb` for command `{}`: invalid value: integer `{}`, expected u32 from 0 "
                            "to {}",
                            command, to, most));
    }
    EXPECT_EQ(records::read_server_file(paths.server_json)->max_heap_mb, stored) << "nothing refused is stored";
    const std::uint32_t within = std::string_view(command) == "server_raise_heap" ? most : 1024;
    const auto accepted = commands.call(command, {{"id", "srv"}, {"toMb", within}});
    ASSERT_TRUE(accepted.ok) << accepted.json;
    EXPECT_EQ(records::read_server_file(paths.server_json)->max_heap_mb, within);
    EXPECT_EQ(error_of(commands.call(command, {{"id", "srv"}, {"toMb", 0}}))["kind"], "io");
  }
}

// One entry 10,000 folders deep: its name alone is 20 KB, every path to one of its folders is
// refused by the system, and a walk that keeps a path per level needs gigabytes.
std::string deep_entry_zip(std::size_t levels) {
  std::string name;
  for (std::size_t i = 0; i < levels; ++i) name += "d/";
  return mods::test::make_jar({{"server.properties", "motd=deep\n"}, {name + "f.txt", "x"}});
}

TEST_F(ServerOutsideFiles, ADeepBackupIsRefusedBeforeAnyFolderIsMade) {
  write_file(paths.runtime / "server.properties", "motd=now\n");
  write_file(paths.dir / "backups" / "backup-deep.zip", deep_entry_zip(10000));
  testing::PeakMemory peak;
  const auto answer = commands.call("server_backup_restore", {{"id", "srv"}, {"fileName", "backup-deep.zip"}});
  EXPECT_LT(peak.growth_mib(), 32u);
  const json e = error_of(answer);
  EXPECT_EQ(e["kind"], "io");
  EXPECT_NE(e.value("details", "").find("entry 1: name of 20005 bytes, more than 4095"), std::string::npos)
      << e.dump();
  // The runtime is as it was, and no safety snapshot was taken.
  EXPECT_EQ(testing::read_file(paths.runtime / "server.properties"), "motd=now\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.dir / "backups"), fs::directory_iterator()), 1);
}

// The import of a server archive or folder holding a chain of folders far deeper than any server.
class ServerImportOutsideFiles : public ServerOutsideFiles {
 protected:
  json inspect(const fs::path& source) {
    return json::parse(commands.call("server_import_inspect", {{"sourcePath", source.string()}}).json);
  }
  // A vanilla 1.20.4 server named `name` from the inspected source, the EULA accepted.
  ipc::Answer commit(const json& token, const std::string& name) {
    return commands.call("server_import_commit", {{"token", token},
                                                  {"name", name},
                                                  {"mcVersion", "1.20.4"},
                                                  {"loader", "vanilla"},
                                                  {"loaderVersion", nullptr},
                                                  {"maxHeapMb", 512},
                                                  {"eulaAccepted", true}});
  }
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
      out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::GameMirror& mirror = testing::GameMirror::shared();
  network::test::ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  network::test::ScopedEnv manifest{versions::kManifestUrlVar, mirror.manifest_url()};
};

TEST_F(ServerImportOutsideFiles, ADeepArchiveIsRefusedBeforeAnyFolderIsMade) {
  write_file(dir.path() / "src" / "deep.zip", deep_entry_zip(10000));
  const auto before = names_in(dir.path() / "servers");
  testing::PeakMemory peak;
  const json e = inspect(dir.path() / "src" / "deep.zip");
  EXPECT_LT(peak.growth_mib(), 32u);
  EXPECT_EQ(e, (json{{"kind", "server_import_invalid_archive"}, {"details", "entry 1: name of 20005 bytes, more than 4095"}}));
  EXPECT_EQ(names_in(dir.path() / "servers"), before) << "no staging folder is left";
}

// The server's own small text files are held to the text cap: an archive's as they inflate, before
// anything is unpacked, and a folder's before the copy.
TEST_F(ServerImportOutsideFiles, SmallTextFilesAreHeldToTheTextCap) {
  const std::string jar = mods::test::make_jar({{"version.json", R"({"id":"1.20.4"})"}});
  const fs::path zip = dir.path() / "src" / "bomb.zip";
  write_file(zip, mods::test::make_jar({{"server.jar", jar}, {"server.properties", std::string(64u << 20, 'a')}}));
  const auto before = names_in(dir.path() / "servers");
  EXPECT_EQ(inspect(zip), (json{{"kind", "server_import_too_large"}, {"size", 64u << 20}, {"cap", 1u << 20}}));
  EXPECT_EQ(names_in(dir.path() / "servers"), before) << "nothing is unpacked";

  const fs::path source = dir.path() / "src" / "Huge";
  write_file(source / "server.jar", jar);
  testing::make_sparse_file(source / "eula.txt", 2560ull << 20, "eula=true\n");
  testing::make_sparse_file(source / "server.properties", 2560ull << 20, "motd=huge\n");
  testing::PeakMemory peak;
  const json preview = inspect(source);
  ASSERT_TRUE(preview.contains("token")) << preview.dump();
  EXPECT_EQ(preview["eula_in_source"], false);
  const auto answer = commit(preview["token"], "Huge");
  EXPECT_LT(peak.growth_mib(), 32u);
  EXPECT_EQ(error_of(answer), (json{{"kind", "server_import_too_large"}, {"size", 2560ull << 20}, {"cap", 1u << 20}}));
}

TEST_F(ServerImportOutsideFiles, ADeepFolderIsRefusedByTheCopyInLittleMemory) {
  const fs::path source = dir.path() / "src" / "Deep";
  write_file(source / "server.jar", mods::test::make_jar({{"version.json", R"({"id":"1.20.4"})"}}));
  write_file(source / "server.properties", "motd=deep\n");
  testing::make_deep_chain(source / "data", 2000);
  const json preview = inspect(source);
  ASSERT_TRUE(preview.contains("token")) << preview.dump();
  const auto before = names_in(dir.path() / "servers");
  testing::PeakMemory peak;
  const auto answer = commit(preview["token"], "Deep");
  EXPECT_LT(peak.growth_mib(), 32u);
  const json e = error_of(answer);
  EXPECT_EQ(e["kind"], "io");
  EXPECT_EQ(e["details"], "folders nested more than 256 levels deep");
  EXPECT_EQ(names_in(dir.path() / "servers"), before) << "the new server goes, the staging stays";
}

}  // namespace
}  // namespace quarnel::servers

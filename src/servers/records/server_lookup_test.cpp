/*
 * Puts one set of ids through the three lookups over a single temporary data folder and compares
 * each answer with the JSON text of its error. The folder holds a good server, one with an
 * unreadable record, one whose server.json is a folder, and two links. The end checks that the
 * server list agrees with the lookup.
 */
#include "servers/records/server_lookup.hpp"

#include <gtest/gtest.h>

#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::servers::records {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// "ok", or the error as the page receives it.
template <class T>
std::string wire(const Result<T>& r) {
  return r ? "ok" : ipc::to_wire(r.error()).dump();
}

TEST(ServerLookup, EachStepAnswersItsOwnRefusalAndCreatesNothing) {
  testing::TempDir dir;
  const data_root::DataRoot root(dir.path());
  const fs::path servers = dir.path() / "servers";
  write_file(servers / "good" / "server.json",
             R"({"id":"good","name":"Good","mc_version":"1.20.4","loader":"vanilla","loader_version":null,)"
             R"("max_heap_mb":1024,"extra_jvm_args":"","created_unix_ms":1,"eula_accepted":true})");
  // The file is there but does not parse, so existing_server accepts it and read_existing_server
  // is the step that refuses.
  write_file(servers / "broken" / "server.json", "{");
  // Here server.json is itself a folder: the path exists, yet it is no regular file.
  fs::create_directories(servers / "folder" / "server.json");
  // A server a player keeps on another disk, and a second name for one already here.
  write_file(dir.path() / "disk" / "linked" / "server.json",
             R"({"id":"linked","name":"Linked","mc_version":"1.20.4","loader":"vanilla","loader_version":null,)"
             R"("max_heap_mb":1024,"extra_jvm_args":"","created_unix_ms":2,"eula_accepted":true})");
  fs::create_directory_symlink(dir.path() / "disk" / "linked", servers / "linked");
  fs::create_directory_symlink(servers / "good", servers / "alias");
  const auto missing = [&](const std::string& id) {
    // Spelled by hand with the keys in the order kind, path, details. The path goes in unescaped,
    // so this needs a temporary folder without quotes or backslashes in its name.
    return R"({"kind":"io","path":")" + (servers / id / "server.json").string() + R"(","details":"no such server"})";
  };
  // Starts with the quote that closes the path, so the id goes in front of it; an empty id gives
  // "path":"".
  const std::string not_an_id = R"(","details":"not a server id"})";
  struct Case {
    std::string id;
    std::string paths, existing, read;
  };
  const Case cases[] = {
      {"good", "ok", "ok", "ok"},
      {"ghost", "ok", missing("ghost"), missing("ghost")},
      {"folder", "ok", missing("folder"), missing("folder")},
      {"linked", "ok", "ok", "ok"},
      {"alias", missing("alias"), missing("alias"), missing("alias")},
      {"../good", R"({"kind":"io","path":"../good)" + not_an_id, R"({"kind":"io","path":"../good)" + not_an_id,
       R"({"kind":"io","path":"../good)" + not_an_id},
      {"", R"({"kind":"io","path":")" + not_an_id, R"({"kind":"io","path":")" + not_an_id,
       R"({"kind":"io","path":")" + not_an_id},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wire(server_paths_for(root, c.id)), c.paths) << c.id;
    EXPECT_EQ(wire(existing_server(root, c.id)), c.existing) << c.id;
    EXPECT_EQ(wire(read_existing_server(root, c.id)), c.read) << c.id;
  }
  // "ghost" passed server_paths_for above, so this shows that handing out paths for a missing
  // server makes no folder.
  EXPECT_FALSE(fs::exists(servers / "ghost"));

  EXPECT_TRUE(existing_server(root, "broken"));
  const auto broken = read_existing_server(root, "broken");
  ASSERT_FALSE(broken) << "a record that does not read is refused, not made up";
  const auto said = ipc::to_wire(broken.error());
  EXPECT_EQ(said.value("path", ""), (servers / "broken" / "server.json").string()) << said.dump();
  // A damaged record has to be told apart from a missing one, since the file is still there.
  EXPECT_NE(said.value("details", ""), "no such server") << said.dump();

  const auto good = read_existing_server(root, "good");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->record.name, "Good");
  EXPECT_EQ(good->paths.server_json, servers / "good" / "server.json");
  EXPECT_EQ(good->paths.dir, servers / "good");

  const auto all = list_servers(dir.path());
  ASSERT_TRUE(all);
  std::vector<std::string> listed;
  for (const auto& record : *all) listed.push_back(record.id);
  // "broken" is absent too: one unreadable record neither fails the listing nor appears in it.
  EXPECT_EQ(listed, (std::vector<std::string>{"good", "linked"})) << "what the lookup refuses is not listed";
}

}  // namespace
}  // namespace quarnel::servers::records

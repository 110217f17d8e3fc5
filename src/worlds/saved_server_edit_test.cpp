/*
 * Checks that edits to an instance's saved server list change the entry asked for and nothing else
 * in servers.dat. The helpers build NBT trees carrying members the program does not read, Instance
 * writes them to disk, and the tests edit through the App and then reread the file. Refused edits
 * are checked by comparing the file's bytes before and after. The last test swaps the sync hook to
 * watch what follows a successful edit.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "process/instance_claims.hpp"
#include "settings_sync/edit_sync.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat_test_support.hpp"
#include "worlds/servers_dat.hpp"
#include "worlds/world_names.hpp"

namespace quarnel::worlds {
namespace server_edit_test {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using nbt::Compound;
using nbt::List;
using nbt::NamedTag;
using nbt::Tag;

// One member of every tag type the program does not know.
std::vector<NamedTag> unknown_tags() {
  Compound inner;
  inner.entries.push_back({"deep", {std::string("x")}});
  return {{"b", {std::int8_t{1}}},
          {"s", {std::int16_t{-2}}},
          {"i", {std::int32_t{70000}}},
          {"l", {std::int64_t{1} << 40}},
          {"f", {1.5f}},
          {"d", {-2.25}},
          {"ba", {std::vector<std::int8_t>{1, -1}}},
          {"str", {std::string("Привет")}},
          {"li", {List{3, {Tag{std::int32_t{1}}, Tag{std::int32_t{2}}}}}},
          {"c", {std::move(inner)}},
          {"ia", {std::vector<std::int32_t>{5, -6}}},
          {"la", {std::vector<std::int64_t>{7, -8}}}};
}

// Puts the unknown members between ip and acceptTextures, so an edit that rewrote only the known
// fields would lose them.
Tag entry(std::string name, std::string ip) {
  Compound c;
  c.entries.push_back({"name", {std::move(name)}});
  c.entries.push_back({"ip", {std::move(ip)}});
  for (auto& t : unknown_tags()) c.entries.push_back(std::move(t));
  c.entries.push_back({"acceptTextures", {std::int8_t{1}}});
  return {std::move(c)};
}

// Wraps both under the same empty name and compares the written bytes, which covers the tag type
// and nested members as well as the value.
bool same_tag(const Tag& a, const Tag& b) { return nbt::write({"", a}) == nbt::write({"", b}); }

// Every unknown member is there with its value.
void expect_unknown_kept(const Compound& c, const std::string& where) {
  for (const auto& want : unknown_tags()) {
    const Tag* got = c.find(want.name);
    ASSERT_NE(got, nullptr) << where << " lost " << want.name;
    EXPECT_TRUE(same_tag(*got, want.tag)) << where << " changed " << want.name;
  }
}

// app is built from dir and hub, and made from file, so the members must stay in this order. Only
// instances/inst is created at first; .minecraft and servers.dat appear with the first write.
struct Instance {
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path()), hub};
  fs::path file = dir.path() / "instances" / "inst" / ".minecraft" / "servers.dat";
  // The instance's folder: a list is edited only in an instance there is.
  bool made = fs::create_directories(file.parent_path().parent_path());

  void write(const NamedTag& root) { testing::write_file(file, nbt::write(root).value()); }
  NamedTag read() { return nbt::read(testing::read_file(file)).value(); }
  std::vector<SavedServer> listed() { return list_saved_servers(app, "inst").value(); }
};

NamedTag game_list(std::vector<Tag> servers) {
  Compound root;
  // List type 10 is NBT's compound, the type of a server entry.
  root.entries.push_back({"servers", {List{10, std::move(servers)}}});
  for (auto& t : unknown_tags()) root.entries.push_back(std::move(t));
  return {"", {std::move(root)}};
}

TEST(SavedServerEdits, AddAndRemoveKeepEveryTagOfTheFileAndItsEntries) {
  Instance inst;
  inst.write(game_list({entry("A", "a.example"), entry("B", "b.example")}));
  ASSERT_TRUE(add_saved_server(inst.app, "inst", "  New  ", "new.example:25570"));
  EXPECT_EQ(inst.listed(), (std::vector<SavedServer>{{"A", "a.example"}, {"B", "b.example"}, {"New", "new.example:25570"}}));
  ASSERT_TRUE(remove_saved_server(inst.app, "inst", 0, "a.example"));
  ASSERT_TRUE(pin_featured_server(inst.file, "Quarnel", "play.example"));
  EXPECT_EQ(inst.listed(), (std::vector<SavedServer>{{"Quarnel", "play.example"}, {"B", "b.example"}, {"New", "new.example:25570"}}));
  const NamedTag after = inst.read();
  const auto& root = std::get<Compound>(after.tag.value);
  expect_unknown_kept(root, "root");
  const auto& items = std::get<List>(root.find("servers")->value).items;
  // The list now reads Quarnel, B, New: A was removed from position 0 and the pin went in front,
  // so B is again item 1.
  expect_unknown_kept(std::get<Compound>(items[1].value), "entry B");

  // A missing file starts an empty list.
  fs::remove(inst.file);
  ASSERT_TRUE(add_saved_server(inst.app, "inst", "Only", "only.example"));
  EXPECT_EQ(inst.listed(), (std::vector<SavedServer>{{"Only", "only.example"}}));
}

TEST(SavedServerEdits, NamesAreCheckedAndTravelAsModifiedUtf8) {
  Instance inst;
  const std::string e_acute = "\xC3\xA9";
  std::string at_limit;
  // 128 characters of two bytes each, 256 bytes in all: accepted only if the limit counts
  // characters, while one more x is refused.
  for (int i = 0; i < 128; ++i) at_limit += e_acute;
  struct Case {
    std::string name;
    const char* reason;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"", "empty name"},
      {" \t ", "empty name"},
      {at_limit, nullptr},
      {at_limit + "x", "name too long"},
      {"tab\tinside", "contains control characters"},
      {"del\x7F", "contains control characters"},
      {"next\xC2\x85line", "contains control characters"},
      {"\xF0\x9F\x92\x8E Gems", nullptr},
  };
  for (const auto& c : cases) {
    auto r = add_saved_server(inst.app, "inst", c.name, "host.example");
    if (!c.reason) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    const auto* bad = r.error().get<v::SavedServerNameInvalid>();
    ASSERT_NE(bad, nullptr) << c.name;
    // The error carries the name as it was passed, blanks included, not the trimmed form.
    EXPECT_EQ(bad->name, c.name);
    EXPECT_EQ(bad->reason, c.reason) << c.name;
  }
  EXPECT_EQ(add_saved_server(inst.app, "inst", "Bad", "host:99999").error().tag(), "quick_play_address_invalid");
  // The gem above U+FFFF is two three-byte surrogates in the file, and reads back as written.
  EXPECT_NE(testing::read_file(inst.file).find("\xED\xA0\xBD\xED\xB2\x8E Gems"), std::string::npos);
  // U+1F48E becomes the pair D83D and DC8E, stored as ED A0 BD and ED B2 8E; the listing has to
  // join them into the four-byte form again.
  EXPECT_EQ(inst.listed().back().name, "\xF0\x9F\x92\x8E Gems");
  EXPECT_EQ(inst.listed().size(), 2u);
}

TEST(SavedServerEdits, StalePositionsGzipAndBusyInstancesChangeNothing) {
  Instance inst;
  Compound numeric_ip;
  numeric_ip.entries.push_back({"ip", {std::int32_t{5}}});
  inst.write(game_list({entry("A", "a.example"), Tag{std::move(numeric_ip)}, Tag{Compound{}}}));
  const std::string before = testing::read_file(inst.file);
  struct Case {
    std::uint32_t index;
    const char* expected;
  };
  // The expected address must match to the letter: other case and a trailing blank are refused.
  // Entry 1 has a number for ip and entry 2 is empty, so even an empty expected text does not
  // match them; 3 is past the end.
  for (const auto& c : std::vector<Case>{{0, "A.example"}, {0, "a.example "}, {1, ""}, {2, ""}, {3, "a.example"}}) {
    EXPECT_EQ(remove_saved_server(inst.app, "inst", c.index, c.expected).error().tag(), "saved_server_list_changed")
        << c.index << " " << c.expected;
  }
  EXPECT_EQ(testing::read_file(inst.file), before);

  {
    auto claim = process::claim_write("inst");
    ASSERT_TRUE(claim);
    EXPECT_EQ(add_saved_server(inst.app, "inst", "X", "x.example").error().tag(), "instance_busy");
    EXPECT_EQ(remove_saved_server(inst.app, "inst", 0, "a.example").error().tag(), "instance_busy");
  }
  EXPECT_EQ(testing::read_file(inst.file), before);

  // A gzipped list is refused rather than unpacked and written back plain; the bytes on disk must
  // stay as they were.
  testing::write_file(inst.file, test::gzip_bytes(before));
  const std::string gz = testing::read_file(inst.file);
  EXPECT_EQ(add_saved_server(inst.app, "inst", "X", "x.example").error().tag(), "servers_dat_parse");
  EXPECT_EQ(testing::read_file(inst.file), gz);

  // Without a file a remove finds nothing to match and must not create one, whereas an add would
  // start a new list.
  fs::remove(inst.file);
  EXPECT_EQ(remove_saved_server(inst.app, "inst", 0, "a.example").error().tag(), "saved_server_list_changed");
  EXPECT_FALSE(fs::exists(inst.file));
  EXPECT_EQ(add_saved_server(inst.app, "..", "X", "x.example").error().tag(), "instance_not_found");
  // An id that names no instance gets no folder either.
  const std::vector<std::function<Result<std::monostate>()>> edits = {
      [&] { return add_saved_server(inst.app, "ghost", "X", "x.example"); },
      [&] { return remove_saved_server(inst.app, "ghost", 0, "a.example"); }};
  for (const auto& edit : edits) {
    auto refused = edit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().tag(), "instance_not_found");
  }
  EXPECT_FALSE(fs::exists(inst.dir.path() / "instances" / "ghost"));
}

TEST(SavedServerEdits, AnEditPassesToTheSyncStepWhoseFailureIsOnlyLogged) {
  Instance inst;
  ASSERT_TRUE(instances::write_instance_json(inst.dir.path() / "instances" / "inst" / "instance.json", {}));
  std::vector<std::pair<fs::path, settings_sync::Kind>> calls;
  // Records each call and then fails, so the edits can succeed only if a sync failure is not
  // passed back to the caller.
  auto before = settings_sync::replace_edit_sync_hook([&](const settings_sync::EditSyncInput& in, settings_sync::Kind kind) -> Result<void> {
    calls.emplace_back(in.instance_dir, kind);
    return error::fail(v::SavedServerListChanged{});
  });
  EXPECT_TRUE(add_saved_server(inst.app, "inst", "A", "a.example"));
  EXPECT_TRUE(remove_saved_server(inst.app, "inst", 0, "a.example"));
  // Put back before the ASSERT below, which could leave the test early: the hook refers to the
  // local calls and would otherwise outlive it. For the same reason the edits above use EXPECT.
  settings_sync::replace_edit_sync_hook(before);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, inst.dir.path() / "instances" / "inst");
  EXPECT_EQ(calls[1].second, settings_sync::Kind::Servers);
}

}  // namespace
}  // namespace server_edit_test
}  // namespace quarnel::worlds

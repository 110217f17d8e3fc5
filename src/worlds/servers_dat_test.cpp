/*
 * Checks the NBT codec and the saved-server list on top of it, mostly through real files in
 * temporary folders. Helpers build tag trees, turn them into bytes and pull addresses back out of
 * a file, so the pin tests judge what is on disk as well as the outcome returned. Steps inside a
 * test run in order, and several rely on the file a previous step left.
 */
#include "worlds/servers_dat.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "diag/diag.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::worlds {
namespace {

namespace fs = std::filesystem;
using nbt::Compound;
using nbt::List;
using nbt::NamedTag;
using nbt::Tag;

// `ip` is a whole tag rather than text so that a test can store a number there; `extra` lands
// after it, for tags that must survive a move.
Tag server(std::string name, Tag ip, std::vector<nbt::NamedTag> extra = {}) {
  Compound entry;
  entry.entries.push_back({"name", {std::move(name)}});
  entry.entries.push_back({"ip", std::move(ip)});
  for (auto& e : extra) entry.entries.push_back(std::move(e));
  return {std::move(entry)};
}

// A list as the game writes it, with tags the program does not know on the root and entries.
NamedTag saved_list(std::vector<Tag> servers) {
  Compound root;
  root.entries.push_back({"servers", {List{10, std::move(servers)}}});
  root.entries.push_back({"unknownRootTag", {std::vector<std::int64_t>{1, -2, 3}}});
  return {"", {std::move(root)}};
}

std::string bytes_of(const NamedTag& root) { return nbt::write(root).value(); }

// An entry without a String `ip` yields a marker, so positions in the result match positions in
// the file.
std::vector<std::string> ips(const fs::path& file) {
  auto root = nbt::read(testing::read_file(file));
  // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
  // one; the check below then leaves with an empty result.
  EXPECT_TRUE(root) << root.error();
  std::vector<std::string> out;
  if (!root) return out;
  const auto& list = std::get<List>(std::get<Compound>(root->tag.value).find("servers")->value);
  for (const auto& item : list.items) {
    const auto* ip = std::get<Compound>(item.value).find("ip");
    out.push_back(ip && std::holds_alternative<std::string>(ip->value)
                      ? std::get<std::string>(ip->value)
                      : "<no string ip>");
  }
  return out;
}

TEST(NbtRoundTrip, EveryTagTypeSurvivesAndBadFilesAreRefused) {
  Compound all;
  all.entries.push_back({"b", {std::int8_t{-5}}});
  all.entries.push_back({"s", {std::int16_t{-300}}});
  all.entries.push_back({"i", {std::int32_t{-70000}}});
  all.entries.push_back({"l", {std::int64_t{-1} << 40}});
  all.entries.push_back({"f", {1.5f}});
  all.entries.push_back({"d", {-2.25}});
  all.entries.push_back({"ba", {std::vector<std::int8_t>{1, -1}}});
  all.entries.push_back({"str", {std::string("Привет")}});
  all.entries.push_back({"nested", {List{9, {Tag{List{3, {Tag{std::int32_t{7}}}}}, Tag{List{}}}}}});
  all.entries.push_back({"ia", {std::vector<std::int32_t>{1 << 30}}});
  all.entries.push_back({"empty", {List{}}});
  // Tree to bytes, back to a tree and to bytes again: equal bytes cover names, order, types and
  // values at once.
  const std::string bytes = bytes_of({"", {all}});
  auto back = nbt::read(bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(bytes_of(*back), bytes);

  // Lengths are explicit because the inputs contain zero bytes, where a plain C string would end.
  // The unknown type is 0x0d, 13, one past NBT's last id, 12; the negative length is ff ff ff ff,
  // read as -1.
  const std::pair<std::string, const char*> bad[] = {
      {std::string("\x1f\x8b\x08\x00", 4), "gzip"},
      {bytes.substr(0, bytes.size() - 1), "ends early"},
      {bytes + "x", "after the root"},
      {std::string("\x0a\x00\x00\x0d\x00\x01x", 7), "unknown tag type"},
      {std::string("\x0a\x00\x00\x09\x00\x01x\x00\x00\x00\x00\x01\x00", 13), "a list of end tags"},
      {std::string("\x0a\x00\x00\x07\x00\x01x\xff\xff\xff\xff\x00", 12), "negative length"},
  };
  for (const auto& [input, message] : bad) {
    SCOPED_TRACE(message);
    auto r = nbt::read(input);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(message), std::string::npos) << r.error();
  }
  // A list's count is held to the bytes left at its items' smallest size.
  EXPECT_FALSE(
      nbt::read(std::string("\x09\x00\x00\x03\x7f\xff\xff\xff", 8) + std::string(1024, '\0')));
  // Deep nesting is refused, not followed down the stack.
  std::string deep("\x09\x00\x00", 3);
  // Each round adds five bytes, an item type of list and a count of 1, so about 500 kB nest
  // 100,000 levels.
  for (int i = 0; i < 100000; ++i) deep += std::string("\x09\x00\x00\x00\x01", 5);
  EXPECT_FALSE(nbt::read(deep));
}

// The game's file may be anything the game, a mod or the user left there.
TEST(SavedServers, AHugeOrSpecialFileIsRefusedWithoutBeingHeld) {
  testing::TempDir dir;
  const fs::path huge = dir.path() / "servers.dat";
  testing::make_sparse_file(huge, 200ull << 20);
  const fs::path fifo = dir.path() / "pipe.dat";
  testing::make_fifo(fifo);
  for (const auto& [path, details] : {std::pair{huge, "larger than 16 MiB"}, std::pair{fifo, "not a regular file"}}) {
    const fs::path file = path;
    SCOPED_TRACE(file.string());
    testing::PeakMemory peak;
    std::optional<Result<std::vector<SavedServer>>> listed;
    std::optional<Result<PinOutcome>> pinned;
    // Opening a FIFO for reading normally blocks until a writer opens the other end, so both calls
    // must come back with no writer there.
    ASSERT_TRUE(testing::returns_without_writer(fifo, [&] {
      listed.emplace(read_saved_servers(file));
      pinned.emplace(pin_featured_server(file, "Quarnel", "play.quarnel.test"));
    }));
    EXPECT_LT(peak.growth_mib(), 32u);
    ASSERT_FALSE(*listed);
    ASSERT_FALSE(*pinned);
    for (const Error* e : {&listed->error(), &pinned->error()}) {
      // The refusal is SettingsSyncFile and not ServersDatParse: it is about the file's size or
      // kind, not its content.
      const auto* failure = e->get<error::variants::SettingsSyncFile>();
      ASSERT_NE(failure, nullptr) << e->message();
      EXPECT_EQ(failure->details, details);
    }
  }
  EXPECT_EQ(fs::file_size(huge), 200ull << 20) << "the file is left as it was";
}

TEST(SavedServers, ListsEntriesWithAStringAddressInFileOrder) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "servers.dat";
  EXPECT_EQ(read_saved_servers(file).value(), std::vector<SavedServer>{});

  Compound no_ip;
  no_ip.entries.push_back({"name", {std::string("No address")}});
  Compound nameless;
  nameless.entries.push_back({"ip", {std::string("nameless.example:25570")}});
  nameless.entries.push_back({"name", {std::int32_t{7}}});
  // Five entries go in and three come out. The number `ip` and the missing one are skipped, while
  // a `name` that is an Int only empties the shown name, because the address alone decides whether
  // an entry is listed.
  testing::write_file(file, bytes_of(saved_list({server("A", {std::string("a.example")}),
                                                 server("Number ip", {std::int32_t{1}}), {no_ip}, {nameless},
                                                 server("", {std::string("b.example")})})));
  EXPECT_EQ(read_saved_servers(file).value(),
            (std::vector<SavedServer>{{"A", "a.example"}, {"", "nameless.example:25570"}, {"", "b.example"}}));

  // A root without a list, or with a list of something else, holds no servers; a gzip file or a
  // cut-off one is refused.
  Compound bare;
  bare.entries.push_back({"other", {std::int8_t{1}}});
  testing::write_file(file, bytes_of({"", {std::move(bare)}}));
  EXPECT_EQ(read_saved_servers(file).value(), std::vector<SavedServer>{});
  Compound strings;
  strings.entries.push_back({"servers", {List{8, {{std::string("a.example")}}}}});
  testing::write_file(file, bytes_of({"", {std::move(strings)}}));
  EXPECT_EQ(read_saved_servers(file).value(), std::vector<SavedServer>{});
  // Five bytes of a valid list end inside the length of the name `servers`: one type byte, two for
  // the root's empty name, the list's type byte and half of the next length.
  for (const std::string& bad : {std::string("\x1f\x8b\x08\x00", 4), bytes_of(saved_list({})).substr(0, 5)}) {
    testing::write_file(file, bad);
    auto refused = read_saved_servers(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), error::ErrorKind::ServersDatParse);
  }
}

TEST(AddressKey, SpellingsOfOneServer) {
  // The blank and tab at the end must go before the port is looked for, or ":25565" would not be
  // the ending and would stay in the key.
  EXPECT_EQ(server_address_key("  Play.Example.ORG:25565 \t"), "play.example.org");
  EXPECT_EQ(server_address_key("play.example.org:25566"), "play.example.org:25566");
  EXPECT_EQ(server_address_key("ÄB.example"), "Äb.example");
  EXPECT_EQ(entry_address_key(server("x", {std::int32_t{5}})), "");
  EXPECT_EQ(entry_address_key(Tag{std::string("not a compound")}), "");
}

class PinTest : public ::testing::Test {
 protected:
  // The fixture does not create `.minecraft`, so the first pin of a test that writes nothing
  // beforehand also has to make the folder.
  fs::path file() const { return dir.path() / ".minecraft" / "servers.dat"; }
  fs::path backup() const { return dir.path() / ".minecraft" / "servers.dat.bak"; }
  testing::TempDir dir;
};

TEST_F(PinTest, CreatesInsertsMovesOrLeavesTheList) {
  // Created, then Unchanged on the second run (and no backup of a file that was not changed).
  ASSERT_EQ(pin_featured_server(file(), "Quarnel", "play.quarnel.test"), PinOutcome::Created);
  EXPECT_EQ(ips(file()), std::vector<std::string>{"play.quarnel.test"});
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_EQ(pin_featured_server(file(), "Quarnel", "play.quarnel.test"), PinOutcome::Unchanged);
  EXPECT_FALSE(fs::exists(backup()));

  // A spelling of the featured server third moves up with its own name and tags.
  const auto list = saved_list(
      {server("A", {std::string("a.example")}), server("Number ip", {std::int32_t{1}}),
       server("Mine", {std::string(" PLAY.quarnel.test:25565 ")},
              {{"acceptTextures", {std::int8_t{1}}}}),
       server("Other port", {std::string("play.quarnel.test:25566")})});
  testing::write_file(file(), bytes_of(list));
  ASSERT_EQ(pin_featured_server(file(), "Quarnel", "play.quarnel.test"), PinOutcome::Moved);
  // The match goes from index 2 to 0 and the others keep their order. Its address keeps its
  // blanks, capitals and port, since the key serves only for comparing and is not written back.
  EXPECT_EQ(ips(file()), (std::vector<std::string>{" PLAY.quarnel.test:25565 ", "a.example",
                                                    "<no string ip>", "play.quarnel.test:25566"}));
  EXPECT_EQ(testing::read_file(backup()), bytes_of(list));
  auto root = nbt::read(testing::read_file(file())).value();
  const auto& top = std::get<Compound>(root.tag.value);
  ASSERT_TRUE(top.find("unknownRootTag"));
  const auto& first = std::get<Compound>(std::get<List>(top.find("servers")->value).items[0].value);
  EXPECT_EQ(std::get<std::string>(first.find("name")->value), "Mine");
  EXPECT_EQ(std::get<std::int8_t>(first.find("acceptTextures")->value), 1);

  // Another port is another server: the featured one goes above it.
  testing::write_file(file(), bytes_of(saved_list({server("Other", {std::string("play.quarnel.test:1")})})));
  ASSERT_EQ(pin_featured_server(file(), "Quarnel", "play.quarnel.test"), PinOutcome::Inserted);
  EXPECT_EQ(ips(file()), (std::vector<std::string>{"play.quarnel.test", "play.quarnel.test:1"}));
}

TEST_F(PinTest, FilesThatAreNoServerListAreLeftUntouched) {
  Compound wrong;
  wrong.entries.push_back({"servers", {std::string("not a list")}});
  const std::pair<std::string, const char*> cases[] = {
      {"garbage", "servers_dat_parse"},
      {bytes_of({"", {std::int32_t{3}}}), "root is not a compound"},
      {bytes_of({"", {wrong}}), "'servers' is not a list"},
  };
  // Written before the pins, so that a pin which saved its backup first and only then found the
  // file unusable would be caught overwriting it.
  testing::write_file(backup(), "older backup");
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(expected);
    testing::write_file(file(), bytes);
    auto pinned = pin_featured_server(file(), "Quarnel", "play.quarnel.test");
    ASSERT_FALSE(pinned);
    EXPECT_TRUE(pinned.error().get<error::variants::ServersDatParse>());
    EXPECT_NE(pinned.error().message().find(std::string(expected) == "servers_dat_parse"
                                                ? "could not be parsed"
                                                : expected),
              std::string::npos)
        << pinned.error().message();
    EXPECT_EQ(testing::read_file(file()), bytes);
    EXPECT_EQ(testing::read_file(backup()), "older backup");
  }
}

TEST_F(PinTest, TheLaunchsPinLogsAndNeverFails) {
  std::string log;
  // The lambda refers to the local `log`, so the old observer has to be back before the test
  // returns. Until then only EXPECT is used, as a failing ASSERT would return early and leave the
  // observer with a dangling reference.
  auto previous = diag::set_observer([&](std::string_view line) { log += std::string(line) + "\n"; });
  run_featured_pin(file(), "Quarnel", "");
  EXPECT_FALSE(fs::exists(file()));
  run_featured_pin(file(), "Quarnel", "play.quarnel.test");
  run_featured_pin(file(), "Quarnel", "play.quarnel.test");
  testing::write_file(file(), "garbage");
  run_featured_pin(file(), "Quarnel", "play.quarnel.test");
  diag::set_observer(previous);
  EXPECT_NE(log.find("featured server: Created\n"), std::string::npos) << log;
  // The second run found the server already on top, an outcome that must not show up in the log.
  EXPECT_EQ(log.find("Unchanged"), std::string::npos);
  EXPECT_NE(log.find("featured server: servers.dat left as it is (servers.dat could not be parsed"),
            std::string::npos)
      << log;
}

// Lists in lists, each declaring as many lists as the bytes left could hold: no list may buy
// memory for items that are not there, or the nesting multiplies it (about 1 GiB for this file).
TEST(NbtRoundTrip, DeclaredCountsBuyNoMemoryBeforeTheirItems) {
  constexpr int kDepth = 500;
  constexpr std::size_t kSize = 256 * 1024;
  std::string file("\x09\x00\x00", 3);
  for (int i = 0; i < kDepth; ++i) {
    // An inner list needs at least five bytes, its item type and its count, so this is the highest
    // count the bytes after this header could satisfy. The first is (262144 - 3 - 5) / 5 = 52427,
    // and each level claims one fewer; the 500 lists together claim about 26 million items.
    const auto left = static_cast<std::uint32_t>((kSize - file.size() - 5) / 5);
    file += '\x09';
    for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>((left >> shift) & 0xff);
  }
  // The innermost list's first item then reads as type 1 with a count of 0x01010101, 16,843,009
  // bytes where 259,636 are left, so the file cannot be valid.
  file.resize(kSize, '\x01');
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_FALSE(nbt::read(file));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Linux gives ru_maxrss in KiB, so the bound is 64 MiB: ample for a 256 KiB file, yet far below
  // what reserving every declared count would take.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
}

}  // namespace
}  // namespace quarnel::worlds

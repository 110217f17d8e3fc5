/*
 * Checks the NBT reader and writer against a Node script that reads and writes the same trees, and
 * then against input built to exhaust memory or the stack. peer_form turns a tree into the
 * script's JSON form, so that both sides are compared as JSON. Each peer test works in a temporary
 * directory: files named peer- come from the script and are read here, files named ours- are
 * written here first and read by the script afterwards. Where Node cannot be started, these tests
 * are skipped.
 */
#include "worlds/nbt.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "process/child.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/level_dat_test_support.hpp"
#include "worlds/servers_dat.hpp"

namespace quarnel::worlds {
namespace {

namespace fs = std::filesystem;
using nbt::Compound;
using nbt::List;
using nbt::NamedTag;
using nbt::Tag;
using nlohmann::json;

// The peer's JSON form of a tree, as tests/support/nbt_peer.js writes it.
json peer_form(const Tag& tag) {
  // Indexed by tag id; "end" holds place 0 and names the item type of an untyped empty list.
  static constexpr const char* kNames[] = {"end",      "byte",     "short",     "int",    "long",
                                           "float",    "double",   "byteArray", "string", "list",
                                           "compound", "intArray", "longArray"};
  const char* type = kNames[tag.id()];
  return std::visit(
      [&](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          // JSON numbers become doubles in JavaScript, which hold every integer only up to 2^53,
          // so a long travels as decimal text.
          return {type, std::to_string(v)};
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          // Floats are compared by their bits, as hex padded to full width: -0.0f gives 80000000
          // and the smallest denormal float 00000001. As numbers, -0.0 and 0.0 would compare
          // equal.
          std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t> bits = 0;
          std::memcpy(&bits, &v, sizeof v);
          return {type, fmt::format("{:0{}x}", bits, 2 * sizeof v)};
        } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
          json items = json::array();
          for (auto item : v) items.push_back(std::to_string(item));
          return {type, items};
        } else if constexpr (std::is_same_v<T, List>) {
          json items = json::array();
          for (const auto& item : v.items) items.push_back(peer_form(item));
          // The item type stands between the name and the items, so a list's items are at index 2.
          // It is chosen as the writer chooses it: by the first item, or by element_type when
          // there is none.
          return {type, kNames[v.items.empty() ? v.element_type : v.items.front().id()], items};
        } else if constexpr (std::is_same_v<T, Compound>) {
          // Pairs in an array keep the entries' order, which a JSON object would sort by name.
          json entries = json::array();
          for (const auto& entry : v.entries) entries.push_back({entry.name, peer_form(entry.tag)});
          return {type, entries};
        } else if constexpr (std::is_arithmetic_v<T>) {
          return {type, static_cast<std::int64_t>(v)};
        } else {
          return {type, v};
        }
      },
      tag.value);
}

// A root is its name followed by its form, so the entries of a root compound are at [1][1].
json peer_form(const NamedTag& root) { return {root.name, peer_form(root.tag)}; }

// Runs tests/support/nbt_peer.js; false when there is no node to run it with.
bool run_peer(const std::string& mode, const fs::path& dir, std::string& not_started) {
  const char* source = std::getenv("QUARNEL_SOURCE_DIR");
  const std::string script = std::string(source ? source : ".") + "/tests/support/nbt_peer.js";
  auto run = process::run_to_end("node", {script, mode, dir.string()});
  if (auto* missing = std::get_if<process::ChildNotStarted>(&run)) {
    not_started = missing->details;
    return false;
  }
  // A script that started and then failed is recorded as a test failure but still returns true:
  // only a node that did not start is a reason to skip.
  if (auto* failed = std::get_if<process::ChildFailed>(&run)) {
    ADD_FAILURE() << failed->text;
  } else {
    const auto& done = std::get<process::ChildFinished>(run);
    EXPECT_TRUE(done.succeeded()) << process::exit_status_text(done.wait_status) << "\n"
                                  << done.err
                                  << "\n(the packages come from ./dev: npm ci in tests/support)";
  }
  return true;
}

// Byte equality told by the first difference, not by printing whole files.
::testing::AssertionResult same_bytes(std::string_view got, std::string_view want) {
  if (got == want) return ::testing::AssertionSuccess();
  // With both ends given, mismatch stops at the shorter input: if one is a prefix of the other,
  // the position shown is the shorter one's length.
  const auto at =
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  return ::testing::AssertionFailure()
         << got.size() << " bytes against " << want.size() << ", first differing at byte " << at;
}

Tag list_of(std::uint8_t type, std::vector<Tag> items) { return Tag{List{type, std::move(items)}}; }

// Every tag type at its edges, lists in lists in an order no sort would give, compound names
// likewise; strings only from the Basic Multilingual Plane and without NUL, which both sides
// write the same way.
NamedTag every_tag() {
  Compound inner;
  inner.entries.push_back({"z", Tag{std::int8_t{1}}});
  inner.entries.push_back({"a", Tag{std::string("Ünïcødé ✓")}});
  Compound all;
  all.entries.push_back({"zeta", Tag{std::int8_t{-128}}});
  all.entries.push_back({"alpha", Tag{std::int16_t{32767}}});
  all.entries.push_back({"int", Tag{std::int32_t{-2147483647 - 1}}});
  all.entries.push_back({"long", Tag{std::int64_t{-9223372036854775807 - 1}}});
  all.entries.push_back({"long_high", Tag{std::int64_t{0x7FFFFFFF00000001}}});
  all.entries.push_back({"float", Tag{-0.0f}});
  all.entries.push_back({"float_small", Tag{std::numeric_limits<float>::denorm_min()}});
  all.entries.push_back({"double", Tag{1e308}});
  all.entries.push_back({"bytes", Tag{std::vector<std::int8_t>{127, -128, 0}}});
  all.entries.push_back({"ints", Tag{std::vector<std::int32_t>{5, -5, 2147483647}}});
  all.entries.push_back({"longs", Tag{std::vector<std::int64_t>{-1, 1LL << 40}}});
  all.entries.push_back({"no_longs", Tag{std::vector<std::int64_t>{}}});
  // The last three bytes are U+FFFF, the highest character that both encodings write the same way.
  all.entries.push_back({"text", Tag{std::string("Привет, 世界 \xEF\xBF\xBF")}});
  all.entries.push_back({"", Tag{std::string()}});
  all.entries.push_back({"empty", list_of(0, {})});
  all.entries.push_back({"empty_of_ints", list_of(3, {})});
  all.entries.push_back(
      {"order", list_of(8, {Tag{std::string("c")}, Tag{std::string("a")}, Tag{std::string("b")}})});
  // Only the items of one list must share a type, here 9; the lists inside hold doubles, nothing
  // and an int array.
  all.entries.push_back({"lists", list_of(9, {list_of(6, {Tag{2.5}, Tag{-2.5}}), list_of(0, {}),
                                              list_of(11, {Tag{std::vector<std::int32_t>{1}}})})});
  all.entries.push_back({"compounds", list_of(10, {Tag{inner}, Tag{Compound{}}})});
  all.entries.push_back({"inner", Tag{inner}});
  return {"Level", Tag{std::move(all)}};
}

// Strings the game needs in modified UTF-8, with what the peer reads there: it decodes strings
// as plain UTF-8, and each byte of C0 80 or of an encoded surrogate is one U+FFFD to it.
struct StringCase {
  std::string text;
  std::string peer_reads;
};
// `n` times U+FFFD.
std::string replaced(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\xEF\xBF\xBD";
  return out;
}
// In the last row the NUL makes two bytes and U+10FFFF six, which the peer sees as eight
// replacements; C3 A9 passes as it is. The explicit lengths keep the text from ending at its NUL.
const StringCase kStringCases[] = {
    {std::string("a\0b", 3), "a" + replaced(2) + "b"},
    {"\xF0\x9F\x98\x80", replaced(6)},
    {std::string("\0\xF4\x8F\xBF\xBF\xC3\xA9", 7), replaced(8) + "\xC3\xA9"},
};

NamedTag strings_tree(bool as_peer_reads) {
  Compound all;
  int i = 0;
  for (const auto& row : kStringCases)
    all.entries.push_back(
        {fmt::format("s{}", i++), Tag{as_peer_reads ? row.peer_reads : row.text}});
  return {"", Tag{std::move(all)}};
}

// The script writes three trees, each as JSON, plain NBT and gzip. Each must read to the same JSON
// from the plain and the compressed file, and all but the strings must be written back to the very
// same bytes, a stricter test than equal JSON.
TEST(NbtPeer, ReadsBackWhatThePeerWritesAndReEncodesItUnchanged) {
  testing::TempDir dir;
  std::string no_node;
  if (!run_peer("write", dir.path(), no_node))
    GTEST_SKIP() << "node is not installed (" << no_node << ")";

  for (const char* name : {"every_tag", "level", "strings"}) {
    SCOPED_TRACE(name);
    const fs::path base = dir.path() / fmt::format("peer-{}", name);
    const json want = json::parse(testing::read_file(base.string() + ".json"));
    const std::string plain = testing::read_file(base.string() + ".nbt");
    auto tree = nbt::read(plain);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(peer_form(*tree), want);
    auto zipped = parse_level_dat(testing::read_file(base.string() + ".nbt.gz"));
    ASSERT_TRUE(zipped) << zipped.error().message();
    EXPECT_FALSE(zipped->uncompressed);
    EXPECT_EQ(peer_form(zipped->root), want);

    auto again = nbt::write(*tree);
    ASSERT_TRUE(again) << again.error();
    if (std::string_view(name) == "strings") {
      // The peer writes a NUL and characters above U+FFFF as plain UTF-8; written back they are
      // modified UTF-8, and read again the same text.
      EXPECT_NE(*again, plain);
      EXPECT_EQ(peer_form(*nbt::read(*again)), want);
    } else {
      EXPECT_TRUE(same_bytes(*again, plain));
    }
  }
  auto level = parse_level_dat(testing::read_file(dir.path() / "peer-level.nbt.gz"));
  ASSERT_TRUE(level);
  EXPECT_EQ(read_pack_lists(level->root),
            (PackLists{{"vanilla", "file/b.zip", "file/a.zip"}, {"file/c.zip"}}));
}

// Every file is written before the script runs once over the directory. The edits made on the way
// are asserted before that, so they are tested even where node is missing and the rest is skipped.
TEST(NbtPeer, ThePeerReadsWhatWeWrite) {
  testing::TempDir dir;
  const NamedTag all = every_tag();
  const std::string plain = nbt::write(all).value();
  testing::write_file(dir.path() / "ours-every_tag.nbt", plain);
  testing::write_file(dir.path() / "ours-every_tag.nbt.gz",
                      serialize_level_dat(all, false).value());
  NamedTag level = test::level_tree(PackLists{{"vanilla", "file/z.zip"}, {}});
  // The first pack is in neither list and the second is in Enabled, so both starting points are
  // covered.
  ASSERT_TRUE(*set_pack_enabled(level, "file/a.zip", false));
  ASSERT_TRUE(*set_pack_enabled(level, "file/z.zip", false));
  testing::write_file(dir.path() / "ours-level.nbt.gz", serialize_level_dat(level, false).value());
  testing::write_file(dir.path() / "ours-strings.nbt", nbt::write(strings_tree(false)).value());
  // A saved-server list with tags of every type on its root and its entries, after an add, a
  // remove and the pin.
  NamedTag servers = every_tag();
  Compound kept = std::get<Compound>(every_tag().tag.value);
  kept.entries.push_back({"ip", Tag{std::string("kept.example")}});
  std::get<Compound>(servers.tag.value).entries.push_back({"servers", list_of(10, {Tag{kept}})});
  ASSERT_TRUE(append_saved_server(servers, "Added", "added.example"));
  ASSERT_TRUE(append_saved_server(servers, "Gone", "gone.example"));
  // The list now holds the kept entry, Added and Gone at 0, 1 and 2.
  ASSERT_TRUE(remove_saved_server_at(servers, 2, "gone.example"));
  const fs::path servers_file = dir.path() / "ours-servers.nbt";
  testing::write_file(servers_file, encode_servers_dat(servers).value());
  // Pinning works on the file, so the list has to be encoded and written first.
  ASSERT_EQ(*pin_featured_server(servers_file, "Quarnel", "play.example"), PinOutcome::Inserted);
  std::string no_node;
  if (!run_peer("read", dir.path(), no_node))
    GTEST_SKIP() << "node is not installed (" << no_node << ")";

  const auto peer_read = [&](const std::string& file) {
    return json::parse(testing::read_file(dir.path() / (file + ".json")));
  };
  EXPECT_EQ(peer_read("ours-every_tag.nbt"), peer_form(all));
  EXPECT_EQ(peer_read("ours-every_tag.nbt.gz"), peer_form(all));
  // Both sides encode the same tree to the same bytes.
  EXPECT_TRUE(same_bytes(testing::read_file(dir.path() / "ours-every_tag.nbt.again"), plain));

  EXPECT_EQ(peer_read("ours-level.nbt.gz"), peer_form(level));
  EXPECT_EQ(peer_read("ours-strings.nbt"), peer_form(strings_tree(true)));

  const json peer_servers = peer_read("ours-servers.nbt");
  // Agreement of the two readers would not show a tag lost in the edits; the comparison with the
  // tags of all, below, does.
  EXPECT_EQ(peer_servers, peer_form(nbt::read(testing::read_file(servers_file)).value()));
  const json& members = peer_servers[1][1];
  std::map<std::string, json> by_name;
  for (const auto& m : members) by_name[m[0]] = m[1];
  // A name missing from the file gives a null here, which equals no form, so the check fails.
  for (const auto& e : std::get<Compound>(all.tag.value).entries)
    EXPECT_EQ(by_name[e.name], peer_form(e.tag)) << "root " << e.name;
  const json& list = by_name["servers"];
  ASSERT_EQ(list[2].size(), 3u) << "the pinned entry, the kept one, the added one";
  EXPECT_EQ(list[2][1], peer_form(Tag{kept})) << "the kept entry with every tag";
}

// Inputs shaped to cost memory: each is refused having taken a bounded amount. A gzip file of a
// few kilobytes inflates to any of them.
TEST(NbtHostile, RefusedWithinAMemoryBound) {
  // A root compound holding `payload` after the tag header `header`.
  const auto document = [](std::string_view header, std::string_view payload) {
    // The leading bytes open a compound with an empty name; the last NUL is its end tag.
    return std::string("\x0A\x00\x00", 3) + std::string(header) + std::string(payload) + '\0';
  };
  const auto count = [](std::uint32_t n) {
    std::string out;
    // Highest byte first, as NBT stores it: 1 << 20 gives 00 10 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    return out;
  };
  // A million compounds holding one byte each: over 100 MiB as a tree, five bytes each in a file.
  constexpr std::uint32_t kItems = 1u << 20;
  constexpr std::size_t kCap = 8u << 20;
  // A byte tag with an empty name and the value 5, then the end tag of the compound around it. As
  // list items these bytes need nothing more; as entries they need three bytes before them for
  // type and name.
  const std::string one_byte("\x01\x00\x00\x05\x00", 5);
  const std::string one_entry = std::string("\x0A\x00\x00", 3) + one_byte;
  std::string items;
  std::string entries;
  for (std::uint32_t i = 0; i < kItems; ++i) {
    items.append(one_byte);
    entries.append(one_entry);
  }
  const std::string too_big = fmt::format("the tags would take more than {} bytes of memory", kCap);
  // The first input is about 5 MiB, less than the cap of 8 MiB, so it is the tree that is too big
  // and not the file. The messages are parts to look for, as the early end also names a position.
  const std::pair<std::string, std::string> cases[] = {
      {document(std::string("\x09\x00\x01x\x0A", 5) + count(kItems), items), too_big},
      {document("", entries), too_big},
      // Counts that the bytes left cannot hold buy nothing.
      {document(std::string("\x07\x00\x01x", 4) + count(0x7FFFFFFF), std::string(1024, '\1')),
       "ends early"},
      {document(std::string("\x0B\x00\x01x", 4) + count(0x7FFFFFFF), std::string(1024, '\1')),
       "ends early"},
      {document(std::string("\x0C\x00\x01x", 4) + count(0x7FFFFFFF), std::string(1024, '\1')),
       "ends early"},
  };
  // The inputs exist by now, so their memory is already in the peak and only what reading adds is
  // measured. ru_maxrss is a high-water mark and does not fall when a refused tree is freed.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (const auto& [bytes, message] : cases) {
    auto read = nbt::read(bytes, kCap);
    ASSERT_FALSE(read) << message;
    EXPECT_NE(read.error().find(message), std::string::npos) << read.error();
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
}

TEST(NbtHostile, NestingStopsFiveHundredTwelveTagsBelowTheRoot) {
  for (std::uint8_t id : {std::uint8_t{9}, std::uint8_t{10}}) {
    // `below` containers inside the root, the innermost empty.
    const auto nested = [&](int below) {
      // Type and empty name of the root. Each list level is then an item type of 9 with a count of
      // 1, each compound level an unnamed child. At the end comes an empty list, five zeros, or
      // one end tag for every open compound, below + 1 of them.
      std::string out{static_cast<char>(id), '\0', '\0'};
      for (int i = 0; i < below; ++i)
        out += id == 9 ? std::string("\x09\x00\x00\x00\x01", 5) : std::string("\x0A\x00\x00", 3);
      out +=
          id == 9 ? std::string(5, '\0') : std::string(static_cast<std::size_t>(below) + 1, '\0');
      return out;
    };
    // The root is at depth 0, so the innermost of 512 containers is at depth 512, the last one
    // read.
    EXPECT_TRUE(nbt::read(nested(512))) << int(id);
    auto deeper = nbt::read(nested(513));
    ASSERT_FALSE(deeper) << int(id);
    EXPECT_EQ(deeper.error(), "the tags are nested too deeply");
  }
}

}  // namespace
}  // namespace quarnel::worlds

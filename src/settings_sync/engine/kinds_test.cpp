/*
 * Checks the merge and comparison rules of the kinds on small inputs, together with the record
 * files that keep a merge's starting point. The three-way merges take the baseline, this
 * instance's data and the shared data, in that order, and the expected values show which side
 * wins. Most cases run on in-memory values; the record tests also go through NBT bytes and files.
 * The helpers build the smallest list or record that still shows the rule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings_sync/engine/payload.hpp"
#include "settings_sync/engine/records.hpp"
#include "settings_sync/engine/sync_test_support.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::settings_sync {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using worlds::SyncServerEntry;
using worlds::SyncServerList;

// An empty name leaves the member out altogether, so such an entry has only its ip.
SyncServerEntry server(std::string ip, std::string name = "") {
  SyncServerEntry e;
  e["ip"] = nbt::Tag{std::move(ip)};
  if (!name.empty()) e["name"] = nbt::Tag{std::move(name)};
  return e;
}

SyncServerList servers(std::initializer_list<const char*> ips) {
  SyncServerList out;
  for (const char* ip : ips) out.push_back(server(ip));
  return out;
}

// Reduces a list to its addresses in order, which lets the tests compare membership and order at
// once. An entry without a string ip would throw.
std::vector<std::string> ips(const SyncServerList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(std::get<std::string>(e.at("ip").value));
  return out;
}

const auto release = test::release_facts;

// Surrounding spaces, letter case and the default port 25565 do not count, so the first three
// spell one address and are told apart by occurrence 0, 1 and 2. Port 25566 makes a different
// address, and its count starts again at 0.
TEST(ServerKeys, AddressFormsAndOccurrences) {
  const auto keys = server_keys(servers({"Alpha:25565", " ALPHA ", "alpha", "alpha:25566"}));
  EXPECT_EQ(keys[0], (ServerKey{"alpha", 0}));
  EXPECT_EQ(keys[1], (ServerKey{"alpha", 1}));
  EXPECT_EQ(keys[2], (ServerKey{"alpha", 2}));
  EXPECT_EQ(keys[3], (ServerKey{"alpha:25566", 0}));
}

TEST(ServerLists, JoinAndThreeWayMerge) {
  // The shared address a appears once. d lands right behind a, its neighbour in the second list,
  // while c, which comes before a there, ends up last.
  EXPECT_EQ(ips(join_server_lists(servers({"a", "b"}), servers({"c", "a", "d"}))),
            (std::vector<std::string>{"a", "d", "b", "c"}));
  // Reordered here; another instance added x.
  EXPECT_EQ(ips(merge_server_lists(servers({"a", "b"}), servers({"b", "a"}), servers({"a", "x", "b"}))),
            (std::vector<std::string>{"b", "x", "a"}));
  // Deleted here: gone from the shared list even though another instance changed it.
  SyncServerList shared = servers({"a", "b"});
  // A rename on the shared side must not bring b back after this instance deleted it.
  shared[1]["name"] = nbt::Tag{std::string("renamed elsewhere")};
  EXPECT_EQ(ips(merge_server_lists(servers({"a", "b"}), servers({"a"}), shared)), (std::vector<std::string>{"a"}));
  // Changed here and there: both changes land.
  SyncServerList base{server("a", "Old")};
  // The merge works member by member: name differs from the baseline only here and icon only
  // there, so both end up in one entry.
  SyncServerList own{server("a", "New")};
  SyncServerList other{server("a", "Old")};
  other[0]["icon"] = nbt::Tag{std::string("png")};
  const auto merged = merge_server_lists(base, own, other);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(std::get<std::string>(merged[0].at("name").value), "New");
  EXPECT_EQ(std::get<std::string>(merged[0].at("icon").value), "png");
  // Deleted elsewhere, changed here: stays deleted.
  EXPECT_TRUE(merge_server_lists(base, own, SyncServerList{}).empty());
}

TEST(ServerLists, HiddenEntriesOnlyFromOneNineteen) {
  SyncServerList list = servers({"a", "b"});
  list[1]["hidden"] = nbt::Tag{std::int8_t{1}};
  EXPECT_EQ(visible_servers(list, release("1.18.2", 2975)).size(), 1u);
  EXPECT_EQ(visible_servers(list, release("1.19", 3105)).size(), 2u);
  // This id is no plain release number, so it cannot be ordered against 1.19 by its text; the
  // hidden entry is kept all the same.
  EXPECT_EQ(visible_servers(list, release("22w45a", 3200)).size(), 2u);
}

// The baseline check against a list must answer as a comparison with the record data built from it.
TEST(ServerLists, RecordDataMatchesTheBuiltRecord) {
  SyncServerList list = servers({"a", "b"});
  list[0]["name"] = nbt::Tag{std::string("A")};
  const auto data = [](const SyncServerList& l) { return payload_to_record_data(SyncPayload{l}); };
  // Works on the first entry because it has two members, ip and name; swapping them changes the
  // order but not the content.
  const auto members_swapped = [&] {
    nbt::Tag t = data(list);
    auto& c = std::get<nbt::Compound>(std::get<nbt::List>(t.value).items[0].value);
    std::swap(c.entries[0], c.entries[1]);
    return t;
  };
  // Overwrites only the declared element type and leaves the items alone, so a mismatch can come
  // from nothing else.
  const auto with_element_type = [&](const SyncServerList& l, std::uint8_t type) {
    nbt::Tag t = data(l);
    std::get<nbt::List>(t.value).element_type = type;
    return t;
  };
  SyncServerList renamed = list;
  renamed[0]["name"] = nbt::Tag{std::string("B")};
  SyncServerList extra = list;
  extra[1]["hidden"] = nbt::Tag{std::int8_t{1}};
  // Two items, as many as the list has, so the count cannot be the reason for the mismatch.
  nbt::List not_compounds{8, {nbt::Tag{std::string("a")}, nbt::Tag{std::string("b")}}};
  const struct {
    const char* what;
    nbt::Tag data;
    bool matches;
  } cases[] = {
      {"the same list", data(list), true},
      {"members in another order", members_swapped(), true},
      {"entries in another order", data(servers({"b", "a"})), false},
      {"a member changed", data(renamed), false},
      {"a member more", data(extra), false},
      {"an entry fewer", data(servers({"a"})), false},
      {"items not compounds", nbt::Tag{not_compounds}, false},
      {"not a list", nbt::Tag{std::int32_t{1}}, false},
      {"an element type not compound", with_element_type(list, 8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_data_matches(c.data, SyncPayload{list}), c.matches) << c.what;
    // Holds record_data_matches to the plain way of building the data and comparing it, so the two
    // cannot drift apart unnoticed.
    EXPECT_EQ(record_data_matches(c.data, SyncPayload{list}), nbt_equal(c.data, data(list))) << c.what;
  }
  // Empty lists match whatever element type the record carries.
  EXPECT_TRUE(record_data_matches(with_element_type({}, 10), SyncPayload{SyncServerList{}}));
  EXPECT_TRUE(record_data_matches(data({}), SyncPayload{SyncServerList{}}));
}

TEST(History, MergeExamples) {
  using L = std::vector<std::string>;
  // The overlap b, c shows that d and e are new here, so they go behind the shared lines. That a
  // has dropped off the front here does not remove anything from the result.
  EXPECT_EQ(merge_history(L{"a", "b", "c"}, L{"b", "c", "d", "e"}, L{"x", "c"}), (L{"x", "c", "d", "e"}));
  // The shared lines already end in d, e, so nothing is appended a second time.
  EXPECT_EQ(merge_history(L{"a", "b", "c"}, L{"b", "c", "d", "e"}, L{"x", "d", "e"}), (L{"x", "d", "e"}));
  // Without a baseline both d lines count as new, yet the result holds a single d.
  EXPECT_EQ(merge_history(L{}, L{"d", "d"}, L{"x", "d"}), (L{"x", "d"}));
  L shared;
  // 49 shared lines and 3 new ones make 52. The limit of 50 drops the oldest two, s0 and s1, so s2
  // comes first and the newest line stays last.
  for (int i = 0; i < 49; ++i) shared.push_back("s" + std::to_string(i));
  const auto kept = merge_history(L{}, L{"n1", "n2", "n3"}, shared);
  ASSERT_EQ(kept.size(), 50u);
  EXPECT_EQ(kept.front(), "s2");
  EXPECT_EQ(kept.back(), "n3");
}

TEST(History, FileLinesAndLineEndings) {
  auto crlf = parse_history("a\r\n\r\nb\r\n");
  ASSERT_TRUE(crlf);
  EXPECT_TRUE(crlf->crlf);
  // The blank line in the middle is kept as an entry, but the line ending at the end of the file
  // does not add another one.
  EXPECT_EQ(crlf->lines, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(render_history(*crlf), "a\r\n\r\nb\r\n");
  auto plain = parse_history("a\nb");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->crlf);
  // A last line without a line ending gets one when written back.
  EXPECT_EQ(render_history(*plain), "a\nb\n");
  EXPECT_TRUE(parse_history("")->lines.empty());
  // CRs that end a line are line endings, the last line's too: written back, the lines read the same.
  for (const std::string_view text : {std::string_view("\0i\n\r", 4), std::string_view("a\r\r\nb\r")}) {
    // What has to hold is that the lines survive a round trip, not that the bytes do. The first
    // text is given its length because it starts with a NUL, where a plain literal would end.
    auto history = parse_history(text);
    ASSERT_TRUE(history);
    auto again = parse_history(render_history(*history));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lines, history->lines);
    EXPECT_TRUE(std::none_of(history->lines.begin(), history->lines.end(),
                             [](const std::string& line) { return line.ends_with('\r'); }));
  }
  // rfind from position 0 tests for a prefix, leaving the rest of the message open. The byte FF
  // cannot occur in UTF-8.
  EXPECT_EQ(parse_history("\xFF\n").error().rfind("not UTF-8: ", 0), 0u);
}

TEST(Hotbars, ThreeWayRowMerge) {
  // The names are row keys and the ints stand in for row contents, which is enough for a merge
  // that takes or leaves whole rows.
  const auto rows = [](std::initializer_list<std::pair<const char*, int>> items, std::optional<std::int32_t> d,
                       bool uncompressed) {
    HotbarsPayload p;
    for (auto [name, value] : items) p.rows[name] = nbt::Tag{std::int32_t{value}};
    p.data_version = d;
    p.uncompressed = uncompressed;
    return SyncPayload{p};
  };
  const auto merged = std::get<HotbarsPayload>(merge_payloads(rows({{"0", 1}, {"1", 1}}, 3700, true),
                                                              rows({{"0", 2}, {"1", 1}}, std::nullopt, false),
                                                              rows({{"0", 1}, {"1", 5}}, 3600, true),
                                                              release("1.21", 3953)));
  EXPECT_EQ(std::get<std::int32_t>(merged.rows.at("0").value), 2);  // changed here
  EXPECT_EQ(std::get<std::int32_t>(merged.rows.at("1").value), 5);  // unchanged here: shared wins
  // Neither 3700 nor 3600 survives: the result carries the DataVersion of the facts passed in.
  EXPECT_EQ(merged.data_version, 3953);
  // True as in the baseline and the shared data, although this instance's own file is compressed.
  EXPECT_TRUE(merged.uncompressed);
  // The written file keeps this instance's compression.
  const auto mine = payload_for_instance(rows({}, 3953, false), SyncPayload{merged}, release("1.21", 3953));
  EXPECT_FALSE(std::get<HotbarsPayload>(mine).uncompressed);
}

TEST(NbtEquality, TagsFloatsAndOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Unlike the == operator, a NaN equals a NaN here; otherwise unchanged data holding one would
  // look changed at each comparison.
  EXPECT_TRUE(nbt_equal(nbt::Tag{nan}, nbt::Tag{nan}));
  // The sign of zero counts for floats but not for doubles, as the next line shows.
  EXPECT_FALSE(nbt_equal(nbt::Tag{0.0f}, nbt::Tag{-0.0f}));
  EXPECT_TRUE(nbt_equal(nbt::Tag{0.0}, nbt::Tag{-0.0}));
  EXPECT_TRUE(nbt_equal(nbt::Tag{std::numeric_limits<double>::quiet_NaN()},
                        nbt::Tag{std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_FALSE(nbt_equal(nbt::Tag{std::numeric_limits<double>::quiet_NaN()}, nbt::Tag{0.0}));
  // Equal numbers of different tag types are different data.
  EXPECT_FALSE(nbt_equal(nbt::Tag{std::int32_t{1}}, nbt::Tag{std::int64_t{1}}));
  nbt::Compound ab, ba;
  ab.entries = {{"a", nbt::Tag{std::int8_t{1}}}, {"b", nbt::Tag{std::string("x")}}};
  ba.entries = {{"b", nbt::Tag{std::string("x")}}, {"a", nbt::Tag{std::int8_t{1}}}};
  EXPECT_TRUE(nbt_equal(nbt::Tag{ab}, nbt::Tag{ba}));
  // A name given twice: the last is the one the game keeps, and a compound equals itself.
  nbt::Compound twice;
  twice.entries = {{"b", nbt::Tag{std::string("old")}}, {"a", nbt::Tag{std::int8_t{1}}},
                   {"b", nbt::Tag{std::string("x")}}};
  // Reflexivity is worth a check here, because a lookup by name finds the later b while the walk
  // over the entries also meets the earlier one.
  EXPECT_TRUE(nbt_equal(nbt::Tag{twice}, nbt::Tag{twice}));
  EXPECT_TRUE(nbt_equal(nbt::Tag{twice}, nbt::Tag{ab}));
  EXPECT_FALSE(nbt_equal(nbt::Tag{ab}, nbt::Tag{nbt::Compound{{{"a", nbt::Tag{std::int8_t{1}}}}}}));
  nbt::List l1{8, {nbt::Tag{std::string("a")}, nbt::Tag{std::string("b")}}};
  nbt::List l2{8, {nbt::Tag{std::string("b")}, nbt::Tag{std::string("a")}}};
  // Order counts in a list, whereas the members of a compound above may come in any order.
  EXPECT_FALSE(nbt_equal(nbt::Tag{l1}, nbt::Tag{l2}));
}

// Builds the bytes by hand from loose members, so that records can be made which lack a member or
// hold one of the wrong type.
std::string record_bytes(std::vector<nbt::NamedTag> members) {
  nbt::Compound c;
  c.entries = std::move(members);
  return *nbt::write(nbt::NamedTag{"", nbt::Tag{std::move(c)}});
}

TEST(SyncRecords, ReadRefusalsAndRoundTrip) {
  const nbt::Tag data{nbt::List{}};
  struct Case {
    std::string bytes;
    std::string message;  // empty: reads
  };
  const Case cases[] = {
      {record_bytes({{"mc", nbt::Tag{std::string("1.21")}}, {"data", data}, {"note", nbt::Tag{std::string("x")}}}), ""},
      {record_bytes({{"mc", nbt::Tag{std::string("1.21")}}, {"stamp", nbt::Tag{std::int64_t{5}}}, {"data", data}}),
       "parse: the stamp is not an int"},
      {record_bytes({{"mc", nbt::Tag{std::string("1.21")}}}), "parse: no data"},
      {record_bytes({{"data", data}}), "parse: no Minecraft version"},
      {std::string("\x1F\x8B\x08\x00", 4), ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_sync_record(c.bytes);
    // The case that starts with 1F is a gzip header with nothing behind it. It has to fail
    // although its message is empty, and its error text is left unchecked.
    if (c.message.empty() && c.bytes[0] != '\x1F') {
      EXPECT_TRUE(parsed) << parsed.error();
    } else {
      ASSERT_FALSE(parsed);
      if (!c.message.empty()) EXPECT_EQ(parsed.error(), c.message);
    }
  }
  testing::TempDir tmp;
  // Removing records that do not exist must succeed, so a kind can be reset without looking first.
  ASSERT_TRUE(reset_kind_records(tmp.path(), Kind::Servers));  // nothing there: fine
  const SyncRecord record{"1.21", 3953, payload_to_record_data(SyncPayload{servers({"a"})})};
  ASSERT_TRUE(write_sync_record(tmp.path(), Kind::Servers, RecordWhich::Baseline, record));
  auto back = read_sync_record(tmp.path(), Kind::Servers, RecordWhich::Baseline);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->mc, "1.21");
  EXPECT_EQ((*back)->stamp, 3953);
  EXPECT_TRUE(nbt_equal((*back)->data, record.data));
  EXPECT_TRUE(fs::exists(tmp.path() / "quarnel" / "settings-sync" / "servers.baseline"));
  // The baseline written above is intact; pending is a file of its own, and only reading that one
  // must report damage.
  testing::write_file(sync_record_path(tmp.path(), Kind::Servers, RecordWhich::Pending), "junk");
  auto damaged = read_sync_record(tmp.path(), Kind::Servers, RecordWhich::Pending);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().get<v::SettingsSyncFile>()->reason, FileReason::Damaged);
}

TEST(SyncRecords, ListCapRefusesHugeCounts) {
  // A list header claiming 10,000,001 bytes-long items: refused before anything is read.
  std::string bytes("\x0A\x00\x00\x09\x00\x04" "data" "\x01", 11);
  // One more than the limit of 10,000,000 named in the expected message.
  const std::uint32_t n = 10'000'001;
  // NBT stores the count with the high byte first, hence the shifts 24, 16, 8 and 0.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((n >> shift) & 0xFF));
  // The items are really there, so the refusal comes from the limit and not from input that ends
  // too early.
  bytes.append(n, '\0');
  bytes.push_back('\0');
  // The servers.dat parser gets the same bytes, because the limit has to hold for both ways of
  // reading.
  for (const auto& failure : {parse_sync_record(bytes).error(), worlds::parse_servers_dat(bytes).error()})
    EXPECT_NE(failure.find("more than 10000000"), std::string::npos) << failure;
}

}  // namespace
}  // namespace quarnel::settings_sync

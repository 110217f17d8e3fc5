/*
 * Turns saved servers, command history, hotbars and options into one variant, SyncPayload, and
 * compares, joins, merges and encodes it. Payloads come from a game file, a shared copy or
 * recorded NBT; a join combines two sides without history, a merge weighs both against a baseline,
 * and payload_for_instance fits the result to one game before encode_for_game renders it. Options
 * differ from the rest: only their values are shared, and writing them needs the document of the
 * instance's own file. Payloads passed together must hold the same kind, since std::get throws on
 * a mismatch.
 */
#include "settings_sync/engine/payload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "settings_sync/engine/options.hpp"
#include "settings_sync/file_ops.hpp"
#include "util/utf8.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;
using worlds::SyncServerEntry;
using worlds::SyncServerList;

// Relies on the variant listing its alternatives in the order of Kind's values; reordering one
// without the other would give wrong kinds throughout.
Kind payload_kind(const SyncPayload& payload) { return static_cast<Kind>(payload.index()); }

// Decides what counts as a change in the merges below. The tag type is part of the value: a byte 1
// and an int 1 differ.
bool nbt_equal(const nbt::Tag& a, const nbt::Tag& b) {
  if (a.value.index() != b.value.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const auto& y = std::get<T>(b.value);
        if constexpr (std::is_same_v<T, float>) {
          // Compared by bits, so a NaN equals itself while 0.0 and -0.0 differ. The double branch
          // is looser: its two zeros are equal, and so are two NaNs with different bits.
          return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
        } else if constexpr (std::is_same_v<T, double>) {
          // A NaN read back is the same NaN, not a change.
          return x == y || (std::isnan(x) && std::isnan(y));
        } else if constexpr (std::is_same_v<T, nbt::List>) {
          if (x.items.size() != y.items.size()) return false;
          // The element type counts only when there are items, so empty lists are equal whatever
          // type they declare.
          if (!x.items.empty() && x.element_type != y.element_type) return false;
          for (std::size_t i = 0; i < x.items.size(); ++i)
            if (!nbt_equal(x.items[i], y.items[i])) return false;
          return true;
        } else if constexpr (std::is_same_v<T, nbt::Compound>) {
          // Of a name given twice the game keeps the last, so that one is compared.
          const auto kept = [](const nbt::Compound& c) {
            // Holds views of the names and pointers to the tags, so it must not outlive the
            // compound it was built from.
            std::unordered_map<std::string_view, const nbt::Tag*> out;
            out.reserve(c.entries.size());
            for (const auto& entry : c.entries) out.insert_or_assign(entry.name, &entry.tag);
            return out;
          };
          const auto xs = kept(x);
          const auto ys = kept(y);
          // Counts distinct names, so {a:1, a:2} can equal {a:2}. With equal counts, looking up
          // one side's names in the other is enough, and the order of entries plays no part.
          if (xs.size() != ys.size()) return false;
          for (const auto& [name, tag] : xs) {
            const auto other = ys.find(name);
            if (other == ys.end() || !nbt_equal(*tag, *other->second)) return false;
          }
          return true;
        } else {
          return x == y;
        }
      },
      a.value);
}

// ---- saved servers ----

std::vector<ServerKey> server_keys(const SyncServerList& list) {
  // Makes a key unique within its list by counting earlier entries with the same address text: x,
  // y, x become (x,0), (y,0), (x,1). The merges match entries of different lists by these keys, so
  // the second x here pairs with the second x there.
  std::vector<ServerKey> out;
  std::unordered_map<std::string, std::size_t> seen;
  seen.reserve(list.size());
  out.reserve(list.size());
  for (const auto& entry : list) {
    // Stays empty for an entry without a string ip; such entries are numbered among themselves
    // like any other address.
    std::string text;
    if (const auto ip = entry.find("ip"); ip != entry.end())
      if (const auto* s = std::get_if<std::string>(&ip->second.value)) text = worlds::server_address_key(*s);
    // Has to come before the move on the next line, which empties the text; the map keeps its own
    // copy.
    const std::size_t occurrence = seen[text]++;
    out.push_back({std::move(text), occurrence});
  }
  return out;
}

namespace {

// The size check makes the one-way lookup enough: a member only b has would show in the count.
bool entries_equal(const SyncServerEntry& a, const SyncServerEntry& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, tag] : a) {
    const auto it = b.find(name);
    if (it == b.end() || !nbt_equal(tag, it->second)) return false;
  }
  return true;
}

struct KeyHash {
  std::size_t operator()(const ServerKey& k) const {
    // Spreads entries that share an address over different hashes; for occurrence 0 the product is
    // 0 and the text's hash stands alone.
    return std::hash<std::string>{}(k.text) ^ (k.occurrence * 0x9E3779B97F4A7C15ull);
  }
};
using KeySet = std::unordered_set<ServerKey, KeyHash>;
using KeyIndex = std::unordered_map<ServerKey, std::size_t, KeyHash>;

KeyIndex index_of(const std::vector<ServerKey>& keys) {
  KeyIndex out;
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) out.emplace(keys[i], i);
  return out;
}

// Inserts the own entries the result lacks, each after the nearest earlier own entry the result
// holds, or at the end. Lists of a thousand servers are common, so membership is a hash lookup;
// only an insertion walks the result.
void insert_own(SyncServerList& result, std::vector<ServerKey>& result_keys, const SyncServerList& own,
                const std::vector<ServerKey>& own_keys, const auto& wanted) {
  // Has to mirror result_keys. Each insertion is added below, so an entry just inserted can be the
  // anchor of the next one.
  KeySet in_result(result_keys.begin(), result_keys.end());
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!wanted(i) || in_result.contains(own_keys[i])) continue;
    // Used when no earlier own entry is in the result, as for the first entry of the own list.
    std::size_t at = result.size();
    // Walks from i - 1 down to 0. With own A, B, C and result A, D, B goes after A and C after B,
    // which gives A, B, C, D.
    for (std::size_t j = i; j-- > 0;) {
      if (!in_result.contains(own_keys[j])) continue;
      const auto found = std::find(result_keys.begin(), result_keys.end(), own_keys[j]);
      at = static_cast<std::size_t>(found - result_keys.begin()) + 1;
      break;
    }
    // The entry and its key go in at the same position, since the callers use one index for both
    // lists.
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(at), own[i]);
    result_keys.insert(result_keys.begin() + static_cast<std::ptrdiff_t>(at), own_keys[i]);
    in_result.insert(own_keys[i]);
  }
}

}  // namespace

// Shared entries come first and win: an own entry with the same key is dropped whole. Shared A, B
// and own B, C give A, B, C.
SyncServerList join_server_lists(const SyncServerList& shared, const SyncServerList& own) {
  SyncServerList result = shared;
  auto result_keys = server_keys(shared);
  insert_own(result, result_keys, own, server_keys(own), [](std::size_t) { return true; });
  return result;
}

// Works in steps that depend on their order: take shared without what was deleted here, lay
// changed members over it, insert the entries new here, then apply the own order. Positions are
// indexed again after the insertions, because these shift them.
SyncServerList merge_server_lists(const SyncServerList& baseline, const SyncServerList& own,
                                  const SyncServerList& shared) {
  const auto base_keys = server_keys(baseline);
  const auto own_keys = server_keys(own);
  const KeyIndex base_index = index_of(base_keys);
  const KeySet own_set(own_keys.begin(), own_keys.end());
  SyncServerList result;
  std::vector<ServerKey> result_keys;
  {
    auto shared_keys = server_keys(shared);
    result.reserve(shared.size());
    result_keys.reserve(shared.size());
    for (std::size_t i = 0; i < shared.size(); ++i) {
      // Deleted here.
      if (base_index.contains(shared_keys[i]) && !own_set.contains(shared_keys[i])) continue;
      result.push_back(shared[i]);
      result_keys.push_back(std::move(shared_keys[i]));
    }
  }
  {
    // Changed here: the members that differ from the baseline entry.
    const KeyIndex result_index = index_of(result_keys);
    for (std::size_t i = 0; i < own.size(); ++i) {
      const auto b = base_index.find(own_keys[i]);
      const auto r = result_index.find(own_keys[i]);
      // A change needs a baseline entry to compare with and a remaining shared entry to receive
      // it.
      if (b == base_index.end() || r == result_index.end()) continue;
      const auto& before = baseline[b->second];
      auto& target = result[r->second];
      for (const auto& [name, tag] : own[i]) {
        const auto old = before.find(name);
        // Works per member, so a name changed here and another member changed in shared both
        // survive. If both sides changed the same member, the own value wins; a member merely
        // missing here is not removed.
        if (old == before.end() || !nbt_equal(old->second, tag)) target.insert_or_assign(name, tag);
      }
    }
  }
  // Own entries the baseline knows but the result lacks are gone from shared; that deletion stands
  // even if the entry was changed here.
  insert_own(result, result_keys, own, own_keys, [&](std::size_t i) { return !base_index.contains(own_keys[i]); });
  // The own list's order over the positions its entries hold; shared-only entries stay put.
  const KeyIndex result_index = index_of(result_keys);
  // Example: for result B, S, A with S only in shared and own order A, B, the positions are 0 and
  // 2, and the outcome is A, S, B.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < result.size(); ++i)
    if (own_set.contains(result_keys[i])) positions.push_back(i);
  std::vector<SyncServerEntry> ordered;
  ordered.reserve(positions.size());
  // Keys are unique, so each entry moved out here lands back in one of the positions.
  for (const auto& key : own_keys)
    if (const auto r = result_index.find(key); r != result_index.end()) ordered.push_back(std::move(result[r->second]));
  // Both vectors hold one element for each key found in the own list and the result, so they are
  // equally long.
  for (std::size_t k = 0; k < positions.size() && k < ordered.size(); ++k)
    result[positions[k]] = std::move(ordered[k]);
  return result;
}

SyncServerList visible_servers(SyncServerList list, const GameVersionFacts& facts) {
  // Only a version that compares as Below 1.19.0 has entries removed; any other outcome of the
  // comparison keeps the full list.
  if (compare_release_version(facts.version, 1, 19, 0) != ReleaseOrder::Below) return list;
  std::erase_if(list, [](const SyncServerEntry& entry) {
    const auto hidden = entry.find("hidden");
    // Only a byte of exactly 1 hides an entry; a missing member, another type or another value
    // leaves it visible.
    const auto* flag = hidden == entry.end() ? nullptr : std::get_if<std::int8_t>(&hidden->second.value);
    return flag && *flag == 1;
  });
  return list;
}

namespace {

nbt::Tag servers_tag(const SyncServerList& list) {
  nbt::List items;
  // In NBT 10 is the type id of a compound, and 0, the end tag, is the usual element type of an
  // empty list.
  items.element_type = list.empty() ? 0 : 10;
  for (const auto& entry : list) {
    nbt::Compound c;
    for (const auto& [name, tag] : entry) c.entries.push_back({name, tag});
    items.items.push_back(nbt::Tag{std::move(c)});
  }
  return nbt::Tag{std::move(items)};
}

}  // namespace

tl::expected<std::string, std::string> servers_dat_bytes(const SyncServerList& list) {
  nbt::Compound root;
  root.entries.push_back({"servers", servers_tag(list)});
  return nbt::write(nbt::NamedTag{"", nbt::Tag{std::move(root)}});
}

// ---- command history ----

tl::expected<HistoryPayload, std::string> parse_history(std::string_view bytes) {
  // Invalid text fails the whole history, so a damaged file is reported instead of merged.
  if (!util::valid_utf8(bytes)) return tl::unexpected(std::string("not UTF-8: an invalid byte sequence"));
  HistoryPayload out;
  // One CRLF anywhere marks the whole history, and render_history then ends each line with CRLF.
  out.crlf = bytes.find("\r\n") != std::string_view::npos;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    // Without a further LF the rest of the text is the last line: "a\nb" gives a and b, while
    // "a\n" gives only a, since start then reaches the end.
    std::string_view line = bytes.substr(start, end == bytes.npos ? bytes.npos : end - start);
    // The game reads a CR as a line end too: no line it keeps ends in one, the last included,
    // so a history written back reads as the same lines.
    while (line.ends_with('\r')) line.remove_suffix(1);
    out.lines.emplace_back(line);
    if (end == bytes.npos) break;
    start = end + 1;
  }
  return out;
}

// Keeps three outcomes apart: an error for a file that cannot be read or parsed, an empty optional
// for no file, and a history, which may itself have no lines.
Result<std::optional<HistoryPayload>> read_history_file(const fs::path& path) {
  auto bytes = read_file_if_exists(SyncFile::Game, Kind::History, path);
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (!*bytes) return std::optional<HistoryPayload>();
  auto history = parse_history(**bytes);
  if (!history) return error::fail(sync_parse_error(SyncFile::Game, Kind::History, path, history.error()));
  return std::optional<HistoryPayload>(std::move(*history));
}

// Ends the last line too, so a history read without a final line end gains one.
std::string render_history(const HistoryPayload& history) {
  std::string out;
  for (const auto& line : history.lines) {
    out += line;
    out += history.crlf ? "\r\n" : "\n";
  }
  return out;
}

// Appends to the shared lines what the own history gained since the baseline. Old lines may have
// dropped off its front, so the new part is found by overlap: baseline 1, 2, 3 and own 2, 3, 4
// overlap in 2, 3, which leaves 4. Shared 1, 2, 3, 5 then becomes 1, 2, 3, 5, 4.
std::vector<std::string> merge_history(std::span<const std::string> b, std::span<const std::string> o,
                                       std::span<const std::string> s) {
  std::size_t m = 0;
  // Tries the longest overlap first; a shorter chance match would take old lines for new ones.
  // With an empty baseline the loop does not run, and all own lines count as new, which
  // join_payloads relies on.
  for (std::size_t k = std::min(b.size(), o.size()); k >= 1; --k)
    if (std::equal(b.end() - static_cast<std::ptrdiff_t>(k), b.end(), o.begin())) {
      m = k;
      break;
    }
  const auto n = o.subspan(m);
  std::vector<std::string> result(s.begin(), s.end());
  if (n.empty()) return result;
  // Shared already ends in these lines, so appending them would repeat them when the same merge
  // runs again.
  if (s.size() >= n.size() && std::equal(n.begin(), n.end(), s.end() - static_cast<std::ptrdiff_t>(n.size())))
    return result;
  // Drops a line equal to the one just before it, also where the shared lines meet the own ones.
  for (const auto& line : n)
    if (result.empty() || result.back() != line) result.push_back(line);
  constexpr std::size_t kKeep = 50;
  // Cuts at the front, so the latest 50 lines stay. The early returns above do not come here and
  // leave the shared lines at their length.
  if (result.size() > kKeep) result.erase(result.begin(), result.end() - kKeep);
  return result;
}

// ---- hotbars ----

tl::expected<HotbarsPayload, std::string> hotbars_from_root(nbt::NamedTag root, bool uncompressed) {
  auto* c = std::get_if<nbt::Compound>(&root.tag.value);
  if (!c) return tl::unexpected(std::string("the root is not a compound"));
  HotbarsPayload out;
  out.uncompressed = uncompressed;
  // Takes DataVersion out of the rows so that comparing and merging rows never touches it. Every
  // other member counts as a row, whatever its name or type.
  for (auto& entry : c->entries) {
    if (entry.name == "DataVersion") {
      const auto* d = std::get_if<std::int32_t>(&entry.tag.value);
      // A stamp of the wrong type fails the file, while a missing one just leaves data_version
      // unset.
      if (!d) return tl::unexpected(std::string("DataVersion is not an int"));
      out.data_version = *d;
      continue;
    }
    // For a repeated name the last one stays, the same rule nbt_equal follows.
    out.rows.insert_or_assign(std::move(entry.name), std::move(entry.tag));
  }
  return out;
}

namespace {

// Puts back the DataVersion that hotbars_from_root took out, after the rows, and leaves it out if
// it was never set.
Result<std::string> hotbars_bytes(const HotbarsPayload& hotbars) {
  nbt::Compound root;
  for (const auto& [name, tag] : hotbars.rows) root.entries.push_back({name, tag});
  if (hotbars.data_version) root.entries.push_back({"DataVersion", nbt::Tag{*hotbars.data_version}});
  return worlds::serialize_level_dat(nbt::NamedTag{"", nbt::Tag{std::move(root)}}, hotbars.uncompressed);
}

nbt::Tag rows_tag(const std::map<std::string, nbt::Tag>& rows) {
  nbt::Compound c;
  for (const auto& [name, tag] : rows) c.entries.push_back({name, tag});
  return nbt::Tag{std::move(c)};
}

bool rows_equal(const std::map<std::string, nbt::Tag>& a, const std::map<std::string, nbt::Tag>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, tag] : a) {
    const auto it = b.find(name);
    if (it == b.end() || !nbt_equal(tag, it->second)) return false;
  }
  return true;
}

}  // namespace

// ---- the per-kind operations ----

Result<OwnFileState> capture_own_file(Kind kind, const fs::path& game_file, const GameVersionFacts& facts) {
  // Returned as it is when the file does not exist, so its default state has to stand for that.
  OwnFileState out;
  // Moves the state out: a copy would duplicate a list of a thousand servers.
  const auto present = [&](SyncPayload payload) {
    // Leaves out moved-from, so each call's result has to be returned at once.
    out.state = OwnFileState::State::Present;
    out.payload = std::move(payload);
    return std::move(out);
  };
  switch (kind) {
    case Kind::Servers: {
      auto list = worlds::read_servers_dat(game_file);
      if (!list) return error::fail(std::move(list.error()));
      if (!*list) return out;
      return present(std::move(**list));
    }
    case Kind::History: {
      auto history = read_history_file(game_file);
      if (!history) return error::fail(std::move(history.error()));
      if (!*history) return out;
      return present(std::move(**history));
    }
    case Kind::Hotbars: {
      auto bytes = read_file_if_exists(SyncFile::Game, Kind::Hotbars, game_file);
      if (!bytes) return error::fail(std::move(bytes.error()));
      if (!*bytes) return out;
      auto level = worlds::parse_level_dat(**bytes, true);
      if (!level) return error::fail(sync_decode_error(SyncFile::Game, Kind::Hotbars, game_file, level.error()));
      auto hotbars = hotbars_from_root(std::move(level->root), level->uncompressed);
      if (!hotbars) return error::fail(sync_parse_error(SyncFile::Game, Kind::Hotbars, game_file, hotbars.error()));
      return present(std::move(*hotbars));
    }
    case Kind::Options: {
      const auto gate = sync_version_gate(facts);
      // Without a data version there is no catalog to read the options with, so this is an error
      // and not an empty payload.
      if (!gate.data_version)
        return error::fail(error::io_failure("options.txt", "no options catalog for this Minecraft version"));
      auto read = read_options_document(SyncFile::Game, Kind::Options, game_file, *gate.data_version);
      if (!read) return error::fail(std::move(read.error()));
      // A file whose version line does not fit the game gives no payload, only the reason and that
      // line's version, so its values are not mistaken for current ones.
      if (auto* waiting = std::get_if<OptionsWaiting>(&*read)) {
        out.state = OwnFileState::State::Waiting;
        out.why = waiting->why;
        out.version_line = waiting->version_line;
        return out;
      }
      auto& doc = std::get<OptionsDocument>(*read);
      OptionsPayload payload;
      // Has to be copied before the document is moved away on the next line.
      payload.values = doc.values;
      payload.document = std::move(doc);
      return present(std::move(payload));
    }
  }
  return out;
}

// Reads what encode_for_shared writes: servers, history and hotbars in the game's own format,
// options as JSON values without a document. Errors are plain text with no path, since only bytes
// are known here.
tl::expected<SyncPayload, std::string> parse_sync_payload(Kind kind, std::string_view bytes) {
  switch (kind) {
    case Kind::Servers: {
      auto list = worlds::parse_servers_dat(bytes);
      if (!list) return tl::unexpected(list.error());
      return SyncPayload{std::move(*list)};
    }
    case Kind::History: {
      auto history = parse_history(bytes);
      if (!history) return tl::unexpected(history.error());
      return SyncPayload{std::move(*history)};
    }
    case Kind::Hotbars: {
      auto level = worlds::parse_level_dat(bytes, true);
      if (!level) return tl::unexpected(error::error_display(level.error()));
      auto hotbars = hotbars_from_root(std::move(level->root), level->uncompressed);
      if (!hotbars) return tl::unexpected(hotbars.error());
      return SyncPayload{std::move(*hotbars)};
    }
    case Kind::Options: {
      auto values = read_shared_options(bytes);
      if (!values) return tl::unexpected(values.error());
      return SyncPayload{OptionsPayload{std::nullopt, std::move(*values)}};
    }
  }
  return tl::unexpected(std::string("unknown kind"));
}

// Reverses payload_to_record_data. A record holds less than a file, so the hotbars' version comes
// in as stamp, and line ends and compression get fixed values that payloads_equal ignores.
tl::expected<SyncPayload, std::string> sync_section_from_nbt(Kind kind, const nbt::Tag& data,
                                                            std::optional<std::int32_t> stamp) {
  switch (kind) {
    case Kind::Servers: {
      auto list = worlds::server_list_from_nbt(data);
      if (!list) return tl::unexpected(list.error());
      return SyncPayload{std::move(*list)};
    }
    case Kind::History: {
      const auto* list = std::get_if<nbt::List>(&data.value);
      if (!list) return tl::unexpected(std::string("the history is not a list"));
      HistoryPayload out;
      out.crlf = true;
      for (const auto& item : list->items) {
        const auto* line = std::get_if<std::string>(&item.value);
        if (!line) return tl::unexpected(std::string("a history line is not a string"));
        out.lines.push_back(*line);
      }
      return SyncPayload{std::move(out)};
    }
    case Kind::Hotbars: {
      const auto* c = std::get_if<nbt::Compound>(&data.value);
      if (!c) return tl::unexpected(std::string("the hotbars are not a compound"));
      HotbarsPayload out;
      for (const auto& entry : c->entries) out.rows.insert_or_assign(entry.name, entry.tag);
      out.data_version = stamp;
      out.uncompressed = true;
      return SyncPayload{std::move(out)};
    }
    case Kind::Options: {
      auto values = values_from_nbt(data);
      if (!values) return tl::unexpected(values.error());
      return SyncPayload{OptionsPayload{std::nullopt, std::move(*values)}};
    }
  }
  return tl::unexpected(std::string("unknown kind"));
}

// Keeps only the content to compare with later: line ends, compression, the hotbars' data version
// and the options document are left out. The version is available from payload_stamp.
nbt::Tag payload_to_record_data(const SyncPayload& payload) {
  switch (payload_kind(payload)) {
    case Kind::Servers:
      return servers_tag(std::get<SyncServerList>(payload));
    case Kind::History: {
      nbt::List list;
      const auto& history = std::get<HistoryPayload>(payload);
      // 8 is the NBT type id of a string; an empty list gets 0, as in servers_tag.
      list.element_type = history.lines.empty() ? 0 : 8;
      for (const auto& line : history.lines) list.items.push_back(nbt::Tag{line});
      return nbt::Tag{std::move(list)};
    }
    case Kind::Hotbars:
      return rows_tag(std::get<HotbarsPayload>(payload).rows);
    case Kind::Options:
      return values_to_nbt(std::get<OptionsPayload>(payload).values);
  }
  return {};
}

bool record_data_matches(const nbt::Tag& data, const SyncPayload& payload) {
  const auto* servers = std::get_if<SyncServerList>(&payload);
  if (!servers) return nbt_equal(data, payload_to_record_data(payload));
  // The same test as against the record data built from the list, without copying a large list
  // into a tree first.
  const auto* list = std::get_if<nbt::List>(&data.value);
  if (!list || list->items.size() != servers->size()) return false;
  // Servers_tag would give a non-empty list type 10, so another type is a mismatch, while an empty
  // list matches whatever its type.
  if (!list->items.empty() && list->element_type != 10) return false;
  for (std::size_t i = 0; i < servers->size(); ++i) {
    const auto* c = std::get_if<nbt::Compound>(&list->items[i].value);
    const SyncServerEntry& entry = (*servers)[i];
    if (!c || c->entries.size() != entry.size()) return false;
    for (const auto& member : c->entries) {
      const auto it = entry.find(member.name);
      if (it == entry.end() || !nbt_equal(member.tag, it->second)) return false;
    }
  }
  return true;
}

// Only hotbars and options that carry a document are tied to a data version; options as bare
// values have no stamp.
std::optional<std::int32_t> payload_stamp(const SyncPayload& payload) {
  if (const auto* h = std::get_if<HotbarsPayload>(&payload)) return h->data_version;
  if (const auto* o = std::get_if<OptionsPayload>(&payload); o && o->document) return o->document->version;
  return std::nullopt;
}

bool payloads_equal(const SyncPayload& a, const SyncPayload& b) {
  // The same rows or values under another data version count as different, while line ends and
  // compression are not compared at all.
  if (a.index() != b.index() || payload_stamp(a) != payload_stamp(b)) return false;
  if (const auto* x = std::get_if<HotbarsPayload>(&a)) return rows_equal(x->rows, std::get<HotbarsPayload>(b).rows);
  if (const auto* x = std::get_if<SyncServerList>(&a)) {
    const auto& y = std::get<SyncServerList>(b);
    if (x->size() != y.size()) return false;
    // Compares by position, so the same servers in another order are a change.
    for (std::size_t i = 0; i < x->size(); ++i)
      if (!entries_equal((*x)[i], y[i])) return false;
    return true;
  }
  if (const auto* x = std::get_if<HistoryPayload>(&a)) return x->lines == std::get<HistoryPayload>(b).lines;
  // Only options get this far. Their values are compared in record form; of the document, only its
  // version counted, through the stamp above.
  return nbt_equal(payload_to_record_data(a), payload_to_record_data(b));
}

bool payload_empty(const SyncPayload& payload) {
  switch (payload_kind(payload)) {
    case Kind::Servers: return std::get<SyncServerList>(payload).empty();
    case Kind::History: return std::get<HistoryPayload>(payload).lines.empty();
    // A data version alone does not make hotbars non-empty.
    case Kind::Hotbars: return std::get<HotbarsPayload>(payload).rows.empty();
    case Kind::Options: return std::get<OptionsPayload>(payload).values.empty();
  }
  return true;
}

Result<std::string> encode_for_game(const SyncPayload& payload) {
  switch (payload_kind(payload)) {
    case Kind::Servers: {
      auto bytes = servers_dat_bytes(std::get<SyncServerList>(payload));
      if (!bytes) return error::fail(error::io_failure("servers.dat", "serialize: " + bytes.error()));
      return *bytes;
    }
    case Kind::History:
      return render_history(std::get<HistoryPayload>(payload));
    case Kind::Hotbars:
      return hotbars_bytes(std::get<HotbarsPayload>(payload));
    case Kind::Options: {
      const auto& options = std::get<OptionsPayload>(payload);
      // Options are written by editing the lines of the instance's own file, so bare values, such
      // as a fresh merge result, must go through payload_for_instance with that file's payload
      // first.
      if (!options.document) return error::fail(error::io_failure("options.txt", "no file of this game's to edit"));
      return options.document->lines.render();
    }
  }
  return std::string();
}

Result<std::string> encode_for_shared(const SyncPayload& payload) {
  if (const auto* options = std::get_if<OptionsPayload>(&payload)) {
    auto text = write_shared_options(options->values);
    // An empty text is how a failed serialization shows here, so it must not be passed on as a
    // shared copy.
    if (text.empty()) return error::fail(error::io_failure("options.json", "serialize: not valid UTF-8"));
    return text;
  }
  return encode_for_game(payload);
}

SyncPayload empty_payload(Kind kind) {
  switch (kind) {
    case Kind::Servers: return SyncServerList{};
    case Kind::History: return HistoryPayload{{}, true};
    case Kind::Hotbars: return HotbarsPayload{};
    case Kind::Options: return OptionsPayload{};
  }
  return SyncServerList{};
}

namespace {

// Values alone: what the shared copy and the merges hold of options.
SyncPayload values_alone(SyncPayload payload) {
  // The document belongs to one instance's file; left in, its lines and version would travel along
  // with the shared values.
  if (auto* options = std::get_if<OptionsPayload>(&payload)) options->document.reset();
  return payload;
}

}  // namespace

// Combines two sides without a baseline, so an entry only one side has counts as an addition and
// not as a deletion by the other. A side that is absent leaves the other's content, and with
// neither the result is empty.
SyncPayload join_payloads(Kind kind, Join join, const std::optional<SyncPayload>& own,
                          const std::optional<SyncPayload>& shared) {
  if (!own && !shared) return empty_payload(kind);
  if (!own) return values_alone(*shared);
  if (!shared) return values_alone(*own);
  switch (kind) {
    case Kind::Servers:
      return join_server_lists(std::get<SyncServerList>(*shared), std::get<SyncServerList>(*own));
    case Kind::History: {
      const auto& s = std::get<HistoryPayload>(*shared);
      // The empty baseline makes all own lines new, so they follow the shared ones unless shared
      // already ends in them. The line ends are shared's.
      return HistoryPayload{merge_history({}, std::get<HistoryPayload>(*own).lines, s.lines), s.crlf};
    }
    case Kind::Hotbars:
      // Hotbars are not mixed row by row here: one side's set is taken whole, the own one only for
      // MakeShared.
      return join == Join::MakeShared ? *own : *shared;
    case Kind::Options:
      return OptionsPayload{std::nullopt,
                            join_option_values(std::get<OptionsPayload>(*shared).values,
                                               std::get<OptionsPayload>(*own).values, join == Join::MakeShared)};
  }
  return *shared;
}

// Three-way counterpart of join_payloads: the baseline tells a change made here from one that only
// shared has. All three payloads must hold the same kind.
SyncPayload merge_payloads(const SyncPayload& baseline, const SyncPayload& own, const SyncPayload& shared,
                           const GameVersionFacts& facts) {
  switch (payload_kind(shared)) {
    case Kind::Servers:
      return merge_server_lists(std::get<SyncServerList>(baseline), std::get<SyncServerList>(own),
                                std::get<SyncServerList>(shared));
    case Kind::History: {
      const auto& s = std::get<HistoryPayload>(shared);
      return HistoryPayload{merge_history(std::get<HistoryPayload>(baseline).lines,
                                          std::get<HistoryPayload>(own).lines, s.lines),
                            s.crlf};
    }
    case Kind::Hotbars: {
      const auto& b = std::get<HotbarsPayload>(baseline);
      const auto& o = std::get<HotbarsPayload>(own);
      const auto& s = std::get<HotbarsPayload>(shared);
      // Starts from shared and lays over it the rows that changed here, so a row changed on both
      // sides ends up as the own one. A row missing here stays.
      HotbarsPayload out = s;
      for (const auto& [name, row] : o.rows) {
        const auto before = b.rows.find(name);
        if (before != b.rows.end() && nbt_equal(before->second, row)) continue;
        out.rows.insert_or_assign(name, row);
      }
      // The own file's stamp comes first, then the data version of a release, and 0 if neither is
      // known.
      const std::int32_t u = o.data_version ? *o.data_version
                             : facts.state == FactsState::Release ? facts.data_version
                                                                  : 0;
      // Takes the higher stamp: shared 3465 with own 3700 gives 3700. Without a shared stamp it is
      // the own value, so a merged payload always has one, possibly 0.
      out.data_version = s.data_version && *s.data_version >= u ? *s.data_version : u;
      out.uncompressed = s.uncompressed;
      return out;
    }
    case Kind::Options:
      return OptionsPayload{std::nullopt,
                            merge_option_values(std::get<OptionsPayload>(baseline).values,
                                                std::get<OptionsPayload>(own).values,
                                                std::get<OptionsPayload>(shared).values)};
  }
  return shared;
}

// Fits content to one instance: servers that should not show are removed, and line ends,
// compression and options lines follow the instance's own file, so writing does not change its
// form.
SyncPayload payload_for_instance(const std::optional<SyncPayload>& own, SyncPayload fresh,
                                 const GameVersionFacts& facts) {
  switch (payload_kind(fresh)) {
    case Kind::Servers:
      return visible_servers(std::move(std::get<SyncServerList>(fresh)), facts);
    case Kind::History: {
      HistoryPayload out = std::move(std::get<HistoryPayload>(fresh));
      if (own) out.crlf = std::get<HistoryPayload>(*own).crlf;
      return out;
    }
    case Kind::Hotbars: {
      HotbarsPayload out = std::move(std::get<HotbarsPayload>(fresh));
      if (own) out.uncompressed = std::get<HotbarsPayload>(*own).uncompressed;
      return out;
    }
    case Kind::Options: {
      // Refers into fresh, which therefore must not be moved from in this branch.
      const auto& values = std::get<OptionsPayload>(fresh).values;
      if (own && std::get<OptionsPayload>(*own).document) {
        // Only these two loaders get bindings written with a modifier; for others such a binding
        // has no form to write.
        const bool modifiers = facts.loader == LoaderKind::Forge || facts.loader == LoaderKind::NeoForge;
        auto doc = update_document_values(*std::get<OptionsPayload>(*own).document, values, modifiers);
        OptionsPayload out;
        // Taken from the updated document and not from the incoming values, so the payload tells
        // what the file will hold: an option without a line in it is not added.
        out.values = doc.values;
        out.document = std::move(doc);
        return out;
      }
      // Without an own document only the values can be handed on, and encode_for_game refuses them
      // in this form.
      return OptionsPayload{std::nullopt, values};
    }
  }
  return fresh;
}

}  // namespace quarnel::settings_sync

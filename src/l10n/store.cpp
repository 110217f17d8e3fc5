/*
 * Keeps translation overrides as JSON files, one for each language and namespace, and compares
 * them with the game's texts. Reading goes through store_path and parse: load turns a failure into
 * an empty store, while save uses the same parse to decide whether the file it is about to replace
 * must be kept aside. The overridden_* functions walk the folders and trust the names inside the
 * files, not the encoded file names. key_state and namespace_key_rows touch no files and work on a
 * loaded store. The one shared state is an atomic counter for temporary names.
 */
#include "l10n/store.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include <fmt/format.h>

#include "mods/installed/installed_registry.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/replace_file_via.hpp"

namespace quarnel::l10n {

namespace fs = std::filesystem;
namespace v = error::variants;
using util::Json;

bool is_traversal_unsafe(std::string_view segment) {
  // Matches the whole segment, so "a..b" passes. An empty segment passes as well.
  if (segment == "." || segment == "..") return true;
  return std::any_of(segment.begin(), segment.end(), [](char c) {
    // char may be signed, and then the bytes of non-ASCII letters would be negative and count as
    // below 0x20.
    const auto b = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || b < 0x20 || b == 0x7F;
  });
}

Result<void> validate_override_identifiers(std::string_view namespace_, std::string_view lang) {
  if (is_traversal_unsafe(namespace_)) return error::fail(v::L10nNamespaceInvalid{.namespace_ = std::string(namespace_)});
  if (is_traversal_unsafe(lang)) return error::fail(v::L10nLangInvalid{.lang = std::string(lang)});
  return {};
}

std::string normalize_lang_code(std::string_view code) {
  std::string out;
  for (char c : code) out += c == '-' ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Tested after the loop, so "pt-BR" has become "pt_br" and is returned without doubling.
  if (out.find('_') != std::string::npos) return out;
  // Needed before the doubling below, which would make "en_en" and "_".
  if (out.empty() || out == "en") return "en_us";
  if (out == "ru") return "ru_ru";
  return out + "_" + out;
}

namespace {

// Known members of one object, each at most once.
bool no_repeated(const util::RecordDocument& doc, const Json& object, std::initializer_list<std::string_view> known) {
  // Repeats of members outside `known` are let through, as those members are not read anyway.
  for (const auto& r : doc.repeated_keys(object))
    if (std::find(known.begin(), known.end(), r.key) != known.end()) return false;
  return true;
}

// Takes the object form, or an array of exactly four in the order value, English source, origin,
// time. Unknown members of an object are ignored.
std::optional<Entry> parse_entry(const util::RecordDocument& doc, const Json& node) {
  Entry e;
  const Json* value = nullptr;
  const Json* source = nullptr;
  const Json* origin = nullptr;
  const Json* updated = nullptr;
  if (node.is_object()) {
    if (!no_repeated(doc, node, {"value", "sourceEn", "origin", "updatedAt"})) return std::nullopt;
    auto pick = [&](const char* k) -> const Json* {
      auto it = node.find(k);
      return it == node.end() ? nullptr : &*it;
    };
    value = pick("value");
    source = pick("sourceEn");
    origin = pick("origin");
    updated = pick("updatedAt");
  } else if (node.is_array() && node.size() == 4) {
    value = &node[0];
    source = &node[1];
    origin = &node[2];
    updated = &node[3];
  } else {
    return std::nullopt;
  }
  // Origin is not tested here: an object may lack it and then stays Manual. An origin that is
  // present must be one of the two words, so even null is refused.
  if (!value || !value->is_string() || !source || !source->is_string() || !updated || !updated->is_number())
    return std::nullopt;
  e.value = value->get<std::string>();
  e.source_en = source->get<std::string>();
  e.updated_at = updated->get<double>();
  if (origin) {
    if (*origin == "manual") e.origin = Origin::Manual;
    else if (*origin == "machine") e.origin = Origin::Machine;
    else return std::nullopt;
  }
  return e;
}

// Takes a null pointer as a missing member. Refuses 1.0 and -1, which are not unsigned integers in
// the JSON, and 4294967296, which would wrap to 0 in the cast.
std::optional<std::uint32_t> u32(const Json* node) {
  if (!node || !node->is_number_unsigned()) return std::nullopt;
  const auto n = node->get<std::uint64_t>();
  if (n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// Atomic because saves may run on several threads. Together with the process id in the name it
// keeps two writers from sharing one temporary file.
std::atomic<std::uint64_t> save_counter{0};

enum class Existing { Absent, Store, Unreadable, Damaged };

}  // namespace

namespace store {

// "%" is itself encoded, so two different names cannot end up in the same file. Upper case is
// encoded too: "Ab" becomes "%41b".
std::string encode_segment(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_') out += c;
    else out += fmt::format("%{:02X}", b);
  }
  return out;
}

fs::path store_path(const fs::path& base, std::string_view lang, std::string_view namespace_) {
  return base / encode_segment(lang) / (encode_segment(namespace_) + ".json");
}

std::optional<NamespaceStore> parse(std::string_view text) {
  // Keeps the last of repeated keys, so a key written twice under "entries" takes its later text.
  // Repeats among the store's own members still refuse the file, below.
  auto doc = util::parse_record_text(text, util::RepeatedKeys::KeepLast);
  if (!doc) return std::nullopt;
  const Json& root = doc->root();
  const Json* version = nullptr;
  const Json* ns = nullptr;
  const Json* lang = nullptr;
  const Json* entries = nullptr;
  if (root.is_object()) {
    if (!no_repeated(*doc, root, {"version", "namespace", "lang", "entries"})) return std::nullopt;
    auto pick = [&](const char* k) -> const Json* {
      auto it = root.find(k);
      return it == root.end() ? nullptr : &*it;
    };
    version = pick("version");
    ns = pick("namespace");
    lang = pick("lang");
    entries = pick("entries");
  } else if (root.is_array() && (root.size() == 3 || root.size() == 4)) {
    version = &root[0];
    ns = &root[1];
    lang = &root[2];
    if (root.size() == 4) entries = &root[3];
  } else {
    return std::nullopt;
  }
  NamespaceStore out;
  const auto ver = u32(version);
  // The version may be any 32-bit number. It is kept and written back by serialize.
  if (!ver || !ns || !ns->is_string() || !lang || !lang->is_string()) return std::nullopt;
  out.version = *ver;
  out.namespace_ = ns->get<std::string>();
  out.lang = lang->get<std::string>();
  // Missing entries mean an empty store, but entries given as null are refused, since null is not
  // an object.
  if (entries) {
    if (!entries->is_object()) return std::nullopt;
    for (auto it = entries->begin(); it != entries->end(); ++it) {
      auto e = parse_entry(*doc, it.value());
      // One bad entry refuses the whole file, so that save keeps the file aside instead of
      // silently writing it back without that entry.
      if (!e) return std::nullopt;
      out.entries[it.key()] = std::move(*e);
    }
  }
  return out;
}

// Writes the object form that parse reads. The members keep the order they are set in and the keys
// come sorted from the map, so equal stores give equal text.
std::string serialize(const NamespaceStore& store) {
  util::OrderedJson entries = util::OrderedJson::object();
  for (const auto& [key, e] : store.entries) {
    util::OrderedJson row = util::OrderedJson::object();
    row["value"] = e.value;
    row["sourceEn"] = e.source_en;
    row["origin"] = e.origin == Origin::Machine ? "machine" : "manual";
    row["updatedAt"] = e.updated_at;
    entries[key] = std::move(row);
  }
  util::OrderedJson root = util::OrderedJson::object();
  root["version"] = store.version;
  root["namespace"] = store.namespace_;
  root["lang"] = store.lang;
  root["entries"] = std::move(entries);
  // Texts come from language files and the user; a byte that is not UTF-8 is written replaced.
  if (auto text = util::record_text(root)) return *text;
  return util::dump_compact(root);
}

NamespaceStore load(const fs::path& l10n_dir, std::string_view lang, std::string_view namespace_) {
  std::string text;
  // read_file_bytes returns an error code, so "!" means that it succeeded. A failed read and a
  // failed parse both fall through to the empty store.
  if (!util::read_file_bytes(store_path(l10n_dir, lang, namespace_), text))
    if (auto parsed = parse(text)) return std::move(*parsed);
  NamespaceStore empty;
  // The new store carries the names asked for, as save builds its path from them.
  empty.namespace_ = std::string(namespace_);
  empty.lang = std::string(lang);
  return empty;
}

// The path comes from the store's own lang and namespace_. The old file is looked at before
// anything is written, and each early return leaves it unreplaced.
std::error_code save(const fs::path& l10n_dir, const NamespaceStore& store) {
  const fs::path file = store_path(l10n_dir, store.lang, store.namespace_);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec;
  std::string old;
  if (const auto read = util::read_file_bytes(file, old)) {
    // No file yet is the normal first save. After any other read error the content is unknown, so
    // it is not replaced.
    if (read != std::errc::no_such_file_or_directory) return read;
  } else if (!parse(old)) {
    if (!mods::keep_damaged_aside(file, "not a translation store", "[l10n]"))
      return std::make_error_code(std::errc::io_error);  // could not be kept aside: not written over
  }
  // In the target's own folder, hence on the same file system. A name like "alpha.tmp.41.0" has
  // the extension ".0", so collect passes over one left behind.
  const fs::path temp =
      file.parent_path() / fmt::format("{}.tmp.{}.{}", file.stem().string(), ::getpid(), save_counter++);
  return util::replace_file_via(file, temp, serialize(store));
}

namespace {

// The stores directly in `folder` that hold entries.
void collect(const fs::path& folder, const std::function<void(NamespaceStore&&)>& take) {
  std::error_code ec;
  // Uses the error code forms, which do not throw. A missing folder sets `ec` at once, and the
  // loop ends without a round.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension().string() != ".json") continue;
    std::string text;
    if (util::read_file_bytes(it->path(), text)) continue;
    auto parsed = parse(text);
    // A store whose overrides were all removed may still have its file; it does not count as
    // overridden.
    if (parsed && !parsed->entries.empty()) take(std::move(*parsed));
  }
}

}  // namespace

std::vector<std::string> overridden_namespaces(const fs::path& l10n_dir, std::string_view lang) {
  // The set drops duplicates and gives the result in ascending order.
  std::set<std::string> out;
  collect(l10n_dir / encode_segment(lang), [&](NamespaceStore&& s) { out.insert(std::move(s.namespace_)); });
  return {out.begin(), out.end()};
}

std::vector<std::string> overridden_langs(const fs::path& l10n_dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(l10n_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from `ec`, which the loop condition tests: an entry whose type cannot be read is
    // skipped without ending the walk.
    std::error_code type;
    if (!it->is_directory(type)) continue;
    collect(it->path(), [&](NamespaceStore&& s) { out.insert(std::move(s.lang)); });
  }
  return {out.begin(), out.end()};
}

double now_millis() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A clock set before 1970 gives a negative count, which becomes 0. A double holds whole
  // milliseconds exactly up to 2^53, far beyond present dates.
  return ms < 0 ? 0.0 : static_cast<double>(ms);
}

std::uint64_t next_temp_number() { return save_counter++; }

}  // namespace store

// A stored override decides first, and `target` matters just for keys without one. With "A" stored
// as the source, English "A" gives Ok, English "B" gives Stale, and no English text gives Orphan.
KeyState key_state(const NamespaceStore& store, const std::string& key,
                   const std::map<std::string, std::string>& english,
                   const std::map<std::string, std::string>& target) {
  if (auto e = store.entries.find(key); e != store.entries.end()) {
    auto en = english.find(key);
    if (en == english.end()) return KeyState::Orphan;
    return en->second == e->second.source_en ? KeyState::Ok : KeyState::Stale;
  }
  return target.contains(key) ? KeyState::FromMod : KeyState::Missing;
}

std::vector<KeyRow> namespace_key_rows(const NamespaceStore& store,
                                       const std::map<std::string, std::string>& english,
                                       const std::map<std::string, std::string>& target) {
  // Joins the English keys with the stored ones, so an orphaned override still gets its row. A key
  // found in `target` alone gets none.
  std::set<std::string> keys;
  for (const auto& [k, _] : english) keys.insert(k);
  for (const auto& [k, _] : store.entries) keys.insert(k);
  std::vector<KeyRow> rows;
  rows.reserve(keys.size());
  for (const auto& key : keys) {
    KeyRow row;
    row.key = key;
    const auto en = english.find(key);
    const auto entry = store.entries.find(key);
    // The current English text goes first, also for a stale override. The source saved with the
    // override is shown when the English text is gone.
    if (en != english.end()) row.source_en = en->second;
    else if (entry != store.entries.end()) row.source_en = entry->second.source_en;
    // Set next to an override too, so a row can carry both the mod's text and the user's.
    if (auto t = target.find(key); t != target.end()) row.mod_value = t->second;
    if (entry != store.entries.end()) {
      row.override_value = entry->second.value;
      row.origin = entry->second.origin;
    }
    row.state = key_state(store, key, english, target);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quarnel::l10n

/*
 * Writes a language's overrides to a shareable zip, and reads such a zip back in. The archive is a
 * working resource pack with one extra metadata entry, and importing relies on that entry alone.
 * validate_share_bundle turns raw bytes into a ParsedBundle, which summarize_bundle compares with
 * the stored overrides for a preview and import_bundle merges into them. Damage to the overall
 * structure rejects the bundle, whereas a bad single entry is dropped and counted in `invalid`.
 */
#include "l10n/share.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "l10n/pack.hpp"
#include "l10n/validate.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/memory_zip.hpp"
#include "util/record_writer.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n {

using util::Json;

namespace {

// Whether every code point of `text` passes `ok` (a stray byte counts as U+FFFD).
template <class F>
bool all_chars(std::string_view text, F&& ok) {
  // Stops at the first refused character; an empty text passes, so callers that need content test
  // for it themselves.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = util::utf8_sequence_length(text, i);
    if (!ok(len == 0 ? 0xFFFDu : util::utf8_code_point(text, i, len))) return false;
    i += len == 0 ? 1 : len;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // The comma expression counts and then yields true, so the walk covers the whole text.
  all_chars(text, [&](std::uint32_t) { return ++n, true; });
  return n;
}

// Cuts between characters, never inside a UTF-8 sequence; a text shorter than `n` comes back
// whole.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count)
    i += std::max<std::size_t>(1, util::utf8_sequence_length(text, i));
  return std::string(text.substr(0, i));
}

bool c0_or_c1(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool key_ok(std::string_view key) {
  // Measured in characters, whereas text_ok limits bytes.
  if (key.empty() || char_count(key) > kBundleKeyChars) return false;
  // Besides control characters this refuses the soft hyphen, zero-width characters and direction
  // marks, which would make two different keys look the same in the editor.
  return all_chars(key, [](std::uint32_t c) {
    return !(c0_or_c1(c) || c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
             (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF);
  });
}

bool text_ok(std::string_view text) {
  // Tab and newline are the two control characters let through, since translations may contain
  // them. An empty text passes.
  return text.size() <= kBundleTextBytes &&
         all_chars(text, [](std::uint32_t c) { return !c0_or_c1(c) || c == '\t' || c == '\n'; });
}

// Upper case is refused here. The language code is lower-cased before this test but namespaces are
// not, so a namespace "Alpha" is turned down.
bool name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

BundleError fail_with(BundleError::Value v) { return BundleError{std::move(v)}; }

// A WireEntry: {value, source_en, origin?} or [value, source_en, origin?]; none for another shape.
struct WireEntry {
  std::string value;
  std::string source_en;
  // Stands when the entry names no origin.
  std::string origin = "manual";
};
// Accepts both shapes and moves the strings out of `node`, which must not be read for them
// afterwards.
std::optional<WireEntry> wire_entry(Json& node) {
  Json* value = nullptr;
  Json* source = nullptr;
  Json* origin = nullptr;
  if (node.is_object()) {
    auto pick = [&](const char* k) -> Json* {
      auto it = node.find(k);
      return it == node.end() ? nullptr : &*it;
    };
    value = pick("value");
    source = pick("source_en");
    origin = pick("origin");
  } else if (node.is_array() && node.size() >= 2 && node.size() <= 3) {
    value = &node[0];
    source = &node[1];
    if (node.size() == 3) origin = &node[2];
  } else {
    return std::nullopt;
  }
  // A wrong type fails the entry's shape, and the caller then rejects the whole bundle. An unknown
  // origin string still passes here and is counted as one invalid entry later.
  if (!value || !value->is_string() || !source || !source->is_string() || (origin && !origin->is_string()))
    return std::nullopt;
  WireEntry e{std::move(value->get_ref<std::string&>()), std::move(source->get_ref<std::string&>())};
  if (origin) e.origin = std::move(origin->get_ref<std::string&>());
  return e;
}

}  // namespace

// Returns nothing if the pack entries or the metadata text cannot be made. The metadata repeats
// the overrides with their English source and origin, which the import needs.
std::optional<std::string> build_share_bundle(const std::vector<NamespaceStore>& stores, std::string_view code,
                                              worlds::PackVersion format, std::string_view note) {
  auto entries = pack_entries(stores, code, format);
  if (!entries) return std::nullopt;
  // Points into `stores`, which must outlive the map. Sorting by namespace makes the output
  // independent of the order of `stores`; of two stores with the same namespace, the later one is
  // used.
  std::map<std::string, const NamespaceStore*> shared;
  for (const auto& s : stores)
    if (!s.entries.empty() && !is_traversal_unsafe(s.namespace_)) shared[s.namespace_] = &s;
  util::OrderedJson namespaces = util::OrderedJson::object();
  for (const auto& [ns, s] : shared) {
    util::OrderedJson keys = util::OrderedJson::object();
    for (const auto& [key, e] : s->entries)
      keys[key] = util::OrderedJson{{"origin", e.origin == Origin::Machine ? "machine" : "manual"},
                                    {"source_en", e.source_en},
                                    {"value", e.value}};
    namespaces[ns] = std::move(keys);
  }
  // Fields are written in alphabetical order by hand, here and in the entries above, so keep that
  // order when adding one.
  const util::OrderedJson meta{{"lang", std::string(code)},
                               {"namespaces", std::move(namespaces)},
                               {"note", first_chars(note, 300)},
                               {"schema", 1}};
  auto text = util::record_text(meta);
  if (!text) return std::nullopt;
  entries->push_back({std::string(kBundleMetadata), std::move(*text)});
  return deterministic_zip(*entries);
}

// Checks run from the outside in: archive, metadata entry, JSON, schema number, field types,
// language and limits, then single entries. The first structural failure decides the error
// returned.
tl::expected<ParsedBundle, BundleError> validate_share_bundle(std::string_view bytes) {
  auto zip = util::MemoryZip::open(bytes);
  if (!zip) return tl::unexpected(fail_with(BundleError::NotAZip{}));
  // Looked up early because it goes into the NoMetadata error, where it tells a resource pack
  // without bundle data from some other zip.
  const bool pack_mcmeta = zip->locate("pack.mcmeta").has_value();
  const auto index = zip->locate(kBundleMetadata);
  if (!index) return tl::unexpected(fail_with(BundleError::NoMetadata{pack_mcmeta}));
  // The cap bounds how much is unpacked, whatever size the archive claims.
  auto text = zip->read_index(*index, kBundleMetadataCap);
  if (!text) {
    if (text.error().kind == util::MemoryZip::ReadFailure::Kind::Unopened)
      return tl::unexpected(fail_with(BundleError::NoMetadata{pack_mcmeta}));
    return tl::unexpected(fail_with(BundleError::MetadataTooLarge{}));
  }
  Json root;
  try {
    root = util::parse_json(*text);
  } catch (const std::exception&) {
    return tl::unexpected(fail_with(BundleError::SchemaInvalid{}));
  }
  const Json* schema = nullptr;
  if (root.is_object())
    if (auto it = root.find("schema"); it != root.end()) schema = &*it;
  if (!schema || !schema->is_number_unsigned()) return tl::unexpected(fail_with(BundleError::SchemaInvalid{}));
  // Tested before the other fields so that a bundle with a newer layout is reported as too new,
  // not as invalid. The number is clamped to fit 32 bits.
  if (const auto found = schema->get<std::uint64_t>(); found >= 2)
    return tl::unexpected(fail_with(BundleError::SchemaTooNew{static_cast<std::uint32_t>(std::min<std::uint64_t>(found, 0xFFFFFFFFu))}));

  Json* lang = nullptr;
  Json* note = nullptr;
  Json* namespaces = nullptr;
  // `root` is known to be an object by now, because `schema` was found in it.
  auto pick = [&](const char* k) -> Json* {
    auto it = root.find(k);
    return it == root.end() ? nullptr : &*it;
  };
  lang = pick("lang");
  note = pick("note");
  namespaces = pick("namespaces");
  // `lang` is required; `note` and `namespaces` may be absent but must have the right type when
  // present.
  if (!lang || !lang->is_string() || (note && !note->is_string()) || (namespaces && !namespaces->is_object()))
    return tl::unexpected(fail_with(BundleError::SchemaInvalid{}));
  std::map<std::string, std::map<std::string, WireEntry>> wire;
  // Counts entries over all namespaces, including those dropped further down, so invalid entries
  // use up the limit too.
  std::size_t total = 0;
  if (namespaces)
    for (auto ns = namespaces->begin(); ns != namespaces->end(); ++ns) {
      if (!ns->is_object()) return tl::unexpected(fail_with(BundleError::SchemaInvalid{}));
      auto& into = wire[ns.key()];
      for (auto e = ns->begin(); e != ns->end(); ++e) {
        auto entry = wire_entry(*e);
        if (!entry) return tl::unexpected(fail_with(BundleError::SchemaInvalid{}));
        into.emplace_hint(into.end(), e.key(), std::move(*entry));
        ++total;
      }
    }
  ParsedBundle out;
  const std::string written = lang->get<std::string>();
  // "RU_ru" is accepted as "ru_ru"; the error carries the spelling found in the file.
  out.lang = util::ascii_lower(written);
  if (!name_ok(out.lang)) return tl::unexpected(fail_with(BundleError::LangInvalid{written}));
  if (wire.size() > kBundleNamespaceLimit) return tl::unexpected(fail_with(BundleError::TooManyNamespaces{}));
  if (total > kBundleEntryLimit) return tl::unexpected(fail_with(BundleError::TooManyEntries{}));
  out.note = note ? first_chars(note->get<std::string>(), 1000) : "";
  for (auto& [ns, entries] : wire) {
    if (!name_ok(ns)) {
      // The name spoils everything below it: a refused namespace with 5 entries adds 5.
      out.invalid += static_cast<std::uint32_t>(entries.size());
      continue;
    }
    std::map<std::string, BundleEntry> accepted;
    for (auto& [key, e] : entries) {
      // The character and origin tests come before validate_translation, which therefore sees just
      // texts that passed them.
      const bool ok = key_ok(key) && text_ok(e.value) && text_ok(e.source_en) &&
                      (e.origin == "manual" || e.origin == "machine") && validate_translation(e.source_en, e.value);
      if (!ok) {
        ++out.invalid;
        continue;
      }
      const Origin origin = e.origin == "machine" ? Origin::Machine : Origin::Manual;
      accepted.emplace_hint(accepted.end(), key, BundleEntry{std::move(e.value), std::move(e.source_en), origin});
    }
    // A namespace left without accepted entries is omitted, so later steps neither list it nor
    // touch its store.
    if (!accepted.empty()) out.namespaces[ns] = std::move(accepted);
  }
  return out;
}

// Reads the stores without changing them. Of three entries, one not yet held, one held with the
// same value and one with another value, it reports 1 new and 1 conflict; the equal one is in
// neither count.
BundleSummary summarize_bundle(const std::filesystem::path& l10n_dir, const ParsedBundle& bundle) {
  BundleSummary out;
  out.lang = bundle.lang;
  out.invalid = bundle.invalid;
  // Cut first and stripped after, so control characters, line breaks included, use up part of the
  // 300.
  all_chars(first_chars(bundle.note, 300), [&](std::uint32_t c) {
    if (!c0_or_c1(c)) util::append_utf8(out.note, c);
    return true;
  });
  for (const auto& [ns, entries] : bundle.namespaces) {
    out.namespaces.push_back(ns);
    const NamespaceStore store = store::load(l10n_dir, bundle.lang, ns);
    for (const auto& [key, e] : entries) {
      auto held = store.entries.find(key);
      if (held == store.entries.end()) ++out.new_entries;
      else if (held->second.value != e.value) ++out.conflicts;
    }
  }
  return out;
}

// Loads the stores again instead of relying on the summary, so overrides edited since the preview
// are respected. It sorts entries by the same rule, a conflict being counted as replaced or kept.
ImportResult import_bundle(const std::filesystem::path& l10n_dir, const ParsedBundle& bundle, ConflictPolicy policy,
                           double now_ms) {
  ImportResult out;
  out.lang = bundle.lang;
  out.invalid = bundle.invalid;
  for (const auto& [ns, entries] : bundle.namespaces) {
    NamespaceStore store = store::load(l10n_dir, bundle.lang, ns);
    for (const auto& [key, e] : entries) {
      auto held = store.entries.find(key);
      // Carries the file's English and origin but the import's time.
      const Entry fresh{e.value, e.source_en, e.origin, now_ms};
      if (held == store.entries.end()) {
        store.entries.emplace(key, fresh);
        // An entry held with the same value falls through both branches and keeps its stored
        // source, origin and time.
        ++out.added;
      } else if (held->second.value != e.value) {
        if (policy == ConflictPolicy::TakeFile) {
          held->second = fresh;
          ++out.replaced;
        } else {
          ++out.kept;
        }
      }
    }
    // Saved one namespace at a time; a failure is logged and the loop goes on, so the other
    // namespaces are still imported.
    if (auto ec = store::save(l10n_dir, store))
      diag::write(fmt::format("[l10n] share import: could not save {}: {}", ns, ec.message()));
  }
  return out;
}

}  // namespace quarnel::l10n

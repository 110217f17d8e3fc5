#include "l10n/commands.hpp"

#include "instances/store.hpp"
#include "l10n/coverage.hpp"
#include "l10n/search.hpp"
#include "l10n/store.hpp"
#include "l10n/validate.hpp"
#include "mods/installed/installed_list.hpp"

namespace quarnel::l10n {

namespace v = error::variants;

Result<InstanceCoverage> l10n_coverage(core::App& app, std::string instance_id, std::string lang) {
  const auto& root = app.data_root();
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  CoverageInputs in;
  in.instance_dir = *dir;
  in.l10n_dir = root.l10n_dir();
  in.cache_file = scan_cache_path(in.l10n_dir);
  in.versions_dir = root.versions_dir();
  in.lang = lang.empty() ? ui_lang_code(root) : normalize_lang_code(lang);
  // An unknown game version only makes the gate unknown.
  if (auto record = instances::load_instance_file(root, instance_id)) in.mc_version = record->mc_version;
  return compute_coverage(in);
}

Result<std::vector<KeyRow>> l10n_namespace_keys(core::App& app, std::string instance_id, std::string namespace_,
                                                std::string lang) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = mods::list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  LangMap english;
  LangMap target;
  for (const auto& row : *rows) {
    if (!row.enabled) continue;
    auto jar = JarLangs::open(*dir / ".minecraft" / "mods" / row.filename);
    if (!jar) continue;
    for (const auto& e : jar->entries()) {
      if (e.namespace_ != namespace_) continue;
      LangMap* into = e.code == "en_us" ? &english : e.code == lang ? &target : nullptr;
      if (!into) continue;
      if (auto map = jar->read(e))
        for (auto& [k, val] : *map) (*into)[k] = std::move(val);
    }
  }
  // Identifiers that could leave the l10n folder read no store.
  const NamespaceStore store = is_traversal_unsafe(namespace_) || is_traversal_unsafe(lang)
                                   ? NamespaceStore{}
                                   : store::load(app.data_root().l10n_dir(), lang, namespace_);
  return namespace_key_rows(store, english, target);
}

Result<SearchResult> l10n_search(core::App& app, std::string instance_id, std::string lang, std::string query) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = mods::list_installed(*dir);
  return search_instance(*dir, app.data_root().l10n_dir(), normalize_lang_code(lang),
                         rows ? *rows : std::vector<mods::InstalledMod>{}, query);
}

Result<std::monostate> l10n_set_override(core::App& app, std::string namespace_, std::string lang, std::string key,
                                         std::string value, std::string source_en) {
  if (auto ok = validate_override_identifiers(namespace_, lang); !ok) return error::fail(std::move(ok.error()));
  const auto l10n_dir = app.data_root().l10n_dir();
  NamespaceStore store = store::load(l10n_dir, lang, namespace_);
  if (!value.empty()) {
    if (auto ok = validate_translation(source_en, value); !ok)
      return error::fail(v::L10nTranslationInvalid{.key = key, .reason = ok.error()});
    store.entries[key] = Entry{value, source_en, Origin::Manual, store::now_millis()};
  } else {
    store.entries.erase(key);
  }
  if (auto ec = store::save(l10n_dir, store)) return error::fail(error::io_error("<l10n override store>", ec));
  return std::monostate{};
}

Result<std::vector<std::string>> l10n_overridden_namespaces(core::App& app, std::string lang) {
  if (is_traversal_unsafe(lang)) return error::fail(v::L10nLangInvalid{.lang = lang});
  return store::overridden_namespaces(app.data_root().l10n_dir(), normalize_lang_code(lang));
}

void register_l10n_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&l10n_coverage>(
      "l10n_coverage", Mode::Async, {"app", "instanceId", "lang"},
      " Translation coverage of an instance's enabled mods in one language (empty: the interface\n"
      " language), with the languages they ship, the Apply gate and the pack's state. Jars\n"
      " already scanned are answered from the scan cache without being opened."));
  registry.add(ipc::def_command<&l10n_namespace_keys>(
      "l10n_namespace_keys", Mode::Async, {"app", "instanceId", "namespace", "lang"},
      " Every key of one namespace with its state, for the editor's key table; the English file\n"
      " merged across every enabled jar shipping the namespace is the key universe, and an\n"
      " override for a key the mod no longer ships (an orphan) is added explicitly, or the user\n"
      " could never find and clear it."));
  registry.add(ipc::def_command<&l10n_search>(
      "l10n_search", Mode::Async, {"app", "instanceId", "lang", "query"},
      " Finds a string anywhere in one instance (key, English, the mod's translation, the\n"
      " user's override) as the game displayed it: filled-in placeholders and hidden colour\n"
      " codes still match."));
  registry.add(ipc::def_command<&l10n_set_override>(
      "l10n_set_override", Mode::Sync, {"app", "namespace", "lang", "key", "value", "sourceEn"},
      " Write or clear one translation override in the global per-(lang, namespace) store. An\n"
      " empty `value` clears the override rather than storing an empty translation; because\n"
      " empty values are legitimate in the game's language files, the editor offers a separate\n"
      " Clear action that sends the empty text, so that a user blanking a field never turns into\n"
      " a clear by accident. Validation happens here, before anything reaches the store, against\n"
      " the English string the caller already holds from its `KeyRow`, so no extra read is\n"
      " needed."));
}

void register_l10n_listing_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&l10n_overridden_namespaces>(
      "l10n_overridden_namespaces", ipc::Mode::Sync, {"app", "lang"},
      " The namespaces holding at least one override for the language."));
}

}  // namespace quarnel::l10n

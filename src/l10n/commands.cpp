/*
 * Holds the bodies of the translation commands and the tables that register them with the front
 * end. Each command resolves an instance folder or the l10n folder from the app's data root, runs
 * its checks, and leaves counting, searching, packing and parsing to the l10n helpers. Edits
 * follow one path: load the store of a language and namespace, change its entries in memory, save
 * it whole. Checks come before the first write, so a refused call leaves the disk as it was.
 * Failures travel back as typed errors in the Result, and bundle reading is shared by inspection
 * and import.
 */
#include "l10n/commands.hpp"

#include "data_root/blockers/prefill_check.hpp"
#include "data_root/folders/write_guard.hpp"
#include "instances/paths/path_safety.hpp"
#include "instances/store.hpp"
#include "l10n/coverage.hpp"
#include "l10n/options_txt.hpp"
#include "l10n/pack.hpp"
#include "l10n/search.hpp"
#include "l10n/share.hpp"
#include "l10n/targets.hpp"
#include "l10n/store.hpp"
#include "l10n/validate.hpp"
#include "mods/installed/installed_list.hpp"
#include "process/game_registry.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::l10n {

namespace v = error::variants;

// Only gathers paths and settings into CoverageInputs; the counting itself happens in
// compute_coverage, which never sees the App.
Result<InstanceCoverage> l10n_coverage(core::App& app, std::string instance_id, std::string lang) {
  const auto& root = app.data_root();
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  CoverageInputs in;
  in.instance_dir = *dir;
  in.l10n_dir = root.l10n_dir();
  in.cache_file = scan_cache_path(in.l10n_dir);
  in.versions_dir = root.versions_dir();
  // The result is also the language half of the scan cache key and part of the pack's file name,
  // so both spellings of a caller's code have to be settled here, before it is used.
  in.lang = lang.empty() ? ui_lang_code(root) : normalize_lang_code(lang);
  // An unknown game version only makes the gate unknown.
  if (auto record = instances::load_instance_file(root, instance_id)) in.mc_version = record->mc_version;
  return compute_coverage(in);
}

// Overlays the strings of all enabled jars into one English and one target map, then lets
// namespace_key_rows combine them with the stored overrides. A key shipped by two jars takes the
// value of the later one in list order.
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
    // A jar that cannot be opened is left out, so one broken mod does not keep the user from
    // editing the others.
    if (!jar) continue;
    for (const auto& e : jar->entries()) {
      if (e.namespace_ != namespace_) continue;
      // The en_us test comes first: when the requested language is itself en_us, the strings land
      // in english and target stays empty. Other languages give a null pointer and are skipped
      // before their file is read.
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

// Unlike the coverage and key commands, this one survives a failed mod listing: the search then
// runs with an empty mod list instead of returning the error.
Result<SearchResult> l10n_search(core::App& app, std::string instance_id, std::string lang, std::string query) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = mods::list_installed(*dir);
  return search_instance(*dir, app.data_root().l10n_dir(), normalize_lang_code(lang),
                         rows ? *rows : std::vector<mods::InstalledMod>{}, query);
}

// Loads the whole store, changes one key and saves the whole store again. The file is changed
// here, but no pack is rebuilt; that takes a separate l10n_apply.
Result<std::monostate> l10n_set_override(core::App& app, std::string namespace_, std::string lang, std::string key,
                                         std::string value, std::string source_en) {
  // Must stay ahead of the load, because both names select the store file that is read and later
  // written.
  if (auto ok = validate_override_identifiers(namespace_, lang); !ok) return error::fail(std::move(ok.error()));
  const auto l10n_dir = app.data_root().l10n_dir();
  NamespaceStore store = store::load(l10n_dir, lang, namespace_);
  // Clearing skips validate_translation, since there is no text to compare with the English.
  if (!value.empty()) {
    if (auto ok = validate_translation(source_en, value); !ok)
      return error::fail(v::L10nTranslationInvalid{.key = key, .reason = ok.error()});
    // Replaces whatever entry the key had. A machine translation the user edits becomes Manual
    // here, and l10n_revert_machine then keeps it.
    store.entries[key] = Entry{value, source_en, Origin::Manual, store::now_millis()};
  } else {
    // Erasing a key that has no entry changes nothing and still counts as success, so clearing
    // twice is harmless.
    store.entries.erase(key);
  }
  if (auto ec = store::save(l10n_dir, store)) return error::fail(error::io_error("<l10n override store>", ec));
  return std::monostate{};
}

namespace {

// Commands that create data or change a game folder: the root must be usable and the game not running.
Result<void> writable_instance(core::App& app, std::string_view instance_id) {
  // The root is judged first, so an unusable root is what gets reported even when the game is
  // running as well.
  if (auto ok = data_root::reject_if_root_unusable(app.data_root()); !ok) return ok;
  if (process::games().is_running(instance_id)) return error::fail(v::InstanceBusy{});
  return {};
}

}  // namespace

// The lock-out for a running game comes first because the apply changes the instance's resource
// packs and options.txt. The bool is passed on unchanged from apply_translation_pack.
Result<bool> l10n_apply(core::App& app, std::string instance_id, std::string lang) {
  if (auto ok = writable_instance(app, instance_id); !ok) return error::fail(std::move(ok.error()));
  return apply_translation_pack(app.data_root(), instance_id, normalize_lang_code(lang));
}

// Works in two stages: drop the machine entries from the store, then rebuild the instance's pack
// from what is left. The store is shared by all instances, but only the pack of the given one is
// rebuilt.
Result<std::uint32_t> l10n_revert_machine(core::App& app, std::string instance_id, std::string lang,
                                          std::string namespace_) {
  if (auto ok = writable_instance(app, instance_id); !ok) return error::fail(std::move(ok.error()));
  // The language is checked and then used exactly as given, without normalize_lang_code, for the
  // store and the pack alike.
  if (auto ok = validate_override_identifiers(namespace_, lang); !ok) return error::fail(std::move(ok.error()));
  const auto l10n_dir = app.data_root().l10n_dir();
  NamespaceStore store = store::load(l10n_dir, lang, namespace_);
  // With five entries of which two have origin Machine, removed is 2 and the three others stay.
  const auto removed = static_cast<std::uint32_t>(
      std::erase_if(store.entries, [](const auto& kv) { return kv.second.origin == Origin::Machine; }));
  // With nothing removed the store on disk already matches the one in memory, so the write is
  // skipped.
  if (removed != 0)
    if (auto ec = store::save(l10n_dir, store)) return error::fail(error::io_error("<l10n override store>", ec));
  // Rebuilt even when nothing went: a previously failed rebuild leaves exactly that state.
  if (auto applied = apply_translation_pack(app.data_root(), instance_id, lang); !applied)
    return error::fail(std::move(applied.error()));
  // Reached only after a successful rebuild. If the rebuild fails, the caller gets that error
  // although the removal is already saved; calling again then removes 0 entries and retries the
  // rebuild.
  return removed;
}

// Hands the language on as received; it is neither checked nor normalized at this level.
Result<std::vector<ApplyTarget>> l10n_apply_targets(core::App& app, std::string lang) {
  return apply_targets(app.data_root(), lang);
}

// Checks run from the cheap ones on the arguments to those that need the version's jar, and the
// destination is touched only by the final replace_file.
Result<std::monostate> l10n_export(core::App& app, std::string mc_version, std::string lang,
                                   std::vector<std::string> namespaces, std::string note, std::string dest_path) {
  const auto& root = app.data_root();
  if (auto ok = data_root::reject_if_root_unusable(root); !ok) return error::fail(std::move(ok.error()));
  // Tests the code as the caller wrote it, before normalization, so the error can also carry that
  // spelling.
  if (is_traversal_unsafe(lang)) return error::fail(v::L10nLangInvalid{.lang = lang});
  if (namespaces.empty()) return error::fail(v::L10nShareNothingToExport{});
  // The one file extension handed to the destination check.
  constexpr std::string_view zip[] = {"zip"};
  if (auto ok = instances::validate_save_destination(instances::protected_folders(root), dest_path, std::nullopt, zip);
      !ok)
    return error::fail(std::move(ok.error()));
  const std::filesystem::path dest(dest_path);
  // Every apply sweeps files with the pack's prefix: such a bundle would destroy itself.
  if (!dest.has_filename() || dest.filename().string().starts_with(kPackPrefix))
    return error::fail(v::L10nShareDestReserved{});
  // The pack format is read from the client jar of the chosen version, so that version has to be
  // present in the versions folder for the export to pass the gate.
  const auto format = worlds::from_client_jar_path(version_jar_path(root.versions_dir(), mc_version));
  // Major format 3 ends in L10nFormatTooOld and 4 goes on. A format of 0.0 ends in
  // L10nFormatUnknown.
  switch (apply_gate(format)) {
    case ApplyGate::UnknownFormat: return error::fail(v::L10nFormatUnknown{.mc_version = mc_version});
    case ApplyGate::TooOld: return error::fail(v::L10nFormatTooOld{.mc_version = mc_version});
    case ApplyGate::Ready: break;
  }
  const std::string code = normalize_lang_code(lang);
  std::vector<NamespaceStore> stores;
  // An unsafe namespace name is dropped and the rest are still exported, whereas an unsafe
  // language code above fails the whole call.
  for (const auto& ns : namespaces)
    if (!is_traversal_unsafe(ns)) stores.push_back(store::load(root.l10n_dir(), code, ns));
  // No bytes means the builder found nothing to put in a bundle; the caller sees the same error as
  // for an empty selection.
  auto bytes = build_share_bundle(stores, code, format, note);
  if (!bytes) return error::fail(v::L10nShareNothingToExport{});
  // A sibling renamed over the destination: a failed export leaves the old file whole.
  if (auto ec = util::replace_file(dest, *bytes)) return error::fail(error::io_error("<share bundle write>", ec));
  return std::monostate{};
}

namespace {

// Reads the file with kBundleFileCap as its limit and parses it. Inspection and import both go
// through here, so they accept and refuse the same files.
tl::expected<ParsedBundle, Error> read_bundle(const std::string& path) {
  std::string bytes;
  // A set error code means the read failed. The cap is passed to the message helper too, so that
  // the text can name the limit that applied.
  if (auto ec = util::read_file_bytes(path, bytes, kBundleFileCap))
    return error::fail(error::io_failure("<share bundle read>", util::file_read_text(ec, kBundleFileCap)));
  auto parsed = validate_share_bundle(bytes);
  // The BundleError travels inside the command error, which keeps its kind and fields available to
  // the front end.
  if (!parsed) return error::fail(v::L10nShareBundleInvalid{.error = parsed.error()});
  return std::move(*parsed);
}

}  // namespace

// Needs no check of the root or of a running pre-fill, because it only reads the bundle and the
// store.
Result<BundleSummary> l10n_inspect_bundle(core::App& app, std::string path) {
  auto bundle = read_bundle(path);
  if (!bundle) return error::fail(std::move(bundle.error()));
  return summarize_bundle(app.data_root().l10n_dir(), *bundle);
}

Result<ImportResult> l10n_import_bundle(core::App& app, std::string path, ConflictPolicy policy) {
  // Both refusals come before the file is read, so a blocked import costs no parsing.
  if (auto ok = data_root::reject_if_root_unusable(app.data_root()); !ok) return error::fail(std::move(ok.error()));
  // A run rewrites the same store files whole: the two would silently lose each other's entries.
  if (data_root::prefill_run_active()) return error::fail(v::L10nSharePrefillActive{});
  auto bundle = read_bundle(path);
  if (!bundle) return error::fail(std::move(bundle.error()));
  // The time is taken once and passed in, giving the import a single timestamp to work with.
  return import_bundle(app.data_root().l10n_dir(), *bundle, policy, store::now_millis());
}

// The unsafe check looks at the code as given, before normalization and before the l10n folder is
// searched.
Result<std::vector<std::string>> l10n_overridden_namespaces(core::App& app, std::string lang) {
  if (is_traversal_unsafe(lang)) return error::fail(v::L10nLangInvalid{.lang = lang});
  return store::overridden_namespaces(app.data_root().l10n_dir(), normalize_lang_code(lang));
}

// The quoted argument names are what the front end sends, listed in the order of the function's
// parameters with app first. Adding, removing or moving a parameter means changing its list as
// well.
void register_l10n_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&l10n_coverage>(
      "l10n_coverage", Mode::Async, {"app", "instanceId", "lang"},
      " Translation coverage of an instance's enabled mods in one language (empty: the interface\n"
      " language), with the languages they ship, the Apply gate and the pack's state. Jars\n"
      " already scanned are answered from the scan cache without being opened."));
  // The wire name is "namespace"; the parameter carries a trailing underscore because the plain
  // word is a C++ keyword.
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
  registry.add(ipc::def_command<&l10n_apply>(
      "l10n_apply", Mode::Async, {"app", "instanceId", "lang"},
      " Builds the language's pack from every namespace with overrides, places it, registers it\n"
      " among the instance's resource packs and enables it in `options.txt`. True when\n"
      " `options.txt` lists it now; false when there was nothing to ship (an older pack and its\n"
      " entry are removed instead) or when `options.txt` does not exist yet (never launched)."));
}

// Uses the same scheme as register_l10n_commands; names and argument lists are part of the
// contract with the front end.
void register_l10n_pack_and_share_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&l10n_revert_machine>(
      "l10n_revert_machine", Mode::Async, {"app", "instanceId", "lang", "namespace"},
      " Removes every machine-written override of one namespace, rebuilds the pack and answers\n"
      " how many were removed."));
  registry.add(ipc::def_command<&l10n_apply_targets>(
      "l10n_apply_targets", Mode::Async, {"app", "lang"},
      " For every instance: the state of the language's pack, whether its mods would read it,\n"
      " another language it would replace, and whether an apply can run there now."));
  registry.add(ipc::def_command<&l10n_export>(
      "l10n_export", Mode::Async, {"app", "mcVersion", "lang", "namespaces", "note", "destPath"},
      " Writes a share bundle of the chosen namespaces, built for a game version's pack format, to\n"
      " the destination the save dialog chose."));
  registry.add(ipc::def_command<&l10n_inspect_bundle>(
      "l10n_inspect_bundle", Mode::Async, {"app", "path"},
      " Validates a bundle and tells what an import would do, writing nothing. Advisory: the\n"
      " import reads and checks the file again."));
  registry.add(ipc::def_command<&l10n_import_bundle>(
      "l10n_import_bundle", Mode::Async, {"app", "path", "policy"},
      " Merges a bundle into the global store under the conflict policy; refused while an AI\n"
      " pre-fill run is in progress."));
  registry.add(ipc::def_command<&l10n_overridden_namespaces>(
      "l10n_overridden_namespaces", Mode::Sync, {"app", "lang"},
      " The namespaces holding at least one override for the language."));
}

}  // namespace quarnel::l10n

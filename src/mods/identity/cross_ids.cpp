/*
 * Keeps a per-instance JSON record of which project in one catalogue is the same mod as an
 * installed project in the other, together with past probe results per file hash. Text is parsed
 * strictly into a CrossIdsFile, and a record that cannot be parsed counts as empty so that it is
 * learned again. The alias lookups join the record with the installed list, so an entry whose
 * owner is no longer installed has no effect. Learning an alias is a read, change and write of the
 * whole file under one process-wide lock.
 */
#include "mods/identity/cross_ids.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "diag/diag.hpp"
#include "mods/installed/installed_list.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;
using util::Json;

namespace {

constexpr std::string_view kCrossIdsFile = "cross-ids.json";

struct Unparsable {
  std::string reason;
};

// The document is parsed with KeepLast, so a repeated key does not fail there. This check refuses
// it in the root, checked entries and probes, where each key has a fixed meaning. The maps keyed
// by project or hash are not passed through it.
void refuse_repeats(const util::RecordDocument& doc, const Json& object) {
  if (auto repeat = doc.repeated_key(object)) throw Unparsable{repeat->failure};
}

// The value is compared as 64 bits before it is narrowed: 4294967296 is refused, where a bare cast
// would give 0. Negative numbers and fractions are refused too.
std::uint32_t read_u32(const Json& value, std::string_view what) {
  if (!value.is_number_unsigned() ||
      value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    throw Unparsable{fmt::format("`{}` is not an unsigned 32-bit number", what)};
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::optional<Probe> read_probe(const util::RecordDocument& doc, const Json& value) {
  // An explicit null means the same as a missing member: no probe is known.
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) throw Unparsable{"a probe is not an object"};
  refuse_repeats(doc, value);
  const auto state = value.find("state");
  const auto at = value.find("at");
  if (state == value.end() || at == value.end()) throw Unparsable{"a probe lacks `state` or `at`"};
  if (!state->is_string() || (*state != "found" && *state != "absent"))
    throw Unparsable{"`state` is neither \"found\" nor \"absent\""};
  // Unsigned values count as integers as well, so those above the signed maximum need their own
  // test: 9223372036854775808 would otherwise turn negative in the conversion below.
  if (!at->is_number_integer() ||
      (at->is_number_unsigned() &&
       at->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
    throw Unparsable{"`at` is not a signed 64-bit integer"};
  return Probe{.found = *state == "found", .at = at->get<std::int64_t>()};
}

// Missing sections keep their defaults and unknown members are ignored, but one value of the wrong
// type throws and gives up the whole record. Nothing is salvaged from the part already read.
CrossIdsFile read_file(const util::RecordDocument& doc) {
  const Json& root = doc.root();
  if (!root.is_object()) throw Unparsable{"not an object"};
  refuse_repeats(doc, root);
  CrossIdsFile out;
  if (auto it = root.find("version"); it != root.end()) out.version = read_u32(*it, "version");
  if (auto it = root.find("aliases"); it != root.end()) {
    if (!it->is_object()) throw Unparsable{"`aliases` is not an object"};
    for (const auto& [key, inner] : it->items()) {
      if (!inner.is_object()) throw Unparsable{"an alias entry is not an object"};
      // The slot is made before its names are read, so an entry without names survives reading and
      // writing.
      auto& slot = out.aliases[key];
      for (const auto& [name, id] : inner.items()) {
        if (!id.is_string()) throw Unparsable{"an alias id is not text"};
        slot[name] = id.get<std::string>();
      }
    }
  }
  if (auto it = root.find("checked"); it != root.end()) {
    if (!it->is_object()) throw Unparsable{"`checked` is not an object"};
    for (const auto& [sha1, entry] : it->items()) {
      if (!entry.is_object()) throw Unparsable{"a checked entry is not an object"};
      refuse_repeats(doc, entry);
      CheckedEntry e;
      // A null fingerprint counts as absent, whereas a null `version` is refused by read_u32.
      if (auto f = entry.find("fingerprint"); f != entry.end() && !f->is_null())
        e.fingerprint = read_u32(*f, "fingerprint");
      if (auto m = entry.find("modrinth"); m != entry.end()) e.modrinth = read_probe(doc, *m);
      if (auto c = entry.find("curseforge"); c != entry.end()) e.curseforge = read_probe(doc, *c);
      out.checked[sha1] = e;
    }
  }
  return out;
}

util::OrderedJson probe_json(const Probe& p) {
  return {{"state", p.found ? "found" : "absent"}, {"at", p.at}};
}

// Doubles as the test for whether a source takes part in aliasing at all: sources other than
// Modrinth and CurseForge give nothing, and callers skip them.
std::optional<ModSource> other_catalogue(ModSource s) {
  if (s == ModSource::Modrinth) return ModSource::Curseforge;
  if (s == ModSource::Curseforge) return ModSource::Modrinth;
  return std::nullopt;
}

// Reverses cross_id_name for the two aliasing catalogues only. A stored "ftb" gives nothing, and
// alias_map passes over it.
std::optional<ModSource> catalogue_named(std::string_view name) {
  if (name == "modrinth") return ModSource::Modrinth;
  if (name == "curseforge") return ModSource::Curseforge;
  return std::nullopt;
}

// Byte order with a shorter text before a longer one that starts with it.
bool bytes_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        // Plain char may be signed, which would put byte 0xC3
                                        // before 'a'. Cast to unsigned, it is 195 and sorts after
                                        // 97.
                                        return static_cast<unsigned char>(x) <
                                               static_cast<unsigned char>(y);
                                      });
}

}  // namespace

fs::path cross_ids_path(const fs::path& instance_dir) {
  return instance_dir / "quarnel" / kCrossIdsFile;
}

// These strings are stored in the record as key prefixes and alias names, so changing one cuts
// existing entries off from their projects.
std::string_view cross_id_name(ModSource source) {
  switch (source) {
    case ModSource::Modrinth: return "modrinth";
    case ModSource::Curseforge: return "curseforge";
    case ModSource::Ftb: return "ftb";
    case ModSource::Atlauncher: return "atlauncher";
    case ModSource::Hangar: return "hangar";
    case ModSource::VanillaTweaks: return "vanillatweaks";
  }
  return "modrinth";
}

std::string cross_id_key(ModSource source, std::string_view project_id) {
  return fmt::format("{}:{}", cross_id_name(source), project_id);
}

// Malformed JSON and a wrong shape come back through the same error text. Unparsable is caught
// here and does not reach callers.
tl::expected<CrossIdsFile, std::string> parse_cross_ids(std::string_view text) {
  auto doc = util::parse_record_text(text, util::RepeatedKeys::KeepLast);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  try {
    return read_file(*doc);
  } catch (const Unparsable& u) {
    return tl::unexpected(u.reason);
  }
}

// Writes only the fields of CrossIdsFile, so unknown members of a file that was read are gone
// after the next write. Absent fingerprints and probes are left out, which read_file takes as
// absent again. Empty text signals that serialising failed; it cannot be mistaken for a record,
// which has at least its braces.
std::string cross_ids_text(const CrossIdsFile& file) {
  util::OrderedJson root = util::OrderedJson::object();
  root["version"] = file.version;
  auto& aliases = root["aliases"] = util::OrderedJson::object();
  for (const auto& [key, inner] : file.aliases) {
    auto& slot = aliases[key] = util::OrderedJson::object();
    for (const auto& [name, id] : inner) slot[name] = id;
  }
  auto& checked = root["checked"] = util::OrderedJson::object();
  for (const auto& [sha1, entry] : file.checked) {
    auto& slot = checked[sha1] = util::OrderedJson::object();
    if (entry.fingerprint) slot["fingerprint"] = *entry.fingerprint;
    if (entry.modrinth) slot["modrinth"] = probe_json(*entry.modrinth);
    if (entry.curseforge) slot["curseforge"] = probe_json(*entry.curseforge);
  }
  auto text = util::record_text(root);
  return text ? std::move(*text) : std::string();
}

// Only a failure to read the bytes is an error here. A missing file is the normal first state, and
// text that cannot be parsed is logged and treated the same way, both giving an empty record.
tl::expected<CrossIdsFile, std::error_code> read_cross_ids_strict(const fs::path& instance_dir) {
  const auto path = cross_ids_path(instance_dir);
  std::string text;
  if (const auto err = util::read_file_bytes(path, text)) {
    if (err == std::errc::no_such_file_or_directory) return CrossIdsFile{};
    return tl::unexpected(err);
  }
  auto file = parse_cross_ids(text);
  if (!file) {
    diag::write(fmt::format("[cross-ids] {} is unreadable: {} — relearning", path.string(),
                            file.error()));
    return CrossIdsFile{};
  }
  return std::move(*file);
}

// For callers that can go on without aliases: a read error is logged and becomes an empty record
// as well.
CrossIdsFile read_cross_ids(const fs::path& instance_dir) {
  auto file = read_cross_ids_strict(instance_dir);
  if (file) return std::move(*file);
  diag::write(fmt::format("[cross-ids] cannot read {}: {} — relearning",
                          cross_ids_path(instance_dir).string(), file.error().message()));
  return CrossIdsFile{};
}

// Must be held from reading the record until it is written back, or two learners could each drop
// the other's entry. write_cross_ids does not take it, and must not start to:
// remember_same_mod_alias calls it with the lock held, and std::mutex is not recursive.
std::mutex& cross_ids_write_lock() {
  static std::mutex m;
  return m;
}

bool write_cross_ids(const fs::path& instance_dir, const CrossIdsFile& file) {
  struct stat st {};
  // create_directories below would bring back a deleted instance folder as an empty shell, so the
  // folder has to exist before anything is created.
  if (::stat(instance_dir.c_str(), &st) != 0) {
    diag::write(fmt::format("[cross-ids] {} is gone ({}) — not written", instance_dir.string(),
                            std::error_code(errno, std::generic_category()).message()));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    diag::write(fmt::format("[cross-ids] {} is not a directory — not written", instance_dir.string()));
    return false;
  }
  const auto path = cross_ids_path(instance_dir);
  const auto fail = [&](const std::string& why) {
    diag::write(fmt::format("[cross-ids] cannot write {}: {} — asked again next pass",
                            path.string(), why));
    return false;
  };
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  // What an unreadable file held is lost with this write, so the first one is kept aside.
  std::string old;
  // The set-aside applies only when the old bytes could be read but not parsed. A missing file has
  // nothing to keep.
  if (!util::read_file_bytes(path, old) && !parse_cross_ids(old)) {
    auto bad = path;
    bad += ".bad";
    if (!fs::exists(bad, ec)) fs::rename(path, bad, ec);
  }
  const auto text = cross_ids_text(file);
  if (text.empty()) return fail("the record could not be serialised");
  if (const auto err = util::replace_file(path, text)) return fail(err.message());
  return true;
}

// Builds the map from a project in the other catalogue to the installed project that stands for
// it. Candidates come from the record, limited to owners that are installed now, and are sorted so
// that the first claim on an alias is the one to keep.
AliasMap alias_map(const CrossIdsFile& file, const std::vector<InstalledMod>& rows) {
  std::map<Identity, bool> installed;  // identity -> enabled
  for (const auto& row : rows) {
    if (!row.source || !row.project_id || !other_catalogue(*row.source)) continue;
    auto& enabled = installed[{*row.source, *row.project_id}];
    // Several rows may share one identity; a single enabled row makes it enabled.
    enabled = enabled || row.enabled;
  }
  struct Candidate {
    Identity alias;
    Identity own;
    bool enabled;
    std::string own_key;
  };
  std::vector<Candidate> candidates;
  for (const auto& [own, enabled] : installed) {
    const auto it = file.aliases.find(cross_id_key(own.first, own.second));
    if (it == file.aliases.end()) continue;
    for (const auto& [name, id] : it->second) {
      const auto catalogue = catalogue_named(name);
      if (!catalogue || *catalogue == own.first) continue;
      Identity alias{*catalogue, id};
      // A project that is installed itself speaks for itself and is not mapped to another row.
      if (installed.contains(alias)) continue;
      candidates.push_back({std::move(alias), own, enabled, cross_id_key(own.first, own.second)});
    }
  }
  // Enabled owners come first, then byte order of the key. If disabled modrinth:a and enabled
  // modrinth:b both claim the same CurseForge project, b gets it.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.enabled != b.enabled) return a.enabled;
    return bytes_less(a.own_key, b.own_key);
  });
  AliasMap out;
  // try_emplace leaves an existing entry alone, so the sort above decides who owns a contested
  // alias.
  for (auto& c : candidates) out.try_emplace(std::move(c.alias), std::move(c.own));
  return out;
}

AliasMap load_aliases(const fs::path& instance_dir, const std::vector<InstalledMod>& rows) {
  return alias_map(read_cross_ids(instance_dir), rows);
}

// Unlike load_aliases, this reports a record that cannot be read from disk instead of returning an
// empty list, which would look like having no aliases.
Result<std::vector<CrossAlias>> cross_aliases(const fs::path& instance_dir) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  auto file = read_cross_ids_strict(instance_dir);
  if (!file)
    return error::fail(v::Io{.path = cross_ids_path(instance_dir).string(),
                             .details = file.error().message()});
  std::vector<CrossAlias> out;
  for (auto& [alias, own] : alias_map(*file, *rows))
    out.push_back({alias.first, alias.second, own.first, own.second});
  // The alias map is ordered by catalogue first; the result is ordered by project id alone, across
  // both catalogues.
  std::stable_sort(out.begin(), out.end(), [](const CrossAlias& a, const CrossAlias& b) {
    if (a.alias_project_id != b.alias_project_id)
      return bytes_less(a.alias_project_id, b.alias_project_id);
    return bytes_less(a.own_project_id, b.own_project_id);
  });
  return out;
}

// Returns 1 when a new alias reached the disk and 0 otherwise, whether it was refused, already
// known or could not be written. The checks that need no disk access run before the lock is taken.
std::uint32_t remember_same_mod_alias(const fs::path& instance_dir, const SameModJar& installed,
                                      ModSource planned_source,
                                      const std::string& planned_project_id,
                                      const std::set<std::string>& planned_mod_ids) {
  if (!installed.source || !installed.project_id || !other_catalogue(*installed.source)) return 0;
  // The planned project must come from the opposite catalogue, since an alias links one project in
  // each.
  if (other_catalogue(*installed.source) != planned_source) return 0;
  // The id sets must be equal: {a, b} against {a} is not enough. Two empty sets would also be
  // equal while proving nothing, hence the first test.
  if (installed.mod_ids.empty() || installed.mod_ids != planned_mod_ids) return 0;

  std::lock_guard lock(cross_ids_write_lock());
  // The list is read afresh under the lock because `installed` describes an earlier moment. The
  // owner must still be there, and the planned project must not have been installed in its own
  // right.
  auto rows = list_installed(instance_dir);
  if (!rows) {
    diag::write(fmt::format("[same-mod] {} not remembered as {}'s alias: {}", planned_project_id,
                            installed.name, rows.error().message()));
    return 0;
  }
  std::set<std::string> installed_keys;
  for (const auto& row : *rows)
    if (row.source && row.project_id && other_catalogue(*row.source))
      installed_keys.insert(cross_id_key(*row.source, *row.project_id));
  const auto a_key = cross_id_key(*installed.source, *installed.project_id);
  const auto b_key = cross_id_key(planned_source, planned_project_id);
  const std::string b_name(cross_id_name(planned_source));
  if (!installed_keys.contains(a_key) || installed_keys.contains(b_key)) return 0;

  auto file = read_cross_ids(instance_dir);
  for (const auto& [key, inner] : file.aliases) {
    // Owners that are no longer installed do not block the claim, just as alias_map ignores them.
    if (key == a_key || !installed_keys.contains(key)) continue;
    if (auto it = inner.find(b_name); it != inner.end() && it->second == planned_project_id) {
      diag::write(fmt::format("[cross-ids] {} is another row's alias already — not {}'s", b_key,
                              a_key));
      return 0;
    }
  }
  // This may add an empty entry, but only to the local copy; the early return below leaves the
  // file as it was.
  auto& entry = file.aliases[a_key];
  // The first alias learned for a catalogue stays. A different match is logged and does not
  // replace it.
  if (auto it = entry.find(b_name); it != entry.end()) {
    if (it->second != planned_project_id)
      diag::write(fmt::format("[cross-ids] {} on {} stays {}; its ids also match {}", a_key, b_name,
                              it->second, planned_project_id));
    return 0;
  }
  entry[b_name] = planned_project_id;
  file.version = 1;
  return write_cross_ids(instance_dir, file) ? 1 : 0;
}

// Accepts one leading '+' and leading zeros, so "+007" gives 7; "-7", spaces and a lone "+" are
// refused.
tl::expected<std::uint32_t, std::string> parse_curseforge_id(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return tl::unexpected(std::string("cannot parse integer from empty string"));
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return tl::unexpected(std::string("invalid digit found in string"));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps `value` within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot overflow however long the text is. 4294967295 passes and 4294967296
    // does not.
    if (value > std::numeric_limits<std::uint32_t>::max())
      return tl::unexpected(std::string("number too large to fit in target type"));
  }
  return static_cast<std::uint32_t>(value);
}

// Appends the learned aliases that are also wanted, in set order, without clearing `out`. Modrinth
// ids travel as text and CurseForge ids as numbers; one that is not a number is logged and
// skipped, and the rest still go through.
void collect_alias_ids(const std::set<Identity>& learned, const std::set<Identity>& wanted,
                       std::vector<AliasId>& out) {
  for (const auto& alias : learned) {
    if (!wanted.contains(alias)) continue;
    if (alias.first == ModSource::Modrinth) {
      out.push_back({.source = ModSource::Modrinth, .text = alias.second, .number = std::nullopt});
    } else if (alias.first == ModSource::Curseforge) {
      auto id = parse_curseforge_id(alias.second);
      if (!id) {
        diag::write(fmt::format("[cross-ids] CurseForge alias {} is not an id: {}", alias.second,
                                id.error()));
        continue;
      }
      out.push_back({.source = ModSource::Curseforge, .text = {}, .number = *id});
    }
  }
}

}  // namespace quarnel::mods

/*
 * Finds the jars of a mods folder that only a client needs, renames them to ".disabled" and notes
 * the reason in a JSON sidecar. jar_server_classify runs the whole path: the enabled jars are
 * inspected, a plan is worked out in memory, then the renames and the sidecar write follow under
 * one lock. The side map it takes can be built from the jars' SHA-1 hashes through Modrinth
 * lookups. Sidecar reads and writes ask for a SidecarLock, whose mutex is shared per path within
 * the process. Functions that take the folder path and lock for themselves must not be called with
 * that lock held, since the mutex isn't recursive.
 */
#include "servers/content/quarantine.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <unordered_set>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/modrinth_records.hpp"
#include "mods/compat/violations.hpp"
#include "mods/identity/hash_lookup.hpp"
#include "mods/local/descriptors.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"
#include "servers/content/content_gates.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers::quarantine {

namespace fs = std::filesystem;
using mods::local::JarEnvironment;

// Only these exact lower-case words count. Anything else is Unstated, which leaves the decision to
// the environment the jar itself declares.
PlatformSide platform_side_from(std::string_view text) {
  if (text == "required") return PlatformSide::Required;
  if (text == "optional") return PlatformSide::Optional;
  if (text == "unsupported") return PlatformSide::Unsupported;
  return PlatformSide::Unstated;
}

namespace {

// The names of the folder's enabled jars (".jar" in any case), in listing order.
std::vector<std::string> enabled_jar_names(const fs::path& mods) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = util::lossy_utf8(it->path().filename().string());
    // "a.jar.disabled" doesn't end in ".jar", so jars already set aside are passed over when the
    // folder is classified again.
    if (util::ascii_lower(name).ends_with(".jar")) out.push_back(std::move(name));
  }
  return out;
}

// Ids are lowered before the duplicate test, so "Foo" and "foo" give one entry, in the order first
// declared. Optional dependencies and platform ids are dropped and can't keep another jar in
// place.
std::vector<std::string> required_mod_ids(const mods::local::ManifestDeps& manifest) {
  std::vector<std::string> out;
  for (const auto& dep : manifest.deps) {
    if (dep.kind != mods::local::DeclaredDepKind::Required || mods::local::is_platform_dep_id(dep.dep_id)) continue;
    std::string id = util::ascii_lower(dep.dep_id);
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
  }
  return out;
}

}  // namespace

std::vector<ServerJar> server_jar_inspect(const fs::path& mods, const SideMap& sides) {
  std::vector<ServerJar> out;
  for (auto& name : enabled_jar_names(mods)) {
    auto bytes = mods::local::read_jar_file(mods / name);
    // An unreadable jar is left out altogether, so it appears in no part of the plan and is not
    // renamed.
    if (!bytes) continue;
    ServerJar jar;
    jar.file_name = name;
    jar.environment = mods::local::read_environment(*bytes);
    if (auto manifest = mods::local::read_jar_descriptor(*bytes)) {
      for (const auto& p : manifest->provided) jar.provides.push_back(p.mod_id);
      jar.requires_ids = required_mod_ids(*manifest);
    }
    // Ids of nested jars count as provided by the outer one, so a client-only jar is kept when a
    // remaining jar needs a library bundled inside it.
    for (const auto& p : mods::local::read_jar_in_jar_provided(*bytes)) jar.provides.push_back(p.mod_id);
    if (auto side = sides.find(name); side != sides.end()) jar.platform_side = side->second;
    out.push_back(std::move(jar));
  }
  return out;
}

// Works on the inspected data alone. Jars are first marked by side, then marks are lifted from
// those that a remaining jar requires.
ClientOnlyPlan classify_client_only(const std::vector<ServerJar>& jars) {
  std::vector<bool> client_only(jars.size()), rescued(jars.size());
  for (std::size_t i = 0; i < jars.size(); ++i) {
    const auto side = jars[i].platform_side;
    // The platform's word outranks the jar's: Required or Optional keeps a jar even if it declares
    // itself client-only, and the declaration counts only when the platform states nothing.
    client_only[i] = side == PlatformSide::Unsupported ||
                     (side == PlatformSide::Unstated && jars[i].environment == JarEnvironment::Client);
  }
  // A rescued jar's own requirements start to count, so the pass repeats until nothing changes.
  // Say A stays and requires b, client-only B provides b and requires c, and client-only C
  // provides c: the first pass rescues B, the second C, the third changes nothing. Marks are only
  // ever lifted, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    // Only jars that stay add to this set. Two client-only jars that need just each other are
    // therefore both set aside.
    std::unordered_set<std::string> needed;
    for (std::size_t i = 0; i < jars.size(); ++i)
      if (!client_only[i])
        for (const auto& id : jars[i].requires_ids) needed.insert(mods::compat::normalize_mod_id(id));
    for (std::size_t i = 0; i < jars.size(); ++i) {
      if (!client_only[i]) continue;
      for (const auto& id : jars[i].provides) {
        if (needed.contains(mods::compat::normalize_mod_id(id))) {
          client_only[i] = false;
          rescued[i] = true;
          changed = true;
          break;
        }
      }
    }
  }
  ClientOnlyPlan plan;
  for (std::size_t i = 0; i < jars.size(); ++i) {
    (client_only[i] ? plan.set_aside : plan.kept).push_back(jars[i].file_name);
    // A rescued jar is also in kept, so this list is a subset of it and not a third group.
    if (rescued[i]) plan.kept_because_required.push_back(jars[i].file_name);
  }
  return plan;
}

// Answers with the first target that a jar outside the targets still requires, paired with that
// jar's name. Targets that need one another are no conflict, since they go together. Targets must
// be spelled exactly as the folder lists them.
std::optional<std::pair<std::string, std::string>> find_required_conflict(const fs::path& mods,
                                                                          const std::vector<std::string>& targets) {
  if (targets.empty()) return std::nullopt;
  const std::set<std::string> target_set(targets.begin(), targets.end());
  const auto jars = server_jar_inspect(mods, {});
  std::map<std::string, std::string> dependent_of;
  for (const auto& jar : jars) {
    if (target_set.contains(jar.file_name)) continue;
    // emplace leaves an existing entry alone, so the dependent reported for an id is the first one
    // in listing order.
    for (const auto& id : jar.requires_ids) dependent_of.emplace(mods::compat::normalize_mod_id(id), jar.file_name);
  }
  for (const auto& jar : jars) {
    if (!target_set.contains(jar.file_name)) continue;
    for (const auto& id : jar.provides)
      if (auto it = dependent_of.find(mods::compat::normalize_mod_id(id)); it != dependent_of.end())
        return std::pair{jar.file_name, it->second};
  }
  return std::nullopt;
}

namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Reading the bytes as unsigned keeps those from 0x80 up out of the control range below, so
  // UTF-8 text passes through unchanged.
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// Entries are added but not removed here, so the mutex pointer a SidecarLock takes stays valid
// after the registry mutex is released.
std::map<fs::path, std::unique_ptr<std::mutex>>& lock_registry() {
  static std::map<fs::path, std::unique_ptr<std::mutex>> locks;
  return locks;
}
// Together with the process id this keeps temp names apart, both between threads and between
// processes.
std::atomic<std::uint64_t> temp_counter{0};

}  // namespace

// One entry gives an opening brace, an indented line such as "a.jar.disabled": "client_only", and
// a closing brace with no newline after it. The comma goes before every entry but the first.
std::string quarantine_bytes(const QuarantineReasons& reasons) {
  if (reasons.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, value] : reasons) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    append_json_string(out, key);
    out += ": ";
    append_json_string(out, value);
  }
  out += "\n}";
  return out;
}

SidecarLock::SidecarLock(const fs::path& mods) : path_(mods / kQuarantineName) {
  std::mutex* m = nullptr;
  {
    // The registry mutex covers only the lookup and is released before the wait below, so a thread
    // waiting on one folder's sidecar doesn't hold up work on another's.
    const std::lock_guard registry(registry_mutex());
    auto& slot = lock_registry()[path_];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  lock_ = std::unique_lock(*m);
}

// All or nothing: a single value that isn't a string rejects the whole document.
tl::expected<QuarantineReasons, std::string> parse_quarantine_reasons(std::string_view text) {
  util::Json doc;
  try {
    doc = util::Json::parse(text);
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
  if (!doc.is_object()) return tl::unexpected(std::string("not a JSON object"));
  QuarantineReasons out;
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) return tl::unexpected("the value of " + key + " is not a string");
    out[key] = value.get<std::string>();
  }
  return out;
}

// A missing sidecar is the normal empty state, and a corrupt one is logged and treated as empty,
// so the next write replaces it. Any other read error is returned, which stops the callers that
// would go on to write over a file they couldn't read.
Result<QuarantineReasons> read_quarantine_reasons(const SidecarLock& lock) {
  std::string text;
  if (const auto ec = util::read_file_bytes(lock.path(), text)) {
    if (ec == std::errc::no_such_file_or_directory) return QuarantineReasons{};
    return error::fail(error::io_error(lock.path().string(), ec));
  }
  auto parsed = parse_quarantine_reasons(text);
  if (!parsed) {
    diag::write("servers: quarantine sidecar " + lock.path().string() + " is corrupt, starting empty: " + parsed.error());
    return QuarantineReasons{};
  }
  return std::move(*parsed);
}

Result<void> write_quarantine_reasons(const SidecarLock& lock, const QuarantineReasons& reasons) {
  // The temp file sits beside the sidecar, so the rename stays on one filesystem and swaps the
  // content in one step; a reader sees the old file or the new one, not half of either.
  const fs::path temp = lock.path().string() + ".tmp." + std::to_string(::getpid()) + "." +
                        std::to_string(temp_counter.fetch_add(1));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const std::string bytes = quarantine_bytes(reasons);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the disk only on close, so the stream is tested after it, and
    // before the rename makes the content current.
    out.close();
    if (!out) return error::fail(error::io_failure(temp.string(), "could not write the file"));
  }
  std::error_code ec;
  fs::rename(temp, lock.path(), ec);
  if (ec) {
    // A second error_code keeps the rename's own error intact for the report.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error::fail(error::io_error(lock.path().string(), ec));
  }
  return {};
}

// Labels are an extra to a listing, so a read failure is logged and costs the labels, not the
// listing.
QuarantineReasons quarantine_reasons_for_listing(const fs::path& mods) {
  const SidecarLock lock(mods);
  auto reasons = read_quarantine_reasons(lock);
  if (!reasons) {
    diag::write("servers: quarantine reasons unreadable, labelling none: " + reasons.error().message());
    return {};
  }
  return std::move(*reasons);
}

Result<void> drop_quarantine_reason(const fs::path& mods, const std::string& on_disk_name) {
  const SidecarLock lock(mods);
  auto reasons = read_quarantine_reasons(lock);
  if (!reasons) return error::fail(std::move(reasons.error()));
  // Entries are keyed by the name with ".disabled" on it. With nothing to erase there is no write,
  // so no sidecar is created for a folder without one.
  if (reasons->erase(on_disk_name) == 0) return {};
  return write_quarantine_reasons(lock, *reasons);
}

Result<std::vector<std::string>> set_aside_client_mods(const fs::path& mods, const std::vector<std::string>& names) {
  // Held from the read to the write, so another thread's change to the sidecar can't fall in
  // between and be lost.
  const SidecarLock lock(mods);
  auto reasons = read_quarantine_reasons(lock);
  if (!reasons) return error::fail(std::move(reasons.error()));
  std::vector<std::string> out;
  for (const auto& name : names) {
    auto from = join_content_name(mods, name, "path escapes mods dir");
    auto to = join_content_name(mods, name + ".disabled", "path escapes mods dir");
    // A name that join_content_name refuses is skipped, and the others are still handled.
    if (!from || !to) continue;
    if (const auto ec = platform::rename_no_replace(*from, *to)) {
      // The folder was inspected before the lock was taken, so a jar may have gone since; that is
      // no error.
      if (ec == std::errc::no_such_file_or_directory) continue;
      if (ec == std::errc::file_exists) {
        // Both files stay; the jar keeps loading until the user settles which one goes.
        diag::write("servers: not setting " + name + " aside: " + name + ".disabled already exists");
        continue;
      }
      return error::fail(error::io_error(to->string(), ec));
    }
    (*reasons)[name + ".disabled"] = "client_only";
    // Only jars that were really renamed get here, so the result can be shorter than the names
    // passed in.
    out.push_back(name + ".disabled");
  }
  if (!out.empty()) {
    if (auto written = write_quarantine_reasons(lock, *reasons); !written) return error::fail(std::move(written.error()));
  }
  return out;
}

// In the outcome, set_aside is the plan under the original names, while disabled holds what was
// renamed, with the suffix. If one of three planned jars is blocked by an existing ".disabled"
// file, set_aside has three names and disabled two.
Result<QuarantineOutcome> jar_server_classify(const fs::path& mods, const SideMap& sides) {
  auto plan = classify_client_only(server_jar_inspect(mods, sides));
  auto disabled = set_aside_client_mods(mods, plan.set_aside);
  if (!disabled) return error::fail(std::move(disabled.error()));
  return QuarantineOutcome{.disabled = std::move(*disabled),
                           .set_aside = std::move(plan.set_aside),
                           .kept = std::move(plan.kept),
                           .kept_because_required = std::move(plan.kept_because_required)};
}

// Maps file name to SHA-1 hex, the form platform_sides_by_hash takes. Unreadable jars are missing
// from it.
std::map<std::string, std::string> hash_folder_jars(const fs::path& mods) {
  std::map<std::string, std::string> out;
  for (auto& name : enabled_jar_names(mods)) {
    auto bytes = mods::local::read_jar_file(mods / name);
    if (!bytes) continue;
    out.emplace(std::move(name), network::hex_digest(network::DigestKind::Sha1, *bytes));
  }
  return out;
}

namespace {

constexpr std::size_t kBatch = 100;

std::string json_ids(std::span<const std::string> ids) { return util::Json(std::vector<std::string>(ids.begin(), ids.end())).dump(); }

}  // namespace

// An absent result means a request failed; an empty map means there was nothing to report. One
// failed batch discards the answers of earlier ones.
std::optional<std::map<std::string, PlatformSide>> modrinth_server_sides(std::vector<std::string> project_ids,
                                                                       const std::string& modrinth_base) {
  std::sort(project_ids.begin(), project_ids.end());
  // unique drops only neighbouring repeats, hence the sort before it.
  project_ids.erase(std::unique(project_ids.begin(), project_ids.end()), project_ids.end());
  std::map<std::string, PlatformSide> side_of;
  for (std::size_t at = 0; at < project_ids.size(); at += kBatch) {
    // With 250 ids the chunks hold 100, 100 and 50: at 200 the remainder of 50 is the smaller
    // value.
    const std::span<const std::string> chunk(project_ids.data() + at, std::min(kBatch, project_ids.size() - at));
    auto answer = mods::get_answer<std::vector<mods::modrinth::Sides>>(
        modrinth_base + "/v2/projects?ids=" + mods::percent_encode(json_ids(chunk)), mods::ModSource::Modrinth, false);
    if (!answer) return std::nullopt;
    for (const auto& p : *answer) side_of[p.id] = platform_side_from(p.server_side.value_or(""));
  }
  return side_of;
}

// Goes from hash to project, then from project to side, and back to file names. Copies of one jar
// under two names share a hash, which is sent once, yet each name gets its own entry.
SideMap platform_sides_by_hash(const std::map<std::string, std::string>& hashes, const std::string& modrinth_base) {
  if (hashes.empty()) return {};
  std::set<std::string> distinct;
  for (const auto& [name, sha1] : hashes) distinct.insert(sha1);
  const std::vector<std::string> all(distinct.begin(), distinct.end());
  std::map<std::string, std::string> project_of;  // lower-case SHA-1 → project id
  for (std::size_t at = 0; at < all.size(); at += kBatch) {
    const std::span<const std::string> chunk(all.data() + at, std::min(kBatch, all.size() - at));
    auto reply = mods::post_version_files(modrinth_base, chunk);
    // A failed batch gives an empty map rather than one built from the batches that got through.
    if (!reply || reply->status < 200 || reply->status > 299) return {};
    auto found = mods::read_version_files_learn(reply->body);
    if (!found) return {};
    for (auto& [sha1, version] : *found) project_of[sha1] = version.project_id;
  }
  if (project_of.empty()) return {};
  std::vector<std::string> projects;
  for (const auto& [sha1, project] : project_of) projects.push_back(project);
  auto side_of = modrinth_server_sides(std::move(projects), modrinth_base);
  if (!side_of) return {};
  SideMap out;
  for (const auto& [name, sha1] : hashes) {
    auto project = project_of.find(util::ascii_lower(sha1));
    // A jar with no known project, or whose project had no answer, gets no entry in the map.
    if (project == project_of.end()) continue;
    if (auto side = side_of->find(project->second); side != side_of->end()) out[name] = side->second;
  }
  return out;
}

}  // namespace quarnel::servers::quarantine

/*
 * Finds out which project and build the unidentified jars in a server folder are, and writes the
 * answers into the folder's sidecar rows. enrich_server_folder scans for candidates, asks Modrinth
 * and, where due, CurseForge, turns both answers into a plan and applies it. The lower-case SHA-1
 * is the key that joins these steps. A failed lookup does not fail the run: it withholds the tried
 * mark, so rows left unidentified are asked about again next time. The two commands hold a
 * content-write claim on the server throughout.
 */
#include "servers/install/enrich.hpp"

#include "core/app.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/identity/fingerprint.hpp"
#include "mods/identity/hash_lookup.hpp"
#include "network/request.hpp"
#include "servers/content/content_gates.hpp"
#include "servers/content/content_sidecar.hpp"
#include "servers/records/server_lookup.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers::enrich {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Upper limit of hashes in one Modrinth request. CurseForge fingerprints are not split by it.
constexpr std::size_t kChunk = 100;

// This and the next two records mirror the nesting of the answer, data.exactMatches[].file, so
// that it can be decoded; read_cf_fingerprint_matches then flattens it to a list of files.
struct CfFingerprintMatch {
  CfFingerprintFile file;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::enrich", "CfFingerprintMatch"};
  static constexpr auto kFields = std::tuple(ipc::field("file", &CfFingerprintMatch::file));
};
struct CfFingerprintData {
  std::vector<CfFingerprintMatch> exact_matches;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::enrich", "CfFingerprintData"};
  static constexpr auto kFields = std::tuple(ipc::field("exactMatches", &CfFingerprintData::exact_matches));
};
struct CfFingerprintEnvelope {
  CfFingerprintData data;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::enrich", "CfFingerprintEnvelope"};
  static constexpr auto kFields = std::tuple(ipc::field("data", &CfFingerprintEnvelope::data));
};

bool has_control_character(std::string_view key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The cast matters where char is signed: a byte above 7F would be negative there, and the test
    // against 0x20 would take any non-ASCII letter for a control character.
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
    if (c == 0xc2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(key[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

// A request that never got an answer as ModsNetwork for its URL; anything else unchanged.
Error as_lookup_error(Error e, const std::string& url) { return mods::as_mods_network(std::move(e), url); }

}  // namespace

Result<Candidates> scan_enrich_candidates(const fs::path& folder, bool use_curseforge) {
  // Reconciling comes first, so that the rows looked at follow what is in the folder now.
  auto jars = sidecar::reconcile_on_list(folder);
  if (!jars) return error::fail(std::move(jars.error()));
  Candidates out;
  for (const auto& jar : *jars) {
    // Rows that have a source or carry the tried mark are left out, which keeps repeated runs from
    // asking about them again.
    if (jar.record.source || jar.record.enrich_attempted) continue;
    const std::string sha1 = util::ascii_lower(jar.record.sha1);
    out.hashes.push_back(sha1);
    if (!use_curseforge) continue;
    // The record holds the name without the suffix: a disabled b.jar lies on disk as
    // b.jar.disabled.
    const std::string on_disk = jar.enabled ? jar.record.filename : jar.record.filename + ".disabled";
    std::string bytes;
    // A jar that cannot be read loses its fingerprint only. Its SHA-1 comes from the record and is
    // already in the list for Modrinth.
    if (util::read_file_bytes(folder / on_disk, bytes)) continue;
    out.fingerprints.emplace_back(
        mods::curseforge_fingerprint({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}), sha1);
  }
  return out;
}

Result<std::map<std::string, VersionLite>> modrinth_versions_by_sha1(const std::vector<std::string>& hashes,
                                                                     const std::string& modrinth_base) {
  std::map<std::string, VersionLite> hits;
  const std::string url = modrinth_base + "/v2/version_files";
  // With 250 hashes this sends 100, 100 and 50, at offsets 0, 100 and 200. An empty list sends
  // nothing and gives an empty map.
  for (std::size_t at = 0; at < hashes.size(); at += kChunk) {
    const std::span<const std::string> chunk(hashes.data() + at, std::min(kChunk, hashes.size() - at));
    auto reply = mods::post_version_files(modrinth_base, chunk);
    if (!reply) return error::fail(std::move(reply.error()));
    if (reply->status < 200 || reply->status > 299) return error::fail(mods::catalogue_status_error(url, reply->status));
    auto answer = mods::decode_answer<std::map<std::string, VersionLite>>(reply->body, mods::ModSource::Modrinth);
    if (!answer) return error::fail(std::move(answer.error()));
    // The keys are lowered to match the hashes from the scan, because plan_enrichment looks them
    // up by exact text.
    for (auto& [sha1, version] : *answer) hits[util::ascii_lower(sha1)] = std::move(version);
  }
  return hits;
}

Result<std::vector<CfFingerprintFile>> read_cf_fingerprint_matches(std::uint16_t status, std::string_view body,
                                                                   const std::string& url) {
  // The status is judged before decoding, as the body of a refusal need not have the shape of a
  // match list.
  if (auto refused = mods::check_curseforge_status(status, body, url)) return error::fail(std::move(*refused));
  auto envelope = mods::decode_answer<CfFingerprintEnvelope>(body, mods::ModSource::Curseforge);
  if (!envelope) return error::fail(std::move(envelope.error()));
  std::vector<CfFingerprintFile> out;
  for (auto& match : envelope->data.exact_matches) out.push_back(std::move(match.file));
  return out;
}

Result<std::map<std::string, CfHit>> curseforge_fingerprint_matches(
    const std::optional<std::string>& key, const std::vector<std::pair<std::uint32_t, std::string>>& fingerprints,
    const std::string& curseforge_base) {
  // A missing key and a malformed one are told apart here, and neither leads to a request.
  if (!key) return error::fail(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Missing});
  if (has_control_character(*key)) return error::fail(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid});
  std::map<std::uint32_t, std::string> sha1_of;
  std::vector<std::uint32_t> all;
  for (const auto& [fingerprint, sha1] : fingerprints) {
    // The answer names fingerprints, so this map leads back to the SHA-1. Identical jars bring the
    // same pair, so overwriting changes nothing, though the fingerprint is then sent twice.
    sha1_of[fingerprint] = sha1;
    all.push_back(fingerprint);
  }
  const std::string url = curseforge_base + "/v1/fingerprints";
  auto reply = mods::post_fingerprints(curseforge_base, *key, all);
  if (!reply) return error::fail(as_lookup_error(std::move(reply.error()), url));
  auto files = read_cf_fingerprint_matches(reply->status, reply->body, url);
  if (!files) return error::fail(std::move(files.error()));
  std::map<std::string, CfHit> hits;
  for (const auto& f : *files) {
    auto it = sha1_of.find(f.file_fingerprint);
    // A file whose fingerprint was not asked about is ignored.
    if (it == sha1_of.end()) continue;
    // The numeric ids become text, the form EnrichUpdate uses for both catalogues. An empty
    // display name becomes no value, so that it does not end up as a blank version number.
    hits[it->second] = {.project_id = std::to_string(f.mod_id),
                        .file_id = std::to_string(f.id),
                        .display_name = f.display_name.empty() ? std::nullopt : std::optional(f.display_name)};
  }
  return hits;
}

EnrichPlan plan_enrichment(const std::vector<std::string>& hashes, const std::map<std::string, VersionLite>& modrinth,
                           bool modrinth_ok, const std::map<std::string, CfHit>& curseforge, bool curseforge_ok,
                           bool curseforge_due) {
  EnrichPlan plan;
  for (const auto& sha1 : hashes) {
    // Modrinth wins when both catalogues know the jar; CurseForge is consulted for the rest.
    if (auto m = modrinth.find(sha1); m != modrinth.end()) {
      plan.updates[sha1] = {.project_id = m->second.project_id,
                            .version_id = m->second.id,
                            .name = m->second.name,
                            .version_number = m->second.version_number,
                            .source = mods::ModSource::Modrinth};
    } else if (auto c = curseforge.find(sha1); c != curseforge.end()) {
      // The CurseForge file id serves as the version id and its display name as the version
      // number. The name stays empty, since the hit holds no separate one.
      plan.updates[sha1] = {.project_id = c->second.project_id,
                            .version_id = c->second.file_id,
                            .name = std::nullopt,
                            .version_number = c->second.display_name,
                            .source = mods::ModSource::Curseforge};
    }
  }
  // Updates and tried marks are independent. If Modrinth answers but a due CurseForge lookup
  // fails, the Modrinth hits are still planned and nothing is marked as tried. When CurseForge is
  // not due, Modrinth's success is enough.
  if (modrinth_ok && (curseforge_ok || !curseforge_due)) plan.attempted.insert(hashes.begin(), hashes.end());
  return plan;
}

Result<void> apply_enrichment(const fs::path& folder, const EnrichPlan& plan) {
  // The rows are loaded afresh under the guard and matched by SHA-1, not by position in the
  // earlier scan, so rows added or removed during the lookups do not shift the results onto other
  // jars.
  const sidecar::Guard guard(folder);
  auto rows = sidecar::load(guard);
  if (!rows) return error::fail(std::move(rows.error()));
  for (auto& row : *rows) {
    const std::string sha1 = util::ascii_lower(row.sha1);
    if (auto u = plan.updates.find(sha1); u != plan.updates.end()) {
      // Each row with this hash is updated, so two copies of a jar both get the identity although
      // the plan counts them once. An empty name or version number replaces the old value.
      row.source = u->second.source;
      row.project_id = u->second.project_id;
      row.version_id = u->second.version_id;
      row.name = u->second.name;
      row.version_number = u->second.version_number;
    }
    // Set whether or not the jar was identified. For an unknown jar this mark is what makes the
    // next scan skip it.
    if (plan.attempted.contains(sha1)) row.enrich_attempted = true;
  }
  return sidecar::save(guard, *rows);
}

Result<std::uint32_t> enrich_server_folder(const fs::path& folder, bool use_curseforge) {
  auto candidates = scan_enrich_candidates(folder, use_curseforge);
  if (!candidates) return error::fail(std::move(candidates.error()));
  // With no candidates the run ends here, before any request.
  if (candidates->hashes.empty()) return 0u;
  // The error is not returned. Say Modrinth fails and CurseForge identifies 2 of 5 distinct jars:
  // the answer is 2, none is marked as tried, and the next scan picks up the other 3.
  auto modrinth = modrinth_versions_by_sha1(candidates->hashes, std::string(mods::kModrinthApi));
  const bool modrinth_ok = modrinth.has_value();
  std::map<std::string, CfHit> cf_hits;
  // Starts as true so that a run without fingerprints to send counts as having nothing outstanding
  // at CurseForge.
  bool curseforge_ok = true;
  if (use_curseforge && !candidates->fingerprints.empty()) {
    // The key is read again here. If it has gone since the caller checked, the lookup fails as
    // Missing and the rows stay unmarked.
    auto cf = curseforge_fingerprint_matches(mods::curseforge_key(), candidates->fingerprints,
                                             std::string(mods::kCurseForgeApi));
    curseforge_ok = cf.has_value();
    if (cf) cf_hits = std::move(*cf);
  }
  const auto plan = plan_enrichment(candidates->hashes, modrinth_ok ? *modrinth : std::map<std::string, VersionLite>{},
                                    modrinth_ok, cf_hits, curseforge_ok, use_curseforge);
  // Counts planned identities, but reaches the caller only once the rows are saved.
  const auto count = static_cast<std::uint32_t>(plan.updates.size());
  if (auto applied = apply_enrichment(folder, plan); !applied) return error::fail(std::move(applied.error()));
  return count;
}

namespace {

// The claim is taken before the folder is resolved and lasts through the network requests.
// CurseForge takes part only if a key is stored.
Result<std::uint32_t> server_enrich_mods(core::App& app, std::string id) {
  auto claim = servers_runtime::server_claims().claim_content_write(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return enrich_server_folder(paths->mods, mods::curseforge_key().has_value());
}

Result<std::uint32_t> server_enrich_plugins(core::App& app, std::string id) {
  auto claim = servers_runtime::server_claims().claim_content_write(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto paths = records::server_paths_for(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  // Passing false means no jar is read for a fingerprint, and the tried mark depends on Modrinth
  // alone.
  return enrich_server_folder(paths->plugins, false);
}

}  // namespace

void register_server_enrich_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_enrich_mods>(
      "server_enrich_mods", ipc::Mode::Async, {"app", "id"},
      " Asks the catalogues which project and build each unidentified server mod is, by its hashes;\n"
      " answers how many were identified."));
  registry.add(ipc::def_command<&server_enrich_plugins>(
      "server_enrich_plugins", ipc::Mode::Async, {"app", "id"},
      " The same for the server's plugins, asked of Modrinth only."));
}

}  // namespace quarnel::servers::enrich

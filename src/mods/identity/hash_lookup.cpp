/*
 * Turns hashes and fingerprints into request bodies, posts them to the two catalogues, and decodes
 * the replies into small structs for the callers. Posting and reading are separate steps: the post
 * functions return the raw gated response, and a caller hands the body text to the reader that
 * suits its purpose. The CurseForge reply has two sets of private records, one for enrichment and
 * one for learning, which the readers flatten into one plain struct per match. Nothing is kept
 * between calls, and a reader's failure is the decoder's own text.
 */
#include "mods/identity/hash_lookup.hpp"

#include "mods/catalogues/catalogue_http.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

namespace {

// Records ending in E mirror the reply nesting for enrichment, data.exactMatches[].file, and take
// the file's own id. Those ending in L walk the same nesting for learning and take the hashes in
// its place.
struct CfFileE {
  std::uint32_t id = 0;
  std::uint32_t modId = 0;
  std::uint32_t fileFingerprint = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::enrich", "CfFingerprintFile"};
  static constexpr auto kFields = std::tuple(ipc::field("id", &CfFileE::id),
                                             ipc::field("modId", &CfFileE::modId),
                                             ipc::field("fileFingerprint", &CfFileE::fileFingerprint));
};
struct CfMatchE {
  std::uint32_t id = 0;
  CfFileE file;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::enrich", "CfFingerprintMatch"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &CfMatchE::id), ipc::field("file", &CfMatchE::file));
};
struct CfDataE {
  std::vector<CfMatchE> exactMatches;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::enrich", "CfFingerprintData"};
  static constexpr auto kFields = std::tuple(ipc::field("exactMatches", &CfDataE::exactMatches));
};
struct CfEnvelopeE {
  CfDataE data;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::enrich", "CfFingerprintEnvelope"};
  static constexpr auto kFields = std::tuple(ipc::field("data", &CfEnvelopeE::data));
};

struct CfHashL {
  std::string value;
  std::uint32_t algo = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cross_ids", "CfHash"};
  static constexpr auto kFields =
      std::tuple(ipc::field("value", &CfHashL::value), ipc::field("algo", &CfHashL::algo));
};
struct CfFileL {
  std::uint32_t modId = 0;
  std::uint32_t fileFingerprint = 0;
  // The one field of these private records marked as defaulted; the rest are declared plainly.
  std::vector<CfHashL> hashes;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cross_ids", "CfFile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("modId", &CfFileL::modId),
                 ipc::field("fileFingerprint", &CfFileL::fileFingerprint),
                 ipc::field("hashes", &CfFileL::hashes).defaulted());
};
struct CfMatchL {
  CfFileL file;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cross_ids", "CfMatch"};
  static constexpr auto kFields = std::tuple(ipc::field("file", &CfMatchL::file));
};
struct CfDataL {
  std::vector<CfMatchL> exactMatches;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cross_ids", "CfData"};
  static constexpr auto kFields = std::tuple(ipc::field("exactMatches", &CfDataL::exactMatches));
};
struct CfEnvelopeL {
  CfDataL data;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cross_ids", "CfEnvelope"};
  static constexpr auto kFields = std::tuple(ipc::field("data", &CfEnvelopeL::data));
};

// Decodes the body into a map with the keys as sent, then rebuilds it under lower-case keys, so
// callers must look up with lower-case hashes.
template <class T>
tl::expected<std::map<std::string, T>, std::string> lowered_map(const std::string& body) {
  auto read = read_answer<std::map<std::string, T>>(body);
  if (!read) return tl::unexpected(std::move(read.error()));
  std::map<std::string, T> out;
  // Keys that differ only in case fall together, and the later one in map order wins: upper-case
  // letters sort first, so with "AB" and "ab" the value of "ab" stays.
  for (auto& [key, value] : *read) out.insert_or_assign(util::ascii_lower(key), std::move(value));
  return out;
}

}  // namespace

// Order and duplicates are kept; only the case changes. An empty span still gives a complete body
// with an empty "hashes" array.
std::string version_files_body(std::span<const std::string> hashes) {
  util::OrderedJson body = {{"algorithm", "sha1"}, {"hashes", util::OrderedJson::array()}};
  for (const auto& h : hashes) body["hashes"].push_back(util::ascii_lower(h));
  return body.dump();
}

// Fingerprints go out as JSON numbers, not strings, in the order given and with duplicates kept.
std::string fingerprints_body(std::span<const std::uint32_t> fingerprints) {
  util::OrderedJson body = {{"fingerprints", util::OrderedJson::array()}};
  for (const auto f : fingerprints) body["fingerprints"].push_back(f);
  return body.dump();
}

Result<network::GatedResponse> post_version_files(const std::string& modrinth_base,
                                                  std::span<const std::string> hashes) {
  return catalogue_post(modrinth_base + "/v2/version_files", {{"content-type", "application/json"}},
                        version_files_body(hashes));
}

Result<network::GatedResponse> post_fingerprints(const std::string& curseforge_base,
                                                 const std::string& key,
                                                 std::span<const std::uint32_t> fingerprints) {
  // Calls the network layer directly rather than through catalogue_post, which the Modrinth lookup
  // uses. The key travels in a header, so it is in neither the URL nor the body.
  return network::network_post(curseforge_base + "/v1/fingerprints",
                               {{"x-api-key", key}, {"content-type", "application/json"}},
                               fingerprints_body(fingerprints), "mods");
}

tl::expected<std::map<std::string, MrVersionLite>, std::string> read_version_files_enrich(
    const std::string& body) {
  return lowered_map<MrVersionLite>(body);
}

tl::expected<std::map<std::string, VersionLite>, std::string> read_version_files_learn(
    const std::string& body) {
  return lowered_map<VersionLite>(body);
}

tl::expected<std::vector<CfEnrichMatch>, std::string> read_fingerprints_enrich(
    const std::string& body) {
  auto read = read_answer<CfEnvelopeE>(body);
  if (!read) return tl::unexpected(std::move(read.error()));
  std::vector<CfEnrichMatch> out;
  // file_id comes from the nested file's id, not from the id that stands on the match itself.
  for (const auto& m : read->data.exactMatches)
    out.push_back({.file_id = m.file.id, .mod_id = m.file.modId, .fingerprint = m.file.fileFingerprint});
  return out;
}

tl::expected<std::vector<CfLearnMatch>, std::string> read_fingerprints_learn(
    const std::string& body) {
  auto read = read_answer<CfEnvelopeL>(body);
  if (!read) return tl::unexpected(std::move(read.error()));
  std::vector<CfLearnMatch> out;
  // The loop variables are non-const references so that the hash strings can be moved out of the
  // decoded reply, which is local and dropped on return. Matches and their hashes keep the reply's
  // order.
  for (auto& m : read->data.exactMatches) {
    CfLearnMatch match{.mod_id = m.file.modId, .fingerprint = m.file.fileFingerprint, .hashes = {}};
    for (auto& h : m.file.hashes) match.hashes.push_back({std::move(h.value), h.algo});
    out.push_back(std::move(match));
  }
  return out;
}

}  // namespace quarnel::mods

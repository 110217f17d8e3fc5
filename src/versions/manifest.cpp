/*
 * Downloads the list of game versions, sorts it and keeps it in a single cached slot, and supplies
 * the fetch and freshness helpers that the loader lists also use. A request goes from fetch_body,
 * which turns a non-2xx status into an error, to fetch_value, which parses the text.
 * ManifestCache::fetch holds its mutex only to read or replace the slot, so simultaneous misses
 * may each download.
 */
#include "versions/manifest.hpp"

#include <algorithm>
#include <cstdlib>

#include "network/request.hpp"
#include "network/response.hpp"
#include "versions/endpoints.hpp"
#include "versions/fetch.hpp"

namespace quarnel::versions {

namespace {

// The type stays plain text here, so that fetch can drop one row of an unknown type and keep the
// others.
struct RawEntry {
  std::string id;
  std::string type;
  std::string url;
  std::string release_time;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::manifest", "RawEntry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &RawEntry::id), ipc::field("type", &RawEntry::type),
                 ipc::field("url", &RawEntry::url),
                 ipc::field("release_time", &RawEntry::release_time).wire("releaseTime"));
};

struct RawManifest {
  std::vector<RawEntry> versions;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::manifest", "RawManifest"};
  static constexpr auto kFields = std::tuple(ipc::field("versions", &RawManifest::versions));
};

// Lower ranks are listed first; the value after the switch places anything outside the four named
// types last.
int rank(VersionType t) {
  switch (t) {
    case VersionType::Release:
      return 0;
    case VersionType::Snapshot:
      return 1;
    case VersionType::OldBeta:
      return 2;
    case VersionType::OldAlpha:
      return 3;
  }
  return 4;
}

}  // namespace

// An unset variable, or one whose bytes utf8_problem objects to, yields the fallback. Emptiness is
// not tested here.
std::string env_or(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (!value || network::utf8_problem(value)) return fallback;
  return value;
}

// A clock reading at or before the stored time counts as age zero. Ages are cut to whole seconds
// before the inclusive comparison, so with a limit of 300 seconds an age of 300.9 is still fresh.
bool list_is_fresh(std::chrono::steady_clock::time_point stored,
                   std::chrono::steady_clock::time_point now) {
  const auto age = now > stored ? std::chrono::duration_cast<std::chrono::seconds>(now - stored)
                                : std::chrono::seconds(0);
  return age <= kListFreshFor;
}

std::string manifest_url() { return env_or(kManifestUrlVar, kDefaultManifestUrl); }

// Orders by type, then newest date, then id. Dates compare as text, which matches time order only
// while they share one format and UTC offset.
void sort_version_entries(std::vector<VersionEntry>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const VersionEntry& a, const VersionEntry& b) {
    if (rank(a.version_type) != rank(b.version_type))
      return rank(a.version_type) < rank(b.version_type);
    if (a.release_date != b.release_date) return a.release_date > b.release_date;
    return a.id < b.id;
  });
}

Result<std::vector<VersionEntry>> ManifestCache::fetch() {
  {
    std::lock_guard lock(mutex_);
    if (slot_ && list_is_fresh(slot_->second, now_())) return slot_->first;
  }
  auto raw = fetch_strict<RawManifest>(manifest_url(), "versions");
  if (!raw) return error::fail(std::move(raw.error()));
  std::vector<VersionEntry> rows;
  rows.reserve(raw->versions.size());
  for (auto& entry : raw->versions) {
    const auto type = util::from_token<VersionType>(entry.type);
    if (!type) continue;
    rows.push_back(VersionEntry{std::move(entry.id), *type, std::move(entry.release_time),
                                std::move(entry.url)});
  }
  sort_version_entries(rows);
  std::lock_guard lock(mutex_);
  // Stores a copy stamped after the download; a failed fetch returns earlier and leaves the old
  // slot untouched.
  slot_.emplace(rows, now_());
  return rows;
}

ManifestCache& manifest_cache() {
  static ManifestCache cache;
  return cache;
}

Result<std::vector<VersionEntry>> fetch_version_manifest() { return manifest_cache().fetch(); }

// The pointer refers into the caller's list, so it is valid only while that list lives and is not
// changed. Null means no row has the id.
const VersionEntry* find_version_entry(const std::vector<VersionEntry>& list, std::string_view id) {
  for (const auto& row : list)
    if (row.id == id) return &row;
  return nullptr;
}

Result<std::string> fetch_body(const std::string& url, std::string_view label) {
  auto response = network::network_get(url, {}, label);
  if (!response) return error::fail(std::move(response.error()));
  if (response->status < 200 || response->status > 299)
    return error::fail(network::http_status_error(url, response->status));
  // The explicit move is needed because a member of a local is not moved automatically on return.
  return std::move(response->body);
}

Result<util::Json> fetch_value(const std::string& url, std::string_view label) {
  auto body = fetch_body(url, label);
  if (!body) return error::fail(std::move(body.error()));
  // When an object repeats a key, the last value wins.
  auto doc = util::parse_record_text(*body, util::RepeatedKeys::KeepLast);
  if (!doc) return error::fail(network::bad_response_error(label, url, "parse: " + doc.error()));
  return doc->root();
}

// Other network failures and other statuses give false. loader_meta_get relies on this to tell a
// game version without a loader from a failed request.
bool is_http_404(const Error& error) {
  const auto* network = error.get<error::variants::Network>();
  if (!network) return false;
  const auto* status = std::get_if<error::NetworkFailure::HttpStatus>(&network->failure.value);
  return status && status->status == 404;
}

}  // namespace quarnel::versions

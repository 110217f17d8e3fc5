/*
 * Looks up download addresses and SHA-1 values for many CurseForge files. The key is checked once,
 * then the ids are posted in chunks whose answers are merged into one map by file id. An error
 * leaves the function at once and discards what earlier chunks had gathered.
 */
#include "mods/modpack/cf_api/bulk.hpp"

#include <algorithm>

#include "mods/modpack/cf_api/api.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"

namespace quarnel::mods::modpack::cf_api {

Result<std::map<std::uint64_t, CfFileSource>> cf_get_files(const std::string& base,
                                                           std::span<const std::uint64_t> file_ids,
                                                           const std::optional<std::string>& key) {
  std::map<std::uint64_t, CfFileSource> out;
  if (file_ids.empty()) return out;
  auto checked = checked_key(key);
  if (!checked) return error::fail(std::move(checked.error()));
  const std::string url = base + "/v1/mods/files";
  for (std::size_t at = 0; at < file_ids.size(); at += kBulkChunk) {
    // The minimum keeps the last slice inside the span: 250 ids go out as 100, 100 and 50.
    // Repeated ids are sent as given.
    const auto chunk = file_ids.subspan(at, std::min(kBulkChunk, file_ids.size() - at));
    util::Json body = util::Json::object();
    body["fileIds"] = std::vector<std::uint64_t>(chunk.begin(), chunk.end());
    auto response = catalogue_post(
        url, {{std::string(kKeyHeader), *checked}, {"content-type", "application/json"}},
        util::dump_compact(body), kLabel);
    if (!response) return error::fail(std::move(response.error()));
    // Comes before decoding, so an error answer is reported by its status and not as a malformed
    // body.
    if (auto failure = check_curseforge_status(response->status, response->body, url))
      return error::fail(std::move(*failure));
    auto answer = decode_answer<BulkResp>(response->body, ModSource::Curseforge);
    if (!answer) return error::fail(std::move(answer.error()));
    for (auto& file : answer->data) {
      CfFileSource source{.download_url = std::move(file.downloadUrl), .sha1 = std::nullopt};
      const auto sha1 = std::find_if(file.hashes.begin(), file.hashes.end(),
                                     [](const BulkHash& h) { return h.algo == 1; });
      // Without an algo-1 hash `sha1` stays empty as an optional, which differs from a hash sent
      // as an empty string.
      if (sha1 != file.hashes.end()) source.sha1 = util::ascii_lower(sha1->value);
      // A later entry replaces the address and the hash together, so the two are not mixed from
      // different entries.
      out.insert_or_assign(file.id, std::move(source));
    }
  }
  return out;
}

}  // namespace quarnel::mods::modpack::cf_api

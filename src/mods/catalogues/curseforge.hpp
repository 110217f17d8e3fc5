#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/curseforge_records.hpp"
#include "mods/catalogues/platform.hpp"

namespace quarnel::mods {

// The CurseForge catalogue; every request carries the user's key.
class CurseForgeClient : public ModPlatform {
 public:
  CurseForgeClient(std::string base, std::optional<std::string> key)
      : base_(std::move(base)), key_(std::move(key)) {}

  ModSource source() const override { return ModSource::Curseforge; }
  Result<ModSearchPage> search(const ModSearchQuery& query) override;
  Result<ModProject> project(const std::string& project_id) override;
  Result<std::vector<ModVersion>> versions(const std::string& project_id, const OptText& mc_version,
                                           OptLoader loader) override;
  Result<ResolvedDeps> resolve_deps(const ModVersion& build, const OptText& mc_version,
                                    OptLoader loader) override;
  Result<std::vector<ModSummary>> summaries(std::span<const std::string> project_ids) override;
  Result<std::vector<ModVersion>> versions_by_ids(std::span<const std::string> ids) override;
  Result<std::vector<ModVersion>> datapack_versions(const std::string& project_id,
                                                    const OptText& mc_version) override;
  Result<ChangelogResult> changelog(const std::string& project_id,
                                    const std::string& target_version_id,
                                    const OptText& base_version_id) override;

 private:
  std::optional<Error> require_key() const;
  network::Headers key_header() const;
  template <class T>
  Result<T> get(const std::string& url) const;
  template <class T>
  Result<T> post(const std::string& url, std::string body) const;
  // The ids that read as numbers, posted in batches of at most 100, the answers mapped in order.
  template <class Record, class Map>
  auto posted(const std::string& address, std::string_view member,
              std::span<const std::string> ids_text, Map map) const
      -> Result<std::vector<std::invoke_result_t<Map, const Record&>>>;
  Result<std::vector<curseforge::File>> file_page(const std::string& project_id,
                                                  const OptText& mc_version,
                                                  OptLoader loader) const;

  std::string base_;
  std::optional<std::string> key_;
};

// Whether the key can travel as a header value: no C0 or C1 control character, no DEL.
bool key_is_header_safe(std::string_view key);

// Whether CurseForge reached us with an answer about the key, or could not be reached.
enum class CfVerdict { Passed, KeyRefused, Unreachable };
CfVerdict classify_cf_status(std::uint16_t status, std::string_view body);

// The error of a refused (401, 403) answer: unreachable for challenge pages and gateways; else
// the stored key is cleared through the key source and the key counts as invalid.
Error curseforge_failure(std::uint16_t status, std::string_view body, const std::string& url);

// 401 and 403 as curseforge_failure decides, 404 ModsNotFound of CurseForge, any other status
// outside 2xx ModsNetwork; none for 2xx.
std::optional<Error> check_curseforge_status(std::uint16_t status, std::string_view body,
                                             const std::string& url);

// A download address of CurseForge's file servers made sendable: they carry the file name as it
// was uploaded, spaces and all, and a space is not valid in a URL.
std::string cdn_address(std::string url);

ModSummary cf_mod_to_summary(const curseforge::Mod& mod);
ModVersion cf_file_to_version(const curseforge::File& file, std::string project_id);

// The most hits one search gathers, however large the page size asked for.
inline constexpr std::uint32_t kMaxSearchHits = 1000;

}  // namespace quarnel::mods

/*
 * Completes a pack's CurseForge entries that still have no address by a bulk lookup of their file
 * ids, filling in address and checksum. What cannot be completed leaves `files` and becomes a row
 * in `unresolvable`. The steps share positions into `files`, which hold because nothing is erased
 * until the closing give_up.
 */
#include "mods/modpack/cf_api/resolve_files.hpp"

#include <algorithm>

#include "mods/catalogues/catalogue_readers.hpp"
#include "mods/modpack/cf_api/bulk.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::modpack {

namespace {

bool is_pending(const ModpackFile& file) {
  return file.source == ModSource::Curseforge && file.url.empty();
}

// Takes the entries out from the last position to the first, each as one unresolvable row.
void give_up(ModpackSummary& summary, const std::vector<std::size_t>& ascending,
             const ModpackEndpoints& endpoints,
             const std::map<std::uint64_t, cf_api::CfFileSource>* found) {
  // Erasing from the back keeps the remaining positions right: with 1 and 3, taking out 1 first
  // would move entry 3 to 2.
  for (auto at = ascending.rbegin(); at != ascending.rend(); ++at) {
    ModpackFile file = std::move(summary.files[*at]);
    summary.files.erase(summary.files.begin() + static_cast<std::ptrdiff_t>(*at));
    UnresolvableReason reason = UnresolvableReason::HostNotAllowed;
    std::optional<std::string> sha1;
    if (!file.sha1.empty()) sha1 = file.sha1;
    if (found) {
      // The caller sets the address before it tests the checksum, so an entry that has one got
      // this far for want of a checksum.
      reason = file.url.empty() ? UnresolvableReason::DistributionDisabled
                                : UnresolvableReason::MissingChecksum;
      if (!sha1 && reason == UnresolvableReason::DistributionDisabled) {
        if (const auto id = read_numeric_id(file.version_id)) {
          if (const auto entry = found->find(*id); entry != found->end()) sha1 = entry->second.sha1;
        }
      }
    }
    // The initialisers run in the order written, so `project_id` is read for the address before it
    // is moved out.
    summary.unresolvable.push_back(ModpackUnresolvable{
        .reason = reason,
        .mod_name = std::move(file.name),
        .manual_action_url = endpoints.curseforge_website + "/projects/" + file.project_id,
        .filename = std::move(file.filename),
        .size = file.size,
        .sha1 = std::move(sha1),
        .project_id = std::move(file.project_id),
    });
  }
}

}  // namespace

std::vector<std::uint64_t> curseforge_file_ids(std::span<const ModpackFile> files,
                                               std::span<const std::size_t> positions) {
  std::vector<std::uint64_t> ids;
  ids.reserve(positions.size());
  // Ids that are not numbers are skipped, so the result can be shorter than `positions` and must
  // not be matched to it by index.
  for (const auto at : positions) {
    if (const auto id = read_numeric_id(files[at].version_id)) ids.push_back(*id);
  }
  return ids;
}

void resolve_curseforge_files(ModpackSummary& summary, const ModpackEndpoints& endpoints,
                              const std::optional<std::string>& key) {
  std::vector<std::size_t> pending;
  for (std::size_t at = 0; at < summary.files.size(); ++at)
    if (is_pending(summary.files[at])) pending.push_back(at);
  if (pending.empty()) return;
  if (!key) return give_up(summary, pending, endpoints, nullptr);
  const auto ids = curseforge_file_ids(summary.files, pending);
  const auto found = cf_api::cf_get_files(endpoints.curseforge_api, ids, key);
  if (!found) return give_up(summary, pending, endpoints, nullptr);

  std::vector<std::size_t> failed;
  for (const auto at : pending) {
    ModpackFile& file = summary.files[at];
    const auto id = read_numeric_id(file.version_id);
    const auto entry = id ? found->find(*id) : found->end();
    if (entry == found->end() || !entry->second.download_url) {
      failed.push_back(at);
      continue;
    }
    file.url = *entry->second.download_url;
    // The pack's own checksum wins over the lookup's.
    if (file.sha1.empty() && entry->second.sha1) file.sha1 = *entry->second.sha1;
    // A checksum of nothing but white space counts as none.
    if (util::trim_white_space(file.sha1).empty()) failed.push_back(at);
  }
  give_up(summary, failed, endpoints, &*found);
}

}  // namespace quarnel::mods::modpack

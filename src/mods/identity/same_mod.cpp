/*
 * Sorts incoming jars into already installed, repeated within the batch, or new, by intersecting
 * their sets of mod ids, and separately reads a world folder's last write time. Installed sets are
 * tried before earlier incoming ones, both in index order, and the first match decides.
 */
#include "mods/identity/same_mod.hpp"

#include <sys/stat.h>

namespace quarnel::mods {

namespace {

// The smallest id the two sets share.
std::optional<std::string> shared_id(const ModIdSet& a, const ModIdSet& b) {
  auto i = a.begin();
  auto j = b.begin();
  // Both sets are sorted, so stepping past the lesser id never skips a common one.
  while (i != a.end() && j != b.end()) {
    if (*i == *j) return *i;
    if (*i < *j) {
      ++i;
    } else {
      ++j;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<SameModVerdict> classify_same_mods(const std::vector<std::optional<ModIdSet>>& incoming,
                                               const std::vector<ModIdSet>& installed) {
  std::vector<SameModVerdict> out;
  std::vector<std::size_t> kept;
  for (std::size_t n = 0; n < incoming.size(); ++n) {
    const auto& ids = incoming[n];
    if (!ids) {
      out.push_back({SameModVerdict::Distinct{}});
      continue;
    }
    std::optional<SameModVerdict> verdict;
    for (std::size_t k = 0; k < installed.size() && !verdict; ++k)
      if (auto id = shared_id(*ids, installed[k]))
        verdict = SameModVerdict{SameModVerdict::Installed{k, std::move(*id)}};
    for (std::size_t k = 0; k < kept.size() && !verdict; ++k)
      if (auto id = shared_id(*ids, *incoming[kept[k]]))
        verdict = SameModVerdict{SameModVerdict::EarlierInBatch{kept[k], std::move(*id)}};
    if (!verdict) {
      verdict = SameModVerdict{SameModVerdict::Distinct{}};
      // Only items found distinct are compared with later ones: given {a}, {a, b}, {b} and nothing
      // installed, the second repeats the first, and the third is distinct because the second was
      // not kept.
      kept.push_back(n);
    }
    out.push_back(std::move(*verdict));
  }
  return out;
}

std::uint64_t world_recency_ms(const std::filesystem::path& world_folder) {
  struct stat st {};
  if (::stat((world_folder / "level.dat").c_str(), &st) != 0 &&
      ::stat(world_folder.c_str(), &st) != 0)
    return 0;
  // A time before 1970 would wrap to a huge value in the unsigned cast.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

}  // namespace quarnel::mods

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// Which incoming jars would be a second copy of a mod, judged only by the mod ids they declare.
namespace quarnel::mods {

using ModIdSet = std::set<std::string>;

struct SameModVerdict {
  struct Installed {
    std::size_t index = 0;  // in the installed list
    std::string shared_id;
    bool operator==(const Installed&) const = default;
  };
  struct EarlierInBatch {
    std::size_t index = 0;  // of the earlier incoming item
    std::string shared_id;
    bool operator==(const EarlierInBatch&) const = default;
  };
  struct Distinct {
    bool operator==(const Distinct&) const = default;
  };
  std::variant<Installed, EarlierInBatch, Distinct> value;
  bool operator==(const SameModVerdict&) const = default;
};

// One verdict per incoming item (absent: its ids could not be read), in order.
std::vector<SameModVerdict> classify_same_mods(const std::vector<std::optional<ModIdSet>>& incoming,
                                               const std::vector<ModIdSet>& installed);

// When a world was last played: level.dat's last write, else the folder's, in Unix ms; 0 when
// neither can be read.
std::uint64_t world_recency_ms(const std::filesystem::path& world_folder);

}  // namespace quarnel::mods

#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

// Which worlds hold an entry for a library file name, and whether each is the library's own
// copy, judged by content: a same-named entry of other bytes belongs to the player.
namespace quarnel::datapacks {

struct WorldPlacement {
  std::string world;
  std::filesystem::path path;
  std::string name;   // the entry's own name in the folder
  bool ours = false;  // a file whose SHA-1 is the library copy's
};

struct PlacementScan {
  std::vector<WorldPlacement> placements;
  std::vector<std::pair<std::string, error::Error>> unchecked;  // worlds that could not be examined
};

// `library_sha1` none: nothing is read and no entry is ours.
error::Result<PlacementScan> placements_of(const std::filesystem::path& instance,
                                           std::string_view filename,
                                           const std::optional<std::string>& library_sha1);

// Held around every change to a world's datapacks entries or the pack names in its level.dat;
// never together with the registry lock.
std::mutex& world_link_lock();

}  // namespace quarnel::datapacks

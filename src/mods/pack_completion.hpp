#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"

// What a self-completing modpack has yet to fetch on its first launch.
namespace quarnel::mods {

struct PendingFile {
  std::string display_name;        // the pattern when the manifest gives no name
  std::string pattern;             // verbatim from the manifest
  std::optional<std::string> url;  // display only; opened only when the user clicks it
  std::string destination;         // one folder name under the game folder

  friend bool operator==(const PendingFile&, const PendingFile&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::pack_completion", "PendingFile",
                                         " One file a self-completing pack has yet to fetch."};
  static constexpr auto kFields =
      std::tuple(ipc::field("display_name", &PendingFile::display_name),
                 ipc::field("pattern", &PendingFile::pattern), ipc::field("url", &PendingFile::url),
                 ipc::field("destination", &PendingFile::destination));
};

struct PackCompletion {
  std::uint32_t total = 0;  // usable manifest entries
  std::vector<PendingFile> outstanding;

  friend bool operator==(const PackCompletion&, const PackCompletion&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::pack_completion", "PackCompletion",
      " The files a self-completing pack announces, and those not on disk yet. While some are\n"
      " outstanding, dependency complaints are advisory: the pack fills itself in on first\n"
      " launch."};
  static constexpr auto kFields =
      std::tuple(ipc::field("total", &PackCompletion::total),
                 ipc::field("outstanding", &PackCompletion::outstanding));
};

}  // namespace quarnel::mods

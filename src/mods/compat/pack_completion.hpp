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

// One row of `.minecraft/config/missing_mods_checker.json`, a JSON array in which a
// self-completing pack announces the files it fetches itself on its first start. Absent and
// null members are both absent; members not listed are ignored.
struct RawEntry {
  std::optional<std::string> url;
  std::optional<std::string> pattern;  // '*' matches any run of characters
  std::optional<std::string> display_name;
  std::optional<std::string> destination;  // a folder relative to `.minecraft`

  friend bool operator==(const RawEntry&, const RawEntry&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::pack_completion", "RawEntry", {}, ipc::Case::Camel};
  static constexpr auto kFields =
      std::tuple(ipc::field("url", &RawEntry::url), ipc::field("pattern", &RawEntry::pattern),
                 ipc::field("display_name", &RawEntry::display_name),
                 ipc::field("destination", &RawEntry::destination));
};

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

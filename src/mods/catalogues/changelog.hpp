/*
 * Holds the records for an update's changelog: a result carries one section per version shown,
 * plus a count when the list was cut. Each type describes itself to the ipc code, with kSpec
 * naming the record and kFields pairing a name with each member pointer.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"

namespace quarnel::mods {

struct ChangelogSection {
  std::string version_id;
  std::string version_number;
  std::optional<std::string> published_at;
  // Also stays empty when the request for the notes fails, so an empty text does not prove that
  // the author wrote none.
  std::string body_html;

  friend bool operator==(const ChangelogSection&, const ChangelogSection&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::changelog", "ChangelogSection",
      " One version's changelog, ready to render. `body_html` is already sanitized\n"
      " (Modrinth markdown → HTML, CurseForge HTML → sanitized); empty when the\n"
      " author published no notes."};
  // A new member needs its own entry here. Nothing ties the tuple to the struct, so the code would
  // still compile without one.
  static constexpr auto kFields =
      std::tuple(ipc::field("version_id", &ChangelogSection::version_id),
                 ipc::field("version_number", &ChangelogSection::version_number),
                 ipc::field("published_at", &ChangelogSection::published_at),
                 ipc::field("body_html", &ChangelogSection::body_html));
};

struct ChangelogResult {
  std::vector<ChangelogSection> sections;
  std::optional<std::uint32_t> truncated;  // the window's total when it held more than the cap

  friend bool operator==(const ChangelogResult&, const ChangelogResult&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::changelog", "ChangelogResult",
      " The full cumulative changelog for one update. `sections` are newest→oldest.\n"
      " `truncated` = the window's total count when it exceeded the cap (20 sections)."};
  static constexpr auto kFields = std::tuple(ipc::field("sections", &ChangelogResult::sections),
                                             ipc::field("truncated", &ChangelogResult::truncated));
};

}  // namespace quarnel::mods

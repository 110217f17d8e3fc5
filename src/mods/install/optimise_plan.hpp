/*
 * Holds the plan of the performance set as plain values, together with the tables that give them
 * their JSON form and type descriptions. An OptimisePlan owns a list of OptimiseEntry, each
 * carrying one OptimiseEntryStatus and perhaps an OptimiseNote. The enum is described through free
 * functions found by its type, the structs through their own kSpec and kFields. The types compare
 * member by member and do not check that their members agree, so whoever fills a plan must keep
 * them consistent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "util/token_enum.hpp"

// The one-click performance set: which curated mods an instance would get.
namespace quarnel::mods {

// A tick optimiser's advisory: strongest where the client hosts the integrated server.
enum class OptimiseNote { SinglePlayerTick };

// Each row ties an enumerator to its snake_case token and its type-level name; a new enumerator
// needs a row here and a text in the docs table below.
inline constexpr util::EnumName<OptimiseNote> optimise_note_names[] = {
    {OptimiseNote::SinglePlayerTick, "single_player_tick", "SinglePlayerTick"},
};
inline constexpr std::string_view optimise_note_docs[] = {
    " Optimises the game tick: helps most in single-player and LAN games, where the client\n"
    " hosts the integrated server; on a remote dedicated server it does not speed the server\n"
    " up but does no harm.",
};

// The unnamed parameter only selects the overload by its type, so the value passed does not
// matter. The same holds for the two functions below.
constexpr std::span<const util::EnumName<OptimiseNote>> enum_names(OptimiseNote) {
  return optimise_note_names;
}
constexpr std::span<const std::string_view> variant_docs(OptimiseNote) {
  return optimise_note_docs;
}
constexpr ipc::TypeMeta type_meta(OptimiseNote) {
  return {"quarnel_lib::mods::optimise", "OptimiseNote",
          " A per-entry advisory shown beside the entry in the dialog."};
}

QUARNEL_TOKEN_ENUM_JSON(OptimiseNote)

}  // namespace quarnel::mods


namespace quarnel::mods {

// Written as {"status": "<name>"} inside the entry's own "status" member.
struct OptimiseEntryStatus {
  struct WillInstall : ipc::UnitValue<"will_install", "WillInstall"> {};
  struct AlreadyInstalled : ipc::UnitValue<"already_installed", "AlreadyInstalled"> {};
  struct UnavailableForVersion
      : ipc::UnitValue<"unavailable_for_version", "UnavailableForVersion"> {};
  struct ConflictOptifine : ipc::UnitValue<"conflict_optifine", "ConflictOptifine"> {};
  struct Unknown : ipc::UnitValue<"unknown", "Unknown"> {};

  using Value =
      std::variant<WillInstall, AlreadyInstalled, UnavailableForVersion, ConflictOptifine, Unknown>;
  // A default-constructed status holds the first alternative, WillInstall, so code that builds an
  // entry should set the status explicitly.
  Value value;
  friend bool operator==(const OptimiseEntryStatus&, const OptimiseEntryStatus&) = default;

  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::mods::optimise", "OptimiseEntryStatus",
                                         "status",
                                         " How one curated mod stands against the instance."};
};

// Entries are built by position from a braced list, so member order matters: swapping key and
// title would still compile and silently exchange their texts.
struct OptimiseEntry {
  std::string key;
  std::string title;
  OptimiseEntryStatus status;
  std::optional<OptimiseNote> note;
  std::optional<VersionRef> version;  // only for will_install
  // Set and left empty together with version, both taken from the same build.
  std::optional<std::string> version_number;

  friend bool operator==(const OptimiseEntry&, const OptimiseEntry&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::optimise", "OptimiseEntry",
                                         " One curated mod the optimisation considered."};
  // The quoted names are given apart from the members, so renaming a member leaves the name on the
  // page's side unchanged, while editing the string changes it.
  static constexpr auto kFields =
      std::tuple(ipc::field("key", &OptimiseEntry::key).doc(" The curated catalogue key."),
                 ipc::field("title", &OptimiseEntry::title).doc(" Display title."),
                 ipc::field("status", &OptimiseEntry::status),
                 ipc::field("note", &OptimiseEntry::note).doc(" Advisory shown beside the entry."),
                 ipc::field("version", &OptimiseEntry::version)
                     .doc(" Only for `will_install`: the exact build the front end installs."),
                 ipc::field("version_number", &OptimiseEntry::version_number)
                     .doc(" Only for `will_install`: the build's version text."));
};

// With an unsupported loader the entries stay empty and the count stays 0, which the flag tells
// apart from a plan that merely found nothing to install.
struct OptimisePlan {
  bool loader_unsupported = false;  // vanilla: nothing to install
  std::vector<OptimiseEntry> entries;
  // Kept by hand next to entries, not derived from them: two will_install entries and one unknown
  // must give 2.
  std::uint32_t install_count = 0;

  friend bool operator==(const OptimisePlan&, const OptimisePlan&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::optimise", "OptimisePlan",
      " What the one-click performance set would install into an instance."};
  static constexpr auto kFields =
      std::tuple(ipc::field("loader_unsupported", &OptimisePlan::loader_unsupported)
                     .doc(" The instance has no mod loader: there is nothing to install."),
                 ipc::field("entries", &OptimisePlan::entries)
                     .doc(" The considered mods, in catalogue order."),
                 ipc::field("install_count", &OptimisePlan::install_count)
                     .doc(" Entries whose status is `will_install`; drives the confirm button."));
};

}  // namespace quarnel::mods

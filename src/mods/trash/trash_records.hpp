/*
 * Holds the plain answer records of an uninstall and an undo, together with what the codec needs
 * to name them. A receipt's token is the key a later restore takes; the restore then answers with
 * a report of display names and skip reasons. The structs describe themselves through `kSpec` and
 * `kFields`, while the enum, which has no members to do that, is described by free functions and
 * tables beside it.
 */
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// What uninstalling into the trash and restoring from it answer.
namespace quarnel::mods {

struct UninstalledItem {
  std::string sha1;
  std::string name;

  friend bool operator==(const UninstalledItem&, const UninstalledItem&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::trash", "UninstalledItem"};
  // The strings are the field names in the serialised form, separate from the C++ names: renaming
  // a member alone leaves the format as it was, changing a string does not.
  static constexpr auto kFields = std::tuple(ipc::field("sha1", &UninstalledItem::sha1),
                                             ipc::field("name", &UninstalledItem::name));
};

// The token is filled in even when `items` is empty, so test `items`, not the token, to learn
// whether there is anything to undo.
struct UninstallReceipt {
  std::string token;
  std::vector<UninstalledItem> items;

  friend bool operator==(const UninstallReceipt&, const UninstallReceipt&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::trash", "UninstallReceipt",
      " `token` undoes the whole batch; `items` are the mods it removed, in the\n"
      " order asked. No items (every digest was already gone) = nothing to undo."};
  static constexpr auto kFields = std::tuple(ipc::field("token", &UninstallReceipt::token),
                                             ipc::field("items", &UninstallReceipt::items));
};

// Why a trashed mod stayed in the trash.
enum class RestoreSkipReason { NameTaken, Missing, AlreadyInstalled };

inline constexpr util::EnumName<RestoreSkipReason> restore_skip_reason_names[] = {
    {RestoreSkipReason::NameTaken, "name_taken", "NameTaken"},
    {RestoreSkipReason::Missing, "missing", "Missing"},
    {RestoreSkipReason::AlreadyInstalled, "already_installed", "AlreadyInstalled"},
};
// These rows carry no enumerator, so position is their only link to the reasons: keep them in the
// order of the name table above.
inline constexpr std::string_view restore_skip_reason_docs[] = {
    " A file already answers to the mod's name, in either spelling — never overwritten.",
    " The jar is no longer in the trash.",
    " The same jar, or another build of the same project, is installed again.",
};

// The unnamed parameter only selects the overload by enum type; its value is ignored and the whole
// table is returned.
constexpr std::span<const util::EnumName<RestoreSkipReason>> enum_names(RestoreSkipReason) {
  return restore_skip_reason_names;
}
constexpr std::span<const std::string_view> variant_docs(RestoreSkipReason) {
  return restore_skip_reason_docs;
}
constexpr ipc::TypeMeta type_meta(RestoreSkipReason) {
  return {"quarnel_lib::mods::trash", "RestoreSkipReason"};
}

QUARNEL_TOKEN_ENUM_JSON(RestoreSkipReason)

}  // namespace quarnel::mods


namespace quarnel::mods {

// Built by position as {name, reason}, so the member order matters to callers.
struct SkippedRestore {
  std::string name;
  RestoreSkipReason reason = RestoreSkipReason::Missing;

  friend bool operator==(const SkippedRestore&, const SkippedRestore&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::trash", "SkippedRestore"};
  static constexpr auto kFields = std::tuple(ipc::field("name", &SkippedRestore::name),
                                             ipc::field("reason", &SkippedRestore::reason));
};

struct RestoreReport {
  std::vector<std::string> restored;
  std::vector<SkippedRestore> skipped;
  // True is distinct from two empty lists: it tells the caller the entry itself was not there.
  bool expired = false;

  friend bool operator==(const RestoreReport&, const RestoreReport&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::trash", "RestoreReport",
      " `restored` and `skipped[].name` are display names. `expired`: the token's\n"
      " entry is gone (purged) and nothing was restored."};
  static constexpr auto kFields = std::tuple(ipc::field("restored", &RestoreReport::restored),
                                             ipc::field("skipped", &RestoreReport::skipped),
                                             ipc::field("expired", &RestoreReport::expired));
};

}  // namespace quarnel::mods

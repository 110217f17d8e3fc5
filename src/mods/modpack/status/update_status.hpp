/*
 * Defines the answers an update check can give, with the descriptions the ipc layer needs, and
 * declares the functions that produce them. A check first becomes either an UpdateCheckTarget or a
 * NotCheckableReason; its outcome is then held in ModpackUpdateStatus, and a batch pairs each
 * outcome with its instance id. The alternatives keep a lasting obstacle apart from an attempt
 * that failed, so a caller can tell when trying again may help.
 */
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "data_root/data_root.hpp"
#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "mods/modpack/schema/records.hpp"
#include "mods/modpack/source/endpoints.hpp"
#include "util/token_enum.hpp"

// Whether a pack instance has a newer version of its pack to move to.
namespace quarnel::mods::modpack {

// plan_update_check tests for these in the order they are declared and reports the first that
// applies.
enum class NotCheckableReason { NotAPack, NoProvenance, NeedsCurseforgeKey };
// Pairs each value with its snake_case token and its type-level name. A new reason needs a row
// here as well as a text in not_checkable_reason_docs.
inline constexpr util::EnumName<NotCheckableReason> not_checkable_reason_names[] = {
    {NotCheckableReason::NotAPack, "not_a_pack", "NotAPack"},
    {NotCheckableReason::NoProvenance, "no_provenance", "NoProvenance"},
    {NotCheckableReason::NeedsCurseforgeKey, "needs_curseforge_key", "NeedsCurseforgeKey"},
};
// The argument's value is ignored; its type alone selects this overload, as with type_meta and
// variant_docs below.
constexpr std::span<const util::EnumName<NotCheckableReason>> enum_names(NotCheckableReason) {
  return not_checkable_reason_names;
}
constexpr ipc::TypeMeta type_meta(NotCheckableReason) {
  return {"quarnel_lib::modpack::update_status", "NotCheckableReason",
          " Why a pack instance admits no update check: a lasting condition, not a failure."};
}
// The texts do not name their values, so position is the only link: keep them in the order of the
// enum.
inline constexpr std::string_view not_checkable_reason_docs[] = {
    " Made by hand; it never had a modpack source.",
    " Imported from a file the user picked or dropped: no project and version to compare.",
    " A CurseForge pack, but no CurseForge API key is stored.",
};
constexpr std::span<const std::string_view> variant_docs(NotCheckableReason) {
  return not_checkable_reason_docs;
}
QUARNEL_TOKEN_ENUM_JSON(NotCheckableReason)

struct ModpackUpdateStatus {
  struct UpToDate : ipc::UnitValue<"up_to_date", "UpToDate", " The installed version is the newest."> {};
  // Carries the whole catalogue entry that pick_update chose, not just its id.
  struct UpdateAvailable {
    static constexpr const char* tag = "update_available";
    static constexpr const char* name = "UpdateAvailable";
    static constexpr const char* doc = " A newer version exists.";
    ModpackVersionEntry entry;
    // Self can be deduced as const or non-const, so one member list serves both reading an object
    // and filling it.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("entry", self.entry);
    }
    friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
  };
  // The same check gives this answer again until the instance record or the stored key changes.
  struct NotCheckable {
    static constexpr const char* tag = "not_checkable";
    static constexpr const char* name = "NotCheckable";
    static constexpr const char* doc = " The instance admits no update check.";
    NotCheckableReason reason = NotCheckableReason::NotAPack;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const NotCheckable&, const NotCheckable&) = default;
  };
  // Holds a failed catalogue read and, in a batch, also an instance record that could not be
  // loaded.
  struct CheckFailed {
    static constexpr const char* tag = "check_failed";
    static constexpr const char* name = "CheckFailed";
    static constexpr const char* doc = " The check was tried and failed; `message` says why.";
    std::string message;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("message", self.message);
    }
    friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
  };

  using Value = std::variant<UpToDate, UpdateAvailable, NotCheckable, CheckFailed>;
  // UpToDate is the first alternative, so a default-constructed status holds it. Set the value
  // before treating it as an answer.
  Value value;
  friend bool operator==(const ModpackUpdateStatus&, const ModpackUpdateStatus&) = default;

  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::modpack::update_status", "ModpackUpdateStatus",
                                         "kind", " The update state of one pack instance."};
};

// The id is needed to match an answer to its request, because batch entries come in the order the
// checks finished, not in the order of the ids.
struct ModpackInstanceUpdate {
  std::string instance_id;
  ModpackUpdateStatus status;

  friend bool operator==(const ModpackInstanceUpdate&, const ModpackInstanceUpdate&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::update_status", "ModpackInstanceUpdate",
                                         " One instance's answer in a batch update check."};
  // Lists the members by pointer, so a member added above has to be added here too.
  static constexpr auto kFields = std::tuple(ipc::field("instance_id", &ModpackInstanceUpdate::instance_id),
                                             ipc::field("status", &ModpackInstanceUpdate::status));
};

// What to ask, or why nothing can be asked.
struct UpdateCheckTarget {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  // Not part of the catalogue request, which uses the project id alone; pick_update compares it
  // with the newest entry's id.
  std::string installed_version_id;
  friend bool operator==(const UpdateCheckTarget&, const UpdateCheckTarget&) = default;
};
// A null source means the instance is not a pack. Project and version must both be non-null,
// though an empty string is accepted, and the key flag matters for CurseForge only.
std::variant<NotCheckableReason, UpdateCheckTarget> plan_update_check(
    const std::optional<ModSource>& source, const std::optional<std::string>& project_id,
    const std::optional<std::string>& version_id, bool has_curseforge_key);

// The newest version by `date_published` (compared as text; ties keep the catalogue's order)
// when it is not the installed one; none for an empty list.
std::optional<ModpackVersionEntry> pick_update(const std::vector<ModpackVersionEntry>& versions,
                                               std::string_view installed_version_id);

// One instance's check from its instance.json. Fails only when the record cannot be read.
Result<ModpackUpdateStatus> check_pack_update(const data_root::DataRoot& root, std::string_view instance_id,
                                              const ModpackEndpoints& endpoints = {});

// At most this many checks of a batch run at once.
inline constexpr std::size_t kUpdateChecksInFlight = 6;

// Every id checked (twice when given twice), entries in the order the checks finished.
std::vector<ModpackInstanceUpdate> check_pack_updates(const data_root::DataRoot& root,
                                                      const std::vector<std::string>& instance_ids,
                                                      const ModpackEndpoints& endpoints = {});

}  // namespace quarnel::mods::modpack

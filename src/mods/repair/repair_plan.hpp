/*
 * Describes a repair offer as plain data and says, next to the data, how it is written as JSON.
 * Token tables name the enums, kSpec and kFields describe the records, and a tag plus a fields
 * function describes each alternative of a variant. Cited mods become ResolvedMod entries with a
 * tier that tells how firm the catalogue match is; those entries, or lists of installed mods, end
 * up inside one RepairPlan alternative. The tokens, tags and key names are what a reader of the
 * JSON depends on, so a rename here changes the output even where the C++ still compiles.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/search.hpp"
#include "util/token_enum.hpp"

// The repair a diagnosed log can offer, as the front end confirms it: the kinds, the mods a log
// cites and how each was found in the catalogues, and the plan itself. Only ever written.
namespace quarnel::mods::repair {

// What kind of fix a diagnosis points at.
enum class RepairKind {
  RaiseHeap,
  ReinstallLoader,
  RedownloadMod,
  ResolveConflict,
  InstallMissingMods,
  DisableBlockingMods,
  // Has no alternative in RepairPlan. The tests expect a request for this kind to succeed without
  // giving a plan.
  RemoveClientServerMods,
  InstallFixMod,
};
// Each row pairs an enumerator with its JSON token and its C++ name. The tokens of the kinds that
// have a plan equal the tag of the matching RepairPlan alternative, so the two must be changed
// together; a new enumerator needs a row here as well.
inline constexpr util::EnumName<RepairKind> repair_kind_names[] = {
    {RepairKind::RaiseHeap, "raise_heap", "RaiseHeap"},
    {RepairKind::ReinstallLoader, "reinstall_loader", "ReinstallLoader"},
    {RepairKind::RedownloadMod, "redownload_mod", "RedownloadMod"},
    {RepairKind::ResolveConflict, "resolve_conflict", "ResolveConflict"},
    {RepairKind::InstallMissingMods, "install_missing_mods", "InstallMissingMods"},
    {RepairKind::DisableBlockingMods, "disable_blocking_mods", "DisableBlockingMods"},
    {RepairKind::RemoveClientServerMods, "remove_client_server_mods", "RemoveClientServerMods"},
    {RepairKind::InstallFixMod, "install_fix_mod", "InstallFixMod"},
};
// The argument's value is ignored: its type alone picks this overload over the one for CitedKind.
constexpr std::span<const util::EnumName<RepairKind>> enum_names(RepairKind) {
  return repair_kind_names;
}
// The path is plain text that differs from the C++ namespace around it, so moving or renaming the
// type does not update it.
constexpr ipc::TypeMeta type_meta(RepairKind) {
  return {"quarnel_lib::logs::diagnose::repair", "RepairKind",
          " The kind of fix a diagnosis offers; the plan is built on demand."};
}
QUARNEL_TOKEN_ENUM_JSON(RepairKind)

enum class CitedKind { Missing, VersionMismatch };
inline constexpr util::EnumName<CitedKind> cited_kind_names[] = {
    {CitedKind::Missing, "missing", "Missing"},
    {CitedKind::VersionMismatch, "version_mismatch", "VersionMismatch"},
};
constexpr std::span<const util::EnumName<CitedKind>> enum_names(CitedKind) {
  return cited_kind_names;
}
constexpr ipc::TypeMeta type_meta(CitedKind) {
  return {"quarnel_lib::logs::diagnose::repair", "CitedKind",
          " Why a log names a mod: it is missing, or present in another version."};
}
QUARNEL_TOKEN_ENUM_JSON(CitedKind)

// A mod a log names by its mod id.
struct CitedMod {
  // Kept as the log spells it. Matching works on a looser key, so "Just_Enough-Items" can find
  // "Just Enough Items", but the spelling here is passed on unchanged.
  std::string id;
  // Chooses a build only when it equals the build's number in full; otherwise the newest build is
  // taken. A cited "9" against a lone build 0.5.3 therefore still gives 0.5.3.
  std::optional<std::string> version;
  // Steers the lookup: a VersionMismatch first tries the project of the installed row, while a
  // Missing mod goes straight to the catalogue search.
  CitedKind kind = CitedKind::Missing;

  // A new member joins this comparison by itself, but reaches the JSON only once it is also listed
  // in kFields.
  friend bool operator==(const CitedMod&, const CitedMod&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::repair", "CitedMod",
                                         " A mod a log names by its mod id."};
  // The order of the tuple is the order of the keys in the output; a test compares the dumped text
  // and expects id, version, kind.
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &CitedMod::id).doc(" The mod id as the log writes it."),
      ipc::field("version", &CitedMod::version).doc(" The version the log names, if any."),
      ipc::field("kind", &CitedMod::kind));
};

// One build proposed for a cited mod.
struct ResolvedCandidate {
  VersionRef target;
  ModSummary display;
  // The number meant for display, such as "3.0", as opposed to the catalogue's own build id in
  // target, such as "sb3".
  std::string version_label;

  friend bool operator==(const ResolvedCandidate&, const ResolvedCandidate&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cited_resolve", "ResolvedCandidate",
                                         " One build proposed for a cited mod."};
  static constexpr auto kFields =
      std::tuple(ipc::field("target", &ResolvedCandidate::target).doc(" The build to install."),
                 ipc::field("display", &ResolvedCandidate::display).doc(" The project card."),
                 ipc::field("version_label", &ResolvedCandidate::version_label)
                     .doc(" The build's version number."));
};

// How sure the catalogue search is about a cited mod.
struct ResolveTier {
  // Given when a hit's slug or name equals the cited id once case and separators are set aside:
  // "sophisticated-backpacks" for "sophisticatedbackpacks".
  struct Exact {
    static constexpr const char* tag = "exact";
    static constexpr const char* name = "Exact";
    ResolvedCandidate candidate;
    // Self is deduced, so one body serves const and mutable objects. It hands f each key with its
    // member, in output order; a member left out here is not written.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("candidate", self.candidate);
    }
    friend bool operator==(const Exact&, const Exact&) = default;
  };
  struct Fuzzy {
    static constexpr const char* tag = "fuzzy";
    static constexpr const char* name = "Fuzzy";
    std::vector<ResolvedCandidate> candidates;  // 1 to 5, in search order
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("candidates", self.candidates);
    }
    friend bool operator==(const Fuzzy&, const Fuzzy&) = default;
  };
  // Carries no data. It also stands for a catalogue that could not be reached and for an id such
  // as "--" that leaves nothing to search for.
  struct Unresolved : ipc::UnitValue<"unresolved", "Unresolved"> {};

  using Value = std::variant<Exact, Fuzzy, Unresolved>;
  // A default-constructed tier holds Exact with an empty candidate, because a variant starts as
  // its first alternative. Set the tier explicitly when nothing was found.
  Value value;
  friend bool operator==(const ResolveTier&, const ResolveTier&) = default;

  // The tag goes under the key "tier" inside the tier's own object, so within a ResolvedMod it is
  // read as ["tier"]["tier"].
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::mods::cited_resolve", "ResolveTier", "tier",
      " One build the program is sure of, a short list to choose from, or nothing."};
};

struct ResolvedMod {
  CitedMod cited;
  ResolveTier tier;

  friend bool operator==(const ResolvedMod&, const ResolvedMod&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cited_resolve", "ResolvedMod",
                                         " A cited mod with what the catalogues offer for it."};
  static constexpr auto kFields =
      std::tuple(ipc::field("cited", &ResolvedMod::cited), ipc::field("tier", &ResolvedMod::tier));
};

// An installed mod a server's mod-list rejection names.
struct BlockingMod {
  // The spelling that found the row first: when "alpha" and "ALPHA" both name one row, "alpha"
  // stays.
  std::string mod_id;
  // Copied in the row's own letter case, whereas the dependency map is keyed in lower case;
  // compare the two with case folded.
  std::string sha1;
  std::string name;
  // Display names, not ids. Mods that are themselves in the list to disable are left out, so two
  // listed mods that require each other both have an empty list.
  std::vector<std::string> breaks;
  std::optional<ModSource> source;
  std::optional<std::string> project_id;

  friend bool operator==(const BlockingMod&, const BlockingMod&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::repair", "BlockingMod",
                                         " An installed mod that keeps the player off a server."};
  static constexpr auto kFields =
      std::tuple(ipc::field("mod_id", &BlockingMod::mod_id).doc(" The id the server named."),
                 ipc::field("sha1", &BlockingMod::sha1).doc(" SHA-1 of the installed jar."),
                 ipc::field("name", &BlockingMod::name),
                 ipc::field("breaks", &BlockingMod::breaks)
                     .doc(" Installed mods whose jars require this one: disabling it breaks them."),
                 ipc::field("source", &BlockingMod::source),
                 ipc::field("project_id", &BlockingMod::project_id));
};

// An installed mod a conflict report names.
struct ConflictCandidate {
  std::string sha1;
  std::string name;
  // True in the tests for a jar with only a Fabric descriptor in a Forge instance.
  bool compat_flagged = false;
  // Empty for a jar with no known project and for a project that lists no builds.
  std::optional<VersionRef> swap_target;
  std::optional<std::string> swap_version_label;

  friend bool operator==(const ConflictCandidate&, const ConflictCandidate&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::repair", "ConflictCandidate",
                                         " An installed mod that a conflict report names."};
  static constexpr auto kFields = std::tuple(
      ipc::field("sha1", &ConflictCandidate::sha1), ipc::field("name", &ConflictCandidate::name),
      ipc::field("compat_flagged", &ConflictCandidate::compat_flagged)
          .doc(" The offline scan suspects the jar was built for another loader: a hint only."),
      ipc::field("swap_target", &ConflictCandidate::swap_target)
          .doc(" A newer build of the same project to switch to, if any."),
      ipc::field("swap_version_label", &ConflictCandidate::swap_version_label)
          .doc(" That build's version number."));
};

// A confirmable fix. Building it changes nothing.
struct RepairPlan {
  struct RaiseHeap {
    static constexpr const char* tag = "raise_heap";
    static constexpr const char* name = "RaiseHeap";
    // The instance's present limit. A plan exists only if the target is higher: with 8192 MB of
    // memory the target is 4096, so an instance already at 4096 gets none.
    std::uint32_t from_mb = 0;
    std::uint32_t to_mb = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("from_mb", self.from_mb);
      f("to_mb", self.to_mb);
    }
    friend bool operator==(const RaiseHeap&, const RaiseHeap&) = default;
  };
  struct ReinstallLoader {
    static constexpr const char* tag = "reinstall_loader";
    static constexpr const char* name = "ReinstallLoader";
    instances::LoaderKind loader = instances::LoaderKind::Vanilla;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("loader", self.loader);
    }
    friend bool operator==(const ReinstallLoader&, const ReinstallLoader&) = default;
  };
  struct RedownloadMod {
    static constexpr const char* tag = "redownload_mod";
    static constexpr const char* name = "RedownloadMod";
    // Identifies the installed row to replace. The target is the build that row already records,
    // not a newer one.
    std::string old_sha1;
    // The row's plain file name, without the ".disabled" ending a switched-off jar has on disk.
    std::string filename;
    VersionRef target;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("old_sha1", self.old_sha1);
      f("filename", self.filename);
      f("target", self.target);
    }
    friend bool operator==(const RedownloadMod&, const RedownloadMod&) = default;
  };
  struct ResolveConflict {
    static constexpr const char* tag = "resolve_conflict";
    static constexpr const char* name = "ResolveConflict";
    std::vector<ConflictCandidate> candidates;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("candidates", self.candidates);
    }
    friend bool operator==(const ResolveConflict&, const ResolveConflict&) = default;
  };
  struct InstallMissingMods {
    static constexpr const char* tag = "install_missing_mods";
    static constexpr const char* name = "InstallMissingMods";
    // Mods found among the installed rows are dropped beforehand; those the catalogues could not
    // resolve stay in, marked Unresolved.
    std::vector<ResolvedMod> mods;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("mods", self.mods);
    }
    friend bool operator==(const InstallMissingMods&, const InstallMissingMods&) = default;
  };
  struct DisableBlockingMods {
    static constexpr const char* tag = "disable_blocking_mods";
    static constexpr const char* name = "DisableBlockingMods";
    std::vector<BlockingMod> mods;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("mods", self.mods);
    }
    friend bool operator==(const DisableBlockingMods&, const DisableBlockingMods&) = default;
  };
  struct InstallFixMod {
    static constexpr const char* tag = "install_fix_mod";
    static constexpr const char* name = "InstallFixMod";
    // Title, source and slug are filled in even when no build qualifies, so the project can still
    // be pointed to.
    std::string title;
    ModSource source = ModSource::Curseforge;
    std::string slug;
    std::optional<std::string> version_label;  // present exactly with `install`
    std::optional<VersionRef> install;         // none: only the project link is offered
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("title", self.title);
      f("source", self.source);
      f("slug", self.slug);
      f("version_label", self.version_label);
      f("install", self.install);
    }
    friend bool operator==(const InstallFixMod&, const InstallFixMod&) = default;
  };

  using Value = std::variant<RaiseHeap, ReinstallLoader, RedownloadMod, ResolveConflict,
                             InstallMissingMods, DisableBlockingMods, InstallFixMod>;
  // Starts as RaiseHeap from 0 to 0 when default-constructed, so an absent plan is expressed by an
  // empty optional around RepairPlan, not by an empty value.
  Value value;
  friend bool operator==(const RepairPlan&, const RepairPlan&) = default;

  // The tag is written under "kind" beside the alternative's own keys, not around them: an install
  // plan has "kind" and "mods" at the same level.
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::logs::diagnose::repair", "RepairPlan", "kind",
      " A concrete fix for a diagnosed log, shown for confirmation. Building it changes\n"
      " nothing; the confirmed choice is carried out by `execute_repair`."};
};

}  // namespace quarnel::mods::repair

/*
 * Describes a mod's compatibility as records for the IPC codec, each type carrying its own names,
 * keys and doc text. The offline result and the live one are separate records, both with the jar's
 * sha1, so a reader can match them up. The live record wraps a tagged variant in which only the
 * compatible answer has data. The reasons for giving no judgement form a plain enum, served by two
 * tables and three small lookup functions. No verdict is worked out here.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "mods/compat/compat_verdict.hpp"
#include "util/token_enum.hpp"

// The two layers of an installed mod's compatibility chip: offline, from the jar's own
// descriptors, and live, from what the catalogues say.
namespace quarnel::mods {

struct ModLocalCompat {
  std::string sha1;
  bool loader_mismatch = false;  // a suspect: the live layer may clear it
  std::optional<std::string> detected_loader;
  bool live_checkable = false;
  bool platform_mismatch = false;  // authoritative: nothing overrides it
  std::optional<PlatformAxis> platform_axis;
  std::optional<std::string> platform_declared;

  friend bool operator==(const ModLocalCompat&, const ModLocalCompat&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::compat", "ModLocalCompat",
      " Offline, descriptor-only compatibility of one installed mod."};
  // The codec learns of members through this tuple. A member added above but not listed here would
  // still count in operator== yet would not be carried across.
  static constexpr auto kFields = std::tuple(
      ipc::field("sha1", &ModLocalCompat::sha1).doc(" SHA-1 of the installed jar."),
      ipc::field("loader_mismatch", &ModLocalCompat::loader_mismatch)
          .doc(" The jar's loader family differs from the instance's; a suspect the live check\n"
               " may clear."),
      ipc::field("detected_loader", &ModLocalCompat::detected_loader)
          .doc(" Display loader name read from the jar, for the hint text."),
      ipc::field("live_checkable", &ModLocalCompat::live_checkable)
          .doc(" The mod has a catalogue identity and is not part of the instance's modpack, so\n"
               " it can be re-checked against its catalogue."),
      ipc::field("platform_mismatch", &ModLocalCompat::platform_mismatch)
          .doc(" The jar declares a game or loader range this instance does not provide.\n"
               " Authoritative: a catalogue's \"compatible\" must never clear it."),
      ipc::field("platform_axis", &ModLocalCompat::platform_axis)
          .doc(" Which axis fired; null unless `platform_mismatch`."),
      ipc::field("platform_declared", &ModLocalCompat::platform_declared)
          .doc(" The declared range, verbatim; null unless `platform_mismatch`."));
};

// The live answer for one installed mod. A failed query is Unknown, never Incompatible.
struct ModCompatStatus {
  // The one alternative with data, so it spells out its tag, name and fields itself. An empty
  // available_version still means compatible, only without a version to show.
  struct Compatible {
    static constexpr const char* tag = "compatible";
    static constexpr const char* name = "Compatible";
    std::optional<std::string> available_version;  // newest listed version number, if any
    // Self is deduced as const or not, so the same list of fields can serve for reading an object
    // and for filling one.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("available_version", self.available_version);
    }
    friend bool operator==(const Compatible&, const Compatible&) = default;
  };
  // An answer without data needs no more than its tag and its type name, both given as template
  // arguments.
  struct Incompatible : ipc::UnitValue<"incompatible", "Incompatible"> {};
  struct Unknown : ipc::UnitValue<"unknown", "Unknown"> {};

  using Value = std::variant<Compatible, Incompatible, Unknown>;
  // A variant starts out as its first alternative, so a ModCompatStatus made without a value is
  // Compatible, not Unknown. The same goes for the status in a fresh ModCompat: set it explicitly,
  // above all when a query failed.
  Value value;
  friend bool operator==(const ModCompatStatus&, const ModCompatStatus&) = default;

  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::mods::compat", "ModCompatStatus", "status",
      " The live half of one installed mod's compatibility. `incompatible` is probable, never\n"
      " proven; a failed query must never read as incompatible."};
};

struct ModCompat {
  std::string sha1;
  std::string name;
  ModCompatStatus status;

  friend bool operator==(const ModCompat&, const ModCompat&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::compat", "ModCompat",
      " One installed mod's live compatibility for a target game version and loader."};
  static constexpr auto kFields =
      std::tuple(ipc::field("sha1", &ModCompat::sha1), ipc::field("name", &ModCompat::name),
                 ipc::field("status", &ModCompat::status));
};

// Why a mod could not be judged either way; a catalogue that cannot be asked is never a claim
// about the mod.
enum class UnjudgedReason {
  Unreadable,
  PackOwned,
  NoModPage,
  NoLoader,
  PlatformUnavailable,
  FileNotListed
};

// Each entry joins an enumerator to its token and its identifier. A new reason needs an entry here
// as well as in the enum and in the doc table below.
inline constexpr util::EnumName<UnjudgedReason> unjudged_reason_names[] = {
    {UnjudgedReason::Unreadable, "unreadable", "Unreadable"},
    {UnjudgedReason::PackOwned, "pack_owned", "PackOwned"},
    {UnjudgedReason::NoModPage, "no_mod_page", "NoModPage"},
    {UnjudgedReason::NoLoader, "no_loader", "NoLoader"},
    {UnjudgedReason::PlatformUnavailable, "platform_unavailable", "PlatformUnavailable"},
    {UnjudgedReason::FileNotListed, "file_not_listed", "FileNotListed"},
};
// These entries carry no enumerator, so they can only be matched by position. Keep the length and
// order of the name table: the third text, for instance, belongs to NoModPage. Inserting a reason
// in one table alone would shift every later text.
inline constexpr std::string_view unjudged_reason_docs[] = {
    " The jar's descriptors could not be read.",
    " The jar belongs to the instance's modpack; its catalogue is not asked.",
    " No catalogue identity to ask (a jar dropped in by hand).",
    " The instance has no mod loader to ask about.",
    " The catalogue could not be asked or did not answer.",
    " The catalogue lists builds for this platform, but not this file.",
};

// The argument's value is ignored and its type picks the overload. Standing in the enum's own
// namespace, these functions can be found by generic code through argument-dependent lookup.
constexpr std::span<const util::EnumName<UnjudgedReason>> enum_names(UnjudgedReason) {
  return unjudged_reason_names;
}
constexpr std::span<const std::string_view> variant_docs(UnjudgedReason) {
  return unjudged_reason_docs;
}
constexpr ipc::TypeMeta type_meta(UnjudgedReason) {
  return {"quarnel_lib::mods::compat", "UnjudgedReason",
          " Why a mod could not be judged either way."};
}

QUARNEL_TOKEN_ENUM_JSON(UnjudgedReason)

}  // namespace quarnel::mods


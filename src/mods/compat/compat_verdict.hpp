/*
 * Carries the outcome of judging one local jar against an instance over the IPC boundary. The
 * verdict struct is plain data with no judging logic of its own; its field list pairs members with
 * wire names and doc text. The axis enum has its own name table and type metadata, and the verdict
 * holds it as an optional value.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::mods {

// Which half of an instance's platform a verdict is about.
enum class PlatformAxis { Minecraft, Loader };

// A new enumerator needs a row here too; nothing in the array itself ties its length to the enum.
inline constexpr util::EnumName<PlatformAxis> platform_axis_names[] = {
    {PlatformAxis::Minecraft, "minecraft", "Minecraft"},
    {PlatformAxis::Loader, "loader", "Loader"},
};

// The unnamed parameter only selects this overload by type; its value is not read.
constexpr std::span<const util::EnumName<PlatformAxis>> enum_names(PlatformAxis) {
  return platform_axis_names;
}
constexpr ipc::TypeMeta type_meta(PlatformAxis) {
  return {
      "quarnel_lib::mods::mc_compat", "PlatformAxis",
      " Which half of the platform a verdict is about: the game version or the loader version."};
}

QUARNEL_TOKEN_ENUM_JSON(PlatformAxis)

}  // namespace quarnel::mods


namespace quarnel::mods {

// A local jar judged against an instance before it is added.
struct CompatVerdict {
  std::optional<std::string> detected_loader;
  std::optional<std::string> detected_name;
  // Both flags start false, so a default-constructed verdict already reads as compatible.
  bool loader_mismatch = false;
  bool platform_mismatch = false;
  // Holds at most one axis, so a verdict cannot name both even if both ranges are unmet.
  std::optional<PlatformAxis> platform_axis;
  std::optional<std::string> platform_declared;

  friend bool operator==(const CompatVerdict&, const CompatVerdict&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::local", "CompatVerdict",
      " Compatibility verdict for a local mod jar against a target instance. Crosses the\n"
      " IPC boundary. A jar is compatible when neither `loader_mismatch` nor\n"
      " `platform_mismatch` is set."};
  // A new member joins the defaulted comparison by itself but enters this list only by hand, and
  // it must be declared above, because the initialiser names it.
  static constexpr auto kFields = std::tuple(
      ipc::field("detected_loader", &CompatVerdict::detected_loader)
          .doc(
              " Display loader name detected in the jar (\"Fabric\", \"Forge\", ...); absent when\n"
              " the jar has no recognised descriptor."),
      ipc::field("detected_name", &CompatVerdict::detected_name)
          .doc(" The mod's display name from the jar."),
      ipc::field("loader_mismatch", &CompatVerdict::loader_mismatch)
          .doc(" The jar's loader family differs from the instance's (a Fabric jar on Forge).\n"
               " Unrelated to the platform axes."),
      ipc::field("platform_mismatch", &CompatVerdict::platform_mismatch)
          .doc(" The jar declares a Minecraft or loader version range this instance does not\n"
               " provide."),
      ipc::field("platform_axis", &CompatVerdict::platform_axis)
          .doc(" Which axis fired; absent unless `platform_mismatch`."),
      ipc::field("platform_declared", &CompatVerdict::platform_declared)
          .doc(" The declared range, verbatim, for the front end to show; absent unless\n"
               " `platform_mismatch`."));
};

}  // namespace quarnel::mods

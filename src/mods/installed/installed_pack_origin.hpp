/*
 * Declares the records that together describe what a modpack import brought in, with PackOrigin as
 * the root that owns lists of the others. Each struct pairs its members with a kFields table of
 * JSON keys and member pointers for the codec, and each enum offers enum_names and type_meta
 * overloads picked by its type. The records hold no logic beyond member-by-member comparison, so
 * keeping their lists consistent is up to the code that fills them.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "util/token_enum.hpp"

// The snapshot of the modpack an instance was imported from, as installed-mods.json keeps it.
namespace quarnel::mods {

enum class EnvSupport { Required, Optional, Unsupported };
// The enum and this table are kept in step by hand: a new enumerator needs its own row, because
// enum_names hands out this array and nothing else. The strings are literals, so renaming an
// enumerator does not change them.
inline constexpr util::EnumName<EnvSupport> env_support_names[] = {
    {EnvSupport::Required, "required", "Required"},
    {EnvSupport::Optional, "optional", "Optional"},
    {EnvSupport::Unsupported, "unsupported", "Unsupported"},
};
// The unnamed argument only selects the overload by its type; its value is not read. The span
// stays valid after the call because the array has static storage.
constexpr std::span<const util::EnumName<EnvSupport>> enum_names(EnvSupport) {
  return env_support_names;
}
constexpr ipc::TypeMeta type_meta(EnvSupport) {
  return {"quarnel_lib::modpack", "EnvSupport",
          " Whether a pack file is needed on one side of the game."};
}
QUARNEL_TOKEN_ENUM_JSON(EnvSupport)

enum class UnresolvableReason { DistributionDisabled, HostNotAllowed, UnsafePath, MissingChecksum };
inline constexpr util::EnumName<UnresolvableReason> unresolvable_reason_names[] = {
    {UnresolvableReason::DistributionDisabled, "distribution_disabled", "DistributionDisabled"},
    {UnresolvableReason::HostNotAllowed, "host_not_allowed", "HostNotAllowed"},
    {UnresolvableReason::UnsafePath, "unsafe_path", "UnsafePath"},
    {UnresolvableReason::MissingChecksum, "missing_checksum", "MissingChecksum"},
};
constexpr std::span<const util::EnumName<UnresolvableReason>> enum_names(UnresolvableReason) {
  return unresolvable_reason_names;
}
// The first string says quarnel_lib::modpack although the C++ type lives in quarnel::mods, so
// moving the type leaves this text as it is.
constexpr ipc::TypeMeta type_meta(UnresolvableReason) {
  return {"quarnel_lib::modpack", "UnresolvableReason",
          " Why the import cannot download a pack file by itself."};
}
QUARNEL_TOKEN_ENUM_JSON(UnresolvableReason)

enum class SkipReason { Size, Synced };
inline constexpr util::EnumName<SkipReason> skip_reason_names[] = {
    {SkipReason::Size, "size", "Size"},
    {SkipReason::Synced, "synced", "Synced"},
};
constexpr std::span<const util::EnumName<SkipReason>> enum_names(SkipReason) {
  return skip_reason_names;
}
constexpr ipc::TypeMeta type_meta(SkipReason) {
  return {"quarnel_lib::modpack", "SkipReason", " Why an override was left out."};
}
QUARNEL_TOKEN_ENUM_JSON(SkipReason)

struct ModpackUnresolvable {
  // The initialiser only gives a fresh object a defined value; it says nothing about the file
  // until a real reason is stored.
  UnresolvableReason reason = UnresolvableReason::DistributionDisabled;
  std::string mod_name;
  std::string manual_action_url;
  std::string filename;
  double size = 0;
  // An absent hash and an empty string are different values here, also for operator==.
  std::optional<std::string> sha1;
  std::optional<std::string> project_id;

  // Strings compare exactly, so two records whose sha1 differs only in letter case are unequal,
  // unlike in the registry's own row matching.
  friend bool operator==(const ModpackUnresolvable&, const ModpackUnresolvable&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack", "ModpackUnresolvable",
      " A pack file the import cannot download by itself, with what the user can do about it."};
  // The table has to stand below the members, since a static member's initialiser sees only what
  // the class has declared so far. A member left out of it still counts in operator== but is not
  // listed for the codec.
  static constexpr auto kFields = std::tuple(
      ipc::field("reason", &ModpackUnresolvable::reason),
      ipc::field("mod_name", &ModpackUnresolvable::mod_name),
      ipc::field("manual_action_url", &ModpackUnresolvable::manual_action_url),
      ipc::field("filename", &ModpackUnresolvable::filename),
      ipc::field("size", &ModpackUnresolvable::size),
      ipc::field("sha1", &ModpackUnresolvable::sha1),
      ipc::field("project_id", &ModpackUnresolvable::project_id));
};

struct SkippedOverride {
  std::string path;
  double size = 0;
  SkipReason reason = SkipReason::Size;

  friend bool operator==(const SkippedOverride&, const SkippedOverride&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack", "SkippedOverride",
      " An entry of the pack's overrides folder that was not extracted, and why."};
  static constexpr auto kFields =
      std::tuple(ipc::field("path", &SkippedOverride::path), ipc::field("size", &SkippedOverride::size),
                 ipc::field("reason", &SkippedOverride::reason).defaulted());
};

struct InertLoaderJar {
  std::string filename;
  std::string detected_loader;

  friend bool operator==(const InertLoaderJar&, const InertLoaderJar&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::modpack", "InertLoaderJar",
      " An installed jar built for a loader family the instance cannot load."};
  static constexpr auto kFields =
      std::tuple(ipc::field("filename", &InertLoaderJar::filename),
                 ipc::field("detected_loader", &InertLoaderJar::detected_loader));
};

// The ids are plain strings, so a missing one can only be shown as empty, whereas
// PackOrigin::project_id can be absent. The registry upgrade looks at install_path: in version 1
// records, entries that do not start with "mods/" are dropped.
struct PackOriginFile {
  std::string sha1;
  std::string name;
  std::string filename;
  std::string install_path;
  std::string url;
  // A double holds whole numbers exactly up to 2^53, so byte counts below 9,007,199,254,740,992
  // lose nothing.
  double size = 0;
  std::string project_id;
  std::string version_id;
  EnvSupport env_client = EnvSupport::Required;
  ModSource source = ModSource::Modrinth;

  friend bool operator==(const PackOriginFile&, const PackOriginFile&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::installed", "PackOriginFile",
                                         " One pack file the user selected at import."};
  static constexpr auto kFields = std::tuple(
      ipc::field("sha1", &PackOriginFile::sha1), ipc::field("name", &PackOriginFile::name),
      ipc::field("filename", &PackOriginFile::filename),
      ipc::field("install_path", &PackOriginFile::install_path),
      ipc::field("url", &PackOriginFile::url),
      ipc::field("size", &PackOriginFile::size).doc(" Bytes."),
      ipc::field("project_id", &PackOriginFile::project_id),
      ipc::field("version_id", &PackOriginFile::version_id),
      ipc::field("env_client", &PackOriginFile::env_client),
      ipc::field("source", &PackOriginFile::source));
};

// The link to the missing entry is by value, through its file name and display name, so changing
// either in missing_mods breaks the match.
struct ResolvedMissing {
  std::string filename;
  std::string mod_name;
  std::string sha1;

  friend bool operator==(const ResolvedMissing&, const ResolvedMissing&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::installed", "ResolvedMissing",
      " A substitute the user installed for a pack file the import could not download."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &ResolvedMissing::filename)
          .doc(" The expected file name of the entry it closes."),
      ipc::field("mod_name", &ResolvedMissing::mod_name)
          .doc(" The display name of the entry it closes."),
      ipc::field("sha1", &ResolvedMissing::sha1).doc(" Lower-case SHA-1 of the substitute jar."));
};

// set_pack_origin and the pack row writers replace this value as a whole, so a caller that wants
// to keep resolved_missing or another list must carry it over. set_pack_origin_extras replaces
// only skipped_overrides and inert_loader_jars.
struct PackOrigin {
  std::optional<std::string> project_id;
  ModSource source = ModSource::Modrinth;
  std::string project_name;
  std::string version;
  std::vector<PackOriginFile> files;
  std::vector<ModpackUnresolvable> missing_mods;
  std::vector<SkippedOverride> skipped_overrides;
  std::vector<ResolvedMissing> resolved_missing;
  std::vector<InertLoaderJar> inert_loader_jars;

  friend bool operator==(const PackOrigin&, const PackOrigin&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::installed", "PackOrigin",
      " The modpack an instance was imported from, frozen at import (the substitutes the\n"
      " user chose later excepted)."};
  static constexpr auto kFields = std::tuple(
      ipc::field("project_id", &PackOrigin::project_id),
      ipc::field("source", &PackOrigin::source),
      ipc::field("project_name", &PackOrigin::project_name),
      ipc::field("version", &PackOrigin::version), ipc::field("files", &PackOrigin::files),
      ipc::field("missing_mods", &PackOrigin::missing_mods)
          .doc(" Files the import does not download by itself.")
          .defaulted(),
      ipc::field("skipped_overrides", &PackOrigin::skipped_overrides)
          .doc(" Override files the import did not extract.")
          .defaulted(),
      ipc::field("resolved_missing", &PackOrigin::resolved_missing)
          .doc(" Substitutes the user installed for entries of `missing_mods`.")
          .defaulted(),
      ipc::field("inert_loader_jars", &PackOrigin::inert_loader_jars)
          .doc(" Installed jars built for a loader family this instance cannot load.")
          .defaulted());
};

}  // namespace quarnel::mods

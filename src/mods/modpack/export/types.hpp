/*
 * Declares the records of a modpack export together with the descriptions the codec works from.
 * The preview lists what an instance could contribute, the options carry the user's choices back
 * along with the manifest texts, and the progress type reports on the running export. The records
 * share one pattern: plain members, a defaulted comparison, a `kSpec` naming the type and a
 * `kFields` tuple pairing keys with member pointers. The member list and the tuple are kept in
 * step by hand, so a new member needs an entry in both.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "instances/foreign_instance.hpp"
#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "mods/modpack/schema/records.hpp"
#include "util/token_enum.hpp"

// What crosses the command boundary around a modpack export: the user's choices, the progress
// messages, and the preview the export dialog starts from.
namespace quarnel::mods::modpack {

enum class ExportMode { Lightweight, Full };
// One row per enumerator, pairing it with a lower-case and a capitalised spelling. A new mode
// needs a row here and a text in the array below.
inline constexpr util::EnumName<ExportMode> export_mode_names[] = {
    {ExportMode::Lightweight, "lightweight", "Lightweight"},
    {ExportMode::Full, "full", "Full"},
};
// These texts carry no enumerator of their own; they follow the row order of `export_mode_names`,
// so the first belongs to Lightweight and the second to Full. Reordering one array alone would
// pair modes with the wrong text.
inline constexpr std::string_view export_mode_docs[] = {
    " The manifest references the mods by their platform address or ids; the recipient's\n"
    " launcher downloads them.",
    " Every jar travels inside the archive's `overrides/`; nothing is downloaded on import.",
};
// The parameter is unnamed because its value is never read: its type alone selects this overload.
// The span stays valid after the return because the array has static storage duration.
constexpr std::span<const util::EnumName<ExportMode>> enum_names(ExportMode) {
  return export_mode_names;
}
constexpr std::span<const std::string_view> variant_docs(ExportMode) { return export_mode_docs; }
constexpr ipc::TypeMeta type_meta(ExportMode) {
  return {"quarnel_lib::modpack::export::types", "ExportMode",
          " Whether an export references its mods or carries them."};
}
QUARNEL_TOKEN_ENUM_JSON(ExportMode)

struct ExportMetadata {
  std::string name;
  // Written as `versionId` in the Modrinth index and as `version` in the CurseForge manifest.
  std::string version;
  // Goes into the CurseForge manifest only; the Modrinth index has no key for it.
  std::string author;
  // Goes into the Modrinth index only, and just when it is not empty.
  std::string summary;

  // Compares member by member, so a newly added member takes part without a change here. The tuple
  // below does not grow by itself.
  friend bool operator==(const ExportMetadata&, const ExportMetadata&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::export::types", "ExportMetadata",
                                         " The texts an export writes into its manifest."};
  static constexpr auto kFields = std::tuple(
      ipc::field("name", &ExportMetadata::name).doc(" The pack's name."),
      ipc::field("version", &ExportMetadata::version).doc(" The pack's version label."),
      ipc::field("author", &ExportMetadata::author)
          .doc(" The pack's author; empty when the user gave none."),
      ipc::field("summary", &ExportMetadata::summary)
          .doc(" A short description; empty when the user gave none."));
};

struct ExportOptions {
  // The defaults describe the smallest export: a Modrinth pack that references its mods, with no
  // game folder added and no extra jar bundled.
  ModpackFormat format = ModpackFormat::Modrinth;
  ExportMode mode = ExportMode::Lightweight;
  bool include_config = false;
  bool include_resourcepacks = false;
  bool include_shaderpacks = false;
  bool include_worlds = false;
  std::vector<std::string> bundle_shas;
  ExportMetadata metadata;

  // The comparison covers `bundle_shas` element by element, so the same digests in another order
  // make two options unequal.
  friend bool operator==(const ExportOptions&, const ExportOptions&) = default;

  using O = ExportOptions;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::export::types", "ExportOptions",
                                         " What the user chose in the export dialog."};
  static constexpr auto kFields = std::tuple(
      ipc::field("format", &O::format)
          .doc(" The pack format to write; `ftb` and `atlauncher` have no archive format and are\n"
               " refused by the export."),
      ipc::field("mode", &O::mode),
      ipc::field("include_config", &O::include_config)
          .doc(" Put the game folder's `config` under `overrides/config`."),
      ipc::field("include_resourcepacks", &O::include_resourcepacks)
          .doc(" Put `resourcepacks` under `overrides/resourcepacks`."),
      ipc::field("include_shaderpacks", &O::include_shaderpacks)
          .doc(" Put `shaderpacks` under `overrides/shaderpacks`."),
      ipc::field("include_worlds", &O::include_worlds)
          .doc(" Put `saves` (the singleplayer worlds) under `overrides/saves`; the dialog warns\n"
               " about privacy and size first."),
      ipc::field("bundle_shas", &O::bundle_shas)
          .doc(" SHA-1s of the unresolvable mods to put into the archive anyway, 40 lower-case\n"
               " hexadecimal digits; ignored in `full` mode, where every jar goes in."),
      ipc::field("metadata", &O::metadata));
};

// The export's progress, in this order: resolving per referenced mod, bundling per carried jar,
// writing once, done once.
struct ModpackExportProgress {
  // Both counters start at 0, while messages count from 1: three referenced mods give 1 of 3, 2 of
  // 3 and 3 of 3. A default-constructed value therefore stands before the first mod.
  struct Resolving {
    static constexpr const char* tag = "resolving";
    static constexpr const char* name = "Resolving";
    static constexpr const char* doc = " Mod `current` (from 1) of `total` is being looked up.";
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    static constexpr auto kFields =
        std::tuple(ipc::field("current", &Resolving::current), ipc::field("total", &Resolving::total));
    friend bool operator==(const Resolving&, const Resolving&) = default;
  };
  // Has the same members as Resolving but is a type of its own, so the variant can tell the phases
  // apart: 2 of 5 resolving does not equal 2 of 5 bundling.
  struct Bundling {
    static constexpr const char* tag = "bundling";
    static constexpr const char* name = "Bundling";
    static constexpr const char* doc = " Jar `current` (from 1) of `total` is going into the archive.";
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    static constexpr auto kFields =
        std::tuple(ipc::field("current", &Bundling::current), ipc::field("total", &Bundling::total));
    friend bool operator==(const Bundling&, const Bundling&) = default;
  };
  // Has no members of its own, so its texts are passed as template arguments instead of being
  // declared as constants in the body.
  struct Writing : ipc::UnitValue<"writing", "Writing", " The manifest and the archive are being written."> {};
  struct Done {
    static constexpr const char* tag = "done";
    static constexpr const char* name = "Done";
    static constexpr const char* doc = " The archive is complete at `path`.";
    std::string path;
    static constexpr auto kFields = std::tuple(ipc::field("path", &Done::path));
    friend bool operator==(const Done&, const Done&) = default;
  };
  using Value = std::variant<Resolving, Bundling, Writing, Done>;
  // Default construction picks the first alternative, so an unset message holds Resolving at 0 of
  // 0. Reordering the variant would change that.
  Value value;
  // Two messages are equal when they hold the same alternative with equal contents. This needs a
  // comparison on each alternative, so a new phase must bring its own.
  friend bool operator==(const ModpackExportProgress&, const ModpackExportProgress&) = default;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::modpack::export::types",
                                         "ModpackExportProgress", "phase",
                                         " One message on an export's progress channel."};
};
QUARNEL_TAGGED_JSON(ModpackExportProgress)

struct ExportModInfo {
  // The same kind of digest that `ExportOptions::bundle_shas` lists, which lets a chosen mod be
  // named by it.
  std::string sha1;
  std::string name;
  std::string filename;
  std::optional<ModSource> source;
  // Kept apart from `source`: a mod can have a known catalogue and still lack one of the two ids,
  // and then this is false.
  bool has_ids = false;

  friend bool operator==(const ExportModInfo&, const ExportModInfo&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::export::types", "ExportModInfo",
                                         " One enabled mod as the export dialog sees it."};
  static constexpr auto kFields = std::tuple(
      ipc::field("sha1", &ExportModInfo::sha1), ipc::field("name", &ExportModInfo::name),
      ipc::field("filename", &ExportModInfo::filename),
      ipc::field("source", &ExportModInfo::source)
          .doc(" The catalogue the mod came from; null when unknown."),
      ipc::field("has_ids", &ExportModInfo::has_ids)
          .doc(" Whether the row stores both a project id and a version id."));
};

struct ExportPreview {
  std::vector<ExportModInfo> mods;
  std::vector<instances::ContentEntry> content;

  // Both lists are compared in order, so two previews with the same mods in a different sequence
  // are unequal.
  friend bool operator==(const ExportPreview&, const ExportPreview&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::export::types", "ExportPreview",
                                         " What an export of an instance could contain."};
  static constexpr auto kFields = std::tuple(
      ipc::field("mods", &ExportPreview::mods)
          .doc(" The enabled mods, in registry order."),
      ipc::field("content", &ExportPreview::content)
          .doc(" The instance's content categories with their counts and sizes."));
};

}  // namespace quarnel::mods::modpack

/*
 * Defines the plain data that describes an instance found in another launcher, down to its content
 * categories and already identified mods. A ForeignInstance owns its entries by value, and each
 * ContentEntry carries a location that says how its counts are to be read. Next to the data, each
 * record lists its fields for the IPC codec, so the C++ members and the transferred form are kept
 * together by hand. The check at the end belongs before sending, as it refuses paths that JSON
 * text cannot hold.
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

#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "util/token_enum.hpp"

// An instance of another launcher in normalised form: what every launcher reader produces and
// the import takes, whatever launcher it came from.
namespace quarnel::instances {

// A copyable content category of a game folder, in the order the scanner lists them.
enum class ContentCategory { Mods, Config, Saves, ResourcePacks, Shaderpacks, OptionsTxt };
// The content survey walks this table by index, so the row order is the order of its results, and
// a category without a row is never surveyed. The tokens are not the names on disk:
// "resource_packs" is the token, while the folder is "resourcepacks".
inline constexpr util::EnumName<ContentCategory> content_category_names[] = {
    {ContentCategory::Mods, "mods", "Mods"},
    {ContentCategory::Config, "config", "Config"},
    {ContentCategory::Saves, "saves", "Saves"},
    {ContentCategory::ResourcePacks, "resource_packs", "ResourcePacks"},
    {ContentCategory::Shaderpacks, "shaderpacks", "Shaderpacks"},
    {ContentCategory::OptionsTxt, "options_txt", "OptionsTxt"},
};
// The unnamed parameter only selects the overload by its type; its value is not used.
constexpr std::span<const util::EnumName<ContentCategory>> enum_names(ContentCategory) {
  return content_category_names;
}
constexpr ipc::TypeMeta type_meta(ContentCategory) {
  return {"quarnel_lib::instances::import", "ContentCategory",
          " One copyable content category of a game folder."};
}
QUARNEL_TOKEN_ENUM_JSON(ContentCategory)

// Where a category's content is.
struct ContentLocation {
  // Content that sits directly in the game folder. It has no data of its own, so the tag alone
  // describes it.
  struct Local : ipc::UnitValue<"local", "Local"> {};
  // The root is a link; the counts are the target's.
  struct Linked {
    static constexpr const char* tag = "linked";
    static constexpr const char* name = "Linked";
    std::string target;
    // Self is deduced as const or non-const, so the same field list serves both reading from an
    // object and filling one.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("target", self.target);
    }
    friend bool operator==(const Linked&, const Linked&) = default;
  };
  // A link to nothing: counts 0, and it cannot be copied.
  struct BrokenLink {
    // Holds the same text as Linked, but is a type of its own so that a dead link cannot be
    // mistaken for content that can be copied.
    static constexpr const char* tag = "broken_link";
    static constexpr const char* name = "BrokenLink";
    std::string target;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("target", self.target);
    }
    friend bool operator==(const BrokenLink&, const BrokenLink&) = default;
  };
  // The root or its link could not be examined. The survey puts the system's error text in
  // `reason` and leaves the counts at 0.
  struct Unreadable {
    static constexpr const char* tag = "unreadable";
    static constexpr const char* name = "Unreadable";
    std::string reason;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };

  using Value = std::variant<Local, Linked, BrokenLink, Unreadable>;
  // A default-constructed variant holds its first alternative, so a location that nobody sets
  // reads as Local. Reordering the alternatives would change that default.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::instances::import", "ContentLocation",
                                         "kind", " Where a category's content is."};
  // Two locations are equal only when they hold the same alternative and the same text in it.
  friend bool operator==(const ContentLocation&, const ContentLocation&) = default;
};
QUARNEL_TAGGED_JSON(ContentLocation)

struct ContentEntry {
  ContentCategory category = ContentCategory::Mods;
  // The survey stops at the largest 32-bit value instead of wrapping, and reports 1 for
  // options.txt.
  std::uint32_t file_count = 0;
  // A double holds whole numbers exactly up to 2^53, about 9 million GB, so real folder sizes lose
  // nothing.
  double total_bytes = 0;
  // In entries from the survey, a file count of 0 occurs only with BrokenLink or Unreadable,
  // because an empty folder gives no entry.
  ContentLocation location;

  bool operator==(const ContentEntry&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::import", "ContentEntry",
      " A content category present in a game folder, with its size for the preview."};
  // A new member has to be added here by hand. The defaulted comparison above picks it up by
  // itself, but this list does not.
  static constexpr auto kFields = std::tuple(ipc::field("category", &ContentEntry::category),
                                             ipc::field("file_count", &ContentEntry::file_count),
                                             ipc::field("total_bytes", &ContentEntry::total_bytes),
                                             ipc::field("location", &ContentEntry::location));
};

// A mod whose catalogue identity the other launcher's own records give.
struct KnownMod {
  std::string filename;
  mods::ModSource source = mods::ModSource::Modrinth;
  std::string project_id;
  // Empty when the records identify the project but not the exact version.
  std::optional<std::string> version_id;

  bool operator==(const KnownMod&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::import", "KnownMod",
      " A mod whose catalogue identity the source launcher already records."};
  static constexpr auto kFields = std::tuple(ipc::field("filename", &KnownMod::filename),
                                             ipc::field("source", &KnownMod::source),
                                             ipc::field("project_id", &KnownMod::project_id),
                                             ipc::field("version_id", &KnownMod::version_id));
};

// Unknown values take two forms: the optional members are left empty, while `mc_version` is an
// empty string. Readers of this type have to check each in its own way.
struct ForeignInstance {
  ForeignRorodozu source = ForeignRorodozu::Prism;
  std::string name;
  std::string root;
  std::string minecraft_dir;
  std::string mc_version;
  // Vanilla is the starting value, so a reader that finds no mod loader can leave this and
  // `loader_version` untouched.
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  std::optional<std::uint32_t> max_heap_mb;
  std::optional<std::string> extra_jvm_args;
  // Has the form survey_content returns: at most one entry for each category, and none for an
  // absent one.
  std::vector<ContentEntry> content;
  std::vector<KnownMod> known_mods;

  bool operator==(const ForeignInstance&) const = default;

  using F = ForeignInstance;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "ForeignInstance",
                                         " An instance of another launcher in normalised form."};
  static constexpr auto kFields = std::tuple(
      ipc::field("source", &F::source), ipc::field("name", &F::name),
      ipc::field("root", &F::root).doc(" The instance's folder in that launcher."),
      ipc::field("minecraft_dir", &F::minecraft_dir)
          .doc(" Its game folder; the same as `root` where the launcher keeps the game there."),
      ipc::field("mc_version", &F::mc_version).doc(" Empty when the launcher does not say."),
      ipc::field("loader", &F::loader), ipc::field("loader_version", &F::loader_version),
      ipc::field("max_heap_mb", &F::max_heap_mb), ipc::field("extra_jvm_args", &F::extra_jvm_args),
      ipc::field("content", &F::content), ipc::field("known_mods", &F::known_mods));
};

// A folder path that is not UTF-8 cannot travel as JSON text: the instance is refused before it
// is sent instead of reaching the front end mangled.
inline Result<void> check_sendable(const ForeignInstance& foreign) {
  // Iterates over pointers so that the two strings are checked in place and not copied into the
  // list.
  for (const std::string* path : {&foreign.root, &foreign.minecraft_dir}) {
    if (!valid_utf8(*path)) {
      // A fixed label stands in for the path, since the real one would carry the same invalid
      // bytes into the error message.
      return error::fail(error::variants::Io{.path = "<foreign_instance>",
                                             .details = "path contains invalid UTF-8 characters"});
    }
  }
  return {};
}

}  // namespace quarnel::instances

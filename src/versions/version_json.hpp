/*
 * Declares the records that a version document is read into and written from, each with
 * member-wise equality. Where a record has a `kFields` list, the JSON mapping is data: `kSpec`
 * names the record and its key style, and the list gives keys and members in the order they are
 * written. `Downloads`, `ArgumentValue` and `Argument` have shapes such a list does not describe,
 * so they get `ipc::Codec` specializations at the end. Text enters through `parse_version_details`
 * as one `VersionDetails` tree and leaves through `serialize_version_details`; `read_libraries`
 * starts at the library list of JSON that is already parsed.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/json.hpp"
#include "util/token_enum.hpp"

// The game's version JSON as the program reads and writes it: the publisher's per-version
// documents, loader profiles and the merged records stored in the versions folder.
namespace quarnel::versions {

enum class RuleAction { Allow, Disallow };
// Documents hold the lower-case token, and matching is exact: `allow` is read, while `Allow` fails
// as an unknown variant even though it stands in the third column.
inline constexpr util::EnumName<RuleAction> rule_action_names[] = {
    {RuleAction::Allow, "allow", "Allow"},
    {RuleAction::Disallow, "disallow", "Disallow"},
};
// The unnamed parameter only selects the overload for this enum; its value is not used. The span
// refers to a namespace-scope constant, so it stays valid for the whole run.
constexpr std::span<const util::EnumName<RuleAction>> enum_names(RuleAction) {
  return rule_action_names;
}

// An absent key and a null one both read as an empty optional, so the difference is lost: a record
// read from `{}` is written with three nulls.
struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> arch;
  bool operator==(const OsRule&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "OsRule"};
  static constexpr auto kFields =
      std::tuple(ipc::field("name", &OsRule::name), ipc::field("version", &OsRule::version),
                 ipc::field("arch", &OsRule::arch));
};

struct Rule {
  RuleAction action = RuleAction::Allow;
  std::optional<OsRule> os;
  // Being a map, this keeps the last value of a repeated key: `{"f":true,"f":false}` reads as `f`
  // = false, where a repeated key of the rule itself is refused.
  std::optional<std::map<std::string, bool>> features;
  bool operator==(const Rule&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "Rule"};
  static constexpr auto kFields =
      std::tuple(ipc::field("action", &Rule::action), ipc::field("os", &Rule::os),
                 ipc::field("features", &Rule::features));
};

struct Artifact {
  std::string path;
  std::string url;
  std::string sha1;
  // The zero serves records built in code. When a document is read the key is required, and an
  // artifact without it fails with "missing field `size`" instead of passing as an empty file.
  std::uint64_t size = 0;
  bool operator==(const Artifact&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "Artifact"};
  static constexpr auto kFields =
      std::tuple(ipc::field("path", &Artifact::path), ipc::field("url", &Artifact::url),
                 ipc::field("sha1", &Artifact::sha1), ipc::field("size", &Artifact::size));
};

struct LibraryDownloads {
  std::optional<Artifact> artifact;
  // Each kept entry must be a complete `Artifact`. With a repeated classifier the last one counts,
  // so a broken earlier entry does no harm but a broken last one fails the read.
  std::optional<std::map<std::string, Artifact>> classifiers;
  bool operator==(const LibraryDownloads&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "LibraryDownloads"};
  static constexpr auto kFields =
      std::tuple(ipc::field("artifact", &LibraryDownloads::artifact),
                 ipc::field("classifiers", &LibraryDownloads::classifiers));
};

// Only `name` is required, so `{"name":"a"}` is a whole library. Unknown keys such as `extract`
// are skipped and therefore missing when the record is written back.
struct Library {
  std::string name;
  std::optional<LibraryDownloads> downloads;
  std::optional<std::string> url;
  std::optional<std::vector<Rule>> rules;
  // Values are kept as plain text, including a placeholder such as the one in
  // `natives-windows-${arch}`; neither reading nor writing fills it in.
  std::optional<std::map<std::string, std::string>> natives;
  bool operator==(const Library&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "Library"};
  static constexpr auto kFields =
      std::tuple(ipc::field("name", &Library::name), ipc::field("downloads", &Library::downloads),
                 ipc::field("url", &Library::url), ipc::field("rules", &Library::rules),
                 ipc::field("natives", &Library::natives));
};

struct JavaVersion {
  std::string component;
  // The 32-bit range is enforced while reading: 4294967295 is accepted, 4294967296 is refused as
  // an invalid value and not wrapped to 0.
  std::uint32_t major_version = 0;
  bool operator==(const JavaVersion&) const = default;
  // `Case::Camel` makes the key of `major_version` read `majorVersion`. Records without it have
  // single-word keys, so a two-word member added to one of them needs this setting too if its key
  // is camel case.
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::versions", "JavaVersion", {}, ipc::Case::Camel};
  static constexpr auto kFields =
      std::tuple(ipc::field("component", &JavaVersion::component),
                 ipc::field("major_version", &JavaVersion::major_version));
};

struct AssetIndexRef {
  std::string id;
  std::string url;
  std::string sha1;
  // Optional, unlike `size` below. Its place between `sha1` and `size` matters to code that fills
  // the record by position, as in `{"12", "u", "s", std::nullopt, 1}`.
  std::optional<std::uint64_t> total_size;
  std::uint64_t size = 0;
  bool operator==(const AssetIndexRef&) const = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::versions", "AssetIndexRef", {}, ipc::Case::Camel};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &AssetIndexRef::id), ipc::field("url", &AssetIndexRef::url),
                 ipc::field("sha1", &AssetIndexRef::sha1),
                 ipc::field("total_size", &AssetIndexRef::total_size),
                 ipc::field("size", &AssetIndexRef::size));
};

struct DownloadEntry {
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  bool operator==(const DownloadEntry&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "DownloadEntry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("url", &DownloadEntry::url), ipc::field("sha1", &DownloadEntry::sha1),
                 ipc::field("size", &DownloadEntry::size));
};

// `client` and `server`, and every other entry kept as it was served.
struct Downloads {
  // Required once `downloads` is present: `{"server":null}` fails for want of `client`, so a
  // document without a client download must leave out the whole object.
  DownloadEntry client;
  std::optional<DownloadEntry> server;
  // Values stay raw JSON because their shape is not checked. The map sorts by key, so the order in
  // which the entries were served is not kept.
  std::map<std::string, util::Json> extra;
  bool operator==(const Downloads&) const = default;
};

// One value of a conditional argument: a single text or a list of texts.
struct ArgumentValue {
  // Equality compares the alternative first, so "a" and the one-element list ["a"] are different
  // values and each keeps its own form through a round trip.
  std::variant<std::string, std::vector<std::string>> value;
  bool operator==(const ArgumentValue&) const = default;
};

// Both keys are required, though `rules` may be an empty list. A failure in here does not surface
// with its own message, since the enclosing `Argument` reports that no variant matched.
struct ConditionalArgument {
  std::vector<Rule> rules;
  ArgumentValue value;
  bool operator==(const ConditionalArgument&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "ConditionalArgument"};
  static constexpr auto kFields = std::tuple(ipc::field("rules", &ConditionalArgument::rules),
                                             ipc::field("value", &ConditionalArgument::value));
};

// A plain text argument, or one that applies where its rules allow.
struct Argument {
  std::variant<std::string, ConditionalArgument> value;
  bool operator==(const Argument&) const = default;
};

struct Arguments {
  std::vector<Argument> jvm;
  std::vector<Argument> game;
  bool operator==(const Arguments&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "Arguments"};
  // `defaulted()` covers a missing key and nothing more: `{"game":["a"]}` gives an empty `jvm`,
  // but `{"game":null}` is refused as an invalid type. Both lists are written even when empty.
  static constexpr auto kFields = std::tuple(ipc::field("jvm", &Arguments::jvm).defaulted(),
                                             ipc::field("game", &Arguments::game).defaulted());
};

// The log configuration file a version ships (`logging.client.file`).
struct LoggingFile {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const LoggingFile&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "LoggingFile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &LoggingFile::id), ipc::field("sha1", &LoggingFile::sha1),
                 ipc::field("size", &LoggingFile::size), ipc::field("url", &LoggingFile::url));
};

// How the game is told about that file: `argument` holds "${path}" where its path goes.
struct LoggingConfig {
  std::string argument;
  LoggingFile file;
  std::string type;
  bool operator==(const LoggingConfig&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "LoggingConfig"};
  static constexpr auto kFields = std::tuple(ipc::field("argument", &LoggingConfig::argument),
                                             ipc::field("file", &LoggingConfig::file),
                                             ipc::field("type", &LoggingConfig::type));
};

struct Logging {
  // An empty `client` inside a present `Logging` is a separate state from no `Logging` at all, and
  // the two compare unequal. Merging treats both as having no configuration and takes the
  // parent's.
  std::optional<LoggingConfig> client;
  bool operator==(const Logging&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions", "Logging"};
  static constexpr auto kFields = std::tuple(ipc::field("client", &Logging::client));
};

// The root of the tree. `id`, `main_class` and `libraries` must be present and not null; the other
// members may be absent. Keys without a member, such as `type`, are skipped on reading and so do
// not survive a rewrite.
struct VersionDetails {
  std::string id;
  std::optional<std::string> inherits_from;
  std::string main_class;
  std::optional<JavaVersion> java_version;
  std::optional<AssetIndexRef> asset_index;
  std::optional<std::string> assets;
  std::vector<Library> libraries;
  std::optional<Downloads> downloads;
  std::optional<Arguments> arguments;
  std::optional<std::string> minecraft_arguments;
  std::optional<Logging> logging;
  bool operator==(const VersionDetails&) const = default;

  using V = VersionDetails;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::versions", "VersionDetails", {}, ipc::Case::Camel};
  // A new member needs an entry here as well. Equality would pick it up by itself, but without the
  // entry it would be neither read nor written, and a round trip would lose it.
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &V::id), ipc::field("inherits_from", &V::inherits_from),
      ipc::field("main_class", &V::main_class), ipc::field("java_version", &V::java_version),
      ipc::field("asset_index", &V::asset_index), ipc::field("assets", &V::assets),
      ipc::field("libraries", &V::libraries), ipc::field("downloads", &V::downloads),
      ipc::field("arguments", &V::arguments),
      ipc::field("minecraft_arguments", &V::minecraft_arguments),
      ipc::field("logging", &V::logging));
};

// The record in one document, or the first failure's message with where reading stopped
// ("missing field `libraries` at line 1 column 40").
tl::expected<VersionDetails, std::string> parse_version_details(std::string_view bytes);

// Compact JSON: every key in declaration order, absent values as null (an absent `server`
// download is left out).
std::string serialize_version_details(const VersionDetails& details);

// Reads a value already parsed (the Forge installer profile's `libraries`); the codec's wording.
tl::expected<std::vector<Library>, std::string> read_libraries(const util::Json& value);

}  // namespace quarnel::versions

namespace quarnel::ipc {

// An explicit specialization must be declared before anything instantiates `Codec` for the same
// type, so these three belong in the header with the records.
template <>
struct Codec<versions::Downloads> {
  static void write(util::OrderedJson& out, const versions::Downloads& v);
  static ReadError read(const util::Json& in, versions::Downloads& out);
  static std::string expecting() { return "struct Downloads"; }
};

template <>
struct Codec<versions::ArgumentValue> {
  static void write(util::OrderedJson& out, const versions::ArgumentValue& v);
  static ReadError read(const util::Json& in, versions::ArgumentValue& out);
  // Untagged means that nothing in the JSON names the alternative; the shape of the value decides.
  static std::string expecting() { return "untagged enum ArgumentValue"; }
};

template <>
struct Codec<versions::Argument> {
  static void write(util::OrderedJson& out, const versions::Argument& v);
  static ReadError read(const util::Json& in, versions::Argument& out);
  // This text ends up in messages users of the parser see: "data did not match any variant of
  // untagged enum Argument".
  static std::string expecting() { return "untagged enum Argument"; }
};

}  // namespace quarnel::ipc

#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "model/folder_problem.hpp"
#include "model/java_origin.hpp"
#include "model/java_verdict.hpp"
#include "model/l10n_bundle_error.hpp"
#include "model/l10n_format_error.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "model/offline_name_rejection.hpp"
#include "model/restart_block.hpp"
#include "model/settings_sync_failure.hpp"
#include "model/transfer_refusal.hpp"
#include "util/json.hpp"
#include "util/token_enum.hpp"

// The one application error. Every fallible operation returns Result<T>; the code that finds a
// failure picks the variant and fills its fields, and commands hand it on unchanged.
namespace quarnel::error {

class Error;

namespace variants {
#define QV(Name, tag, fields, message) struct Name;
#include "error/variants.def"
#undef QV
}  // namespace variants

// One value per variant, in declaration order.
enum class ErrorKind : std::uint16_t {
#define QV(Name, tag, fields, message) Name,
#include "error/variants.def"
#undef QV
};

inline constexpr std::size_t kVariantCount = 0
#define QV(Name, tag, fields, message) +1
#include "error/variants.def"
#undef QV
    ;

class Error {
 public:
#define QV(Name, tag, fields, message) Error(variants::Name value);
#include "error/variants.def"
#undef QV

  Error(const Error& other);
  Error(Error&& other) noexcept;
  Error& operator=(const Error& other);
  Error& operator=(Error&& other) noexcept;
  ~Error();

  ErrorKind kind() const;
  // The variant's tag, its name in snake_case ("host_not_allowed").
  std::string_view tag() const;
  // The variant's declared name ("HostNotAllowed").
  std::string_view name() const;

  // The variant's fields when the error is that variant, else null.
  template <class V>
  const V* get() const;
  // The variant's fields, whatever the variant.
  const void* raw() const;

  // The English message, one line for the launcher log.
  std::string message() const;
  // Debugging text: the variant's name and its fields under their declared names.
  std::string debug() const;

  struct Impl;  // defined where the variants are written

 private:
  // One pointer, so that results stay cheap to move.
  std::unique_ptr<Impl> impl_;

  friend const Impl& impl_of(const Error& e);
};

// A nested error, such as the cause of a rollback. Nested errors are never changed after they
// are made, so copies of the outer error may share them.
using Box = std::shared_ptr<const Error>;
inline Box box(Error cause) { return std::make_shared<const Error>(std::move(cause)); }

}  // namespace quarnel::error

// A nested error is written as the error's own object and described as a box over it. Errors
// are never read back from JSON.
namespace quarnel::ipc {
template <>
struct Codec<error::Box> {
  static void write(util::OrderedJson& out, const error::Box& v);
  static ReadError read(const util::Json&, error::Box&) { return std::string("an error is not read"); }
  static TypeDesc describe(TypeCatalog& catalog);
  static std::string expecting() { return "internally tagged enum Error"; }
};
}  // namespace quarnel::ipc

namespace quarnel::error {

// Detail kinds: typed reasons that travel inside some variants.

// Why a network exchange failed, typed so that the front end can say it honestly.
struct NetworkFailure {
  struct Unreachable : ipc::UnitValue<"unreachable", "Unreachable",
                                      " Could not connect: name lookup failed, the connection was "
                                      "refused, or there was no route."> {};
  struct Timeout : ipc::UnitValue<"timeout", "Timeout",
                                  " No answer in time, while connecting or while reading."> {};
  struct Tls : ipc::UnitValue<"tls", "Tls", " The secure connection could not be set up."> {};
  struct Interrupted
      : ipc::UnitValue<"interrupted", "Interrupted",
                       " The connection dropped while the answer was being read."> {};
  struct HttpStatus {
    static constexpr const char* tag = "http_status";
    static constexpr const char* name = "HttpStatus";
    static constexpr const char* doc = " The site answered with a status outside 200 to 299.";
    std::uint16_t status;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("status", self.status);
    }
  };
  struct BadResponse
      : ipc::UnitValue<
            "bad_response", "BadResponse",
            " The site answered, but the body could not be read as what was asked for."> {};
  struct Other : ipc::UnitValue<"other", "Other",
                                " Not recognised; the whole cause chain is in the launcher log, "
                                "and the front end sends\n"
                                " the user to the log for it."> {};
  using Value = std::variant<Unreachable, Timeout, Tls, Interrupted, HttpStatus, BadResponse, Other>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::error", "NetworkFailure", "kind",
      " Why a network exchange failed, typed so that the front end can say it honestly (a site\n"
      " that answered 503 is not a broken internet connection)."};
};
QUARNEL_TAGGED_JSON_DEBUG(NetworkFailure)

// Why Quarnel's own Java runtime could not be obtained.
struct JreUnavailableReason {
  struct Download {
    static constexpr const char* tag = "download";
    static constexpr const char* name = "Download";
    static constexpr const char* doc =
        " The runtime is not on disk and fetching it failed; `cause` is that failure, typed.";
    Box cause;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("cause", self.cause);
    }
  };
  struct UnsupportedPlatform {
    static constexpr const char* tag = "unsupported_platform";
    static constexpr const char* name = "UnsupportedPlatform";
    static constexpr const char* doc = " The game's publisher offers no runtime for this system.";
    std::string os;
    std::string arch;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("os", self.os);
      f("arch", self.arch);
    }
  };
  struct UnknownComponent {
    static constexpr const char* tag = "unknown_component";
    static constexpr const char* name = "UnknownComponent";
    static constexpr const char* doc =
        " The publisher's runtime list has no such component for this system.";
    std::string id;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("id", self.id);
    }
  };
  using Value = std::variant<Download, UnsupportedPlatform, UnknownComponent>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::error", "JreUnavailableReason", "kind",
      " Why the launcher's own Java runtime could not be obtained, typed so that the front end\n"
      " can say it in the user's language."};

  static JreUnavailableReason download(Error cause);
};
QUARNEL_TAGGED_JSON_DEBUG(JreUnavailableReason)

// Token kinds: a table of values, the JSON conversions and the description's place.
#define QUARNEL_ERROR_TOKEN_KIND(E, Doc, ...)                                          \
  inline constexpr util::EnumName<E> k##E##Names[] = {__VA_ARGS__};                   \
  constexpr std::span<const util::EnumName<E>> enum_names(E) { return k##E##Names; }   \
  constexpr ipc::TypeMeta type_meta(E) { return {"quarnel_lib::error", #E, Doc}; }     \
  QUARNEL_TOKEN_ENUM_JSON(E)

enum class KeyringOp { Read, Write, Delete };
QUARNEL_ERROR_TOKEN_KIND(KeyringOp,
                         " What the operating system's credential store was asked to do when it failed.",
                         {KeyringOp::Read, "read", "Read"}, {KeyringOp::Write, "write", "Write"},
                         {KeyringOp::Delete, "delete", "Delete"})

enum class JreStage { GameRuntime, InstallerTools };
QUARNEL_ERROR_TOKEN_KIND(JreStage,
                         " Which step needed the launcher's own Java runtime when it could not be obtained.",
                         {JreStage::GameRuntime, "game_runtime", "GameRuntime"},
                         {JreStage::InstallerTools, "installer_tools", "InstallerTools"})
// Per-value notes of the description.
inline constexpr std::string_view kJreStageDocs[] = {
    " The game itself needs it; a Java chosen on this computer can run the game instead.",
    " A Forge or NeoForge install processor needs it; only the launcher's own runtime runs them."};
constexpr std::span<const std::string_view> variant_docs(JreStage) { return kJreStageDocs; }

enum class ModsAuthKind { Missing, Invalid };
QUARNEL_ERROR_TOKEN_KIND(ModsAuthKind, "", {ModsAuthKind::Missing, "missing", "Missing"},
                         {ModsAuthKind::Invalid, "invalid", "Invalid"})

enum class MigrationRole { Source, Target };
QUARNEL_ERROR_TOKEN_KIND(MigrationRole, " Which side of a world migration an instance is on.",
                         {MigrationRole::Source, "source", "Source"},
                         {MigrationRole::Target, "target", "Target"})

enum class TransferRole { Source, Target };
QUARNEL_ERROR_TOKEN_KIND(TransferRole, " Which side of a mod-data copy an instance is on.",
                         {TransferRole::Source, "source", "Source"},
                         {TransferRole::Target, "target", "Target"})

enum class DatapackRejection { NotAZip, IsAResourcePack, NotAPack };
QUARNEL_ERROR_TOKEN_KIND(DatapackRejection, " Why a file the user picked is not a usable datapack.",
                         {DatapackRejection::NotAZip, "not_a_zip", "NotAZip"},
                         {DatapackRejection::IsAResourcePack, "is_a_resource_pack", "IsAResourcePack"},
                         {DatapackRejection::NotAPack, "not_a_pack", "NotAPack"})
inline constexpr std::string_view kDatapackRejectionDocs[] = {
    " The picked file is not a `.zip` archive (and is not a folder).",
    " A valid pack of the wrong kind: it has a top-level `assets/` tree.",
    " There is no `pack.mcmeta`, or no `data/` tree."};
constexpr std::span<const std::string_view> variant_docs(DatapackRejection) {
  return kDatapackRejectionDocs;
}

enum class PickedFileProblem { Missing, NotAFile, NotAnArchive, Unreadable };
QUARNEL_ERROR_TOKEN_KIND(PickedFileProblem,
                         " What is wrong with a file the user dropped, chose or typed the path of.",
                         {PickedFileProblem::Missing, "missing", "Missing"},
                         {PickedFileProblem::NotAFile, "not_a_file", "NotAFile"},
                         {PickedFileProblem::NotAnArchive, "not_an_archive", "NotAnArchive"},
                         {PickedFileProblem::Unreadable, "unreadable", "Unreadable"})
inline constexpr std::string_view kPickedFileProblemDocs[] = {
    " Nothing is at the path.",
    " A folder, a device or a pipe is at the path.",
    " The file is not a ZIP archive (a `.jar`, `.zip` or `.mrpack`), or is damaged past opening.",
    " The file is there but could not be read; `details` has the system's words."};
constexpr std::span<const std::string_view> variant_docs(PickedFileProblem) {
  return kPickedFileProblemDocs;
}

#undef QUARNEL_ERROR_TOKEN_KIND

// Field types of the variants.
using Str = std::string;
using OptStr = std::optional<std::string>;
template <class T>
using Opt = std::optional<T>;
using StrList = std::vector<std::string>;
using StrPairs = std::vector<std::pair<std::string, std::string>>;
using LoaderKind = instances::LoaderKind;
using LoaderList = std::vector<instances::LoaderKind>;
using RestartBlock = data_root::RestartBlock;
using FolderProblem = data_root::FolderProblem;
using JavaOrigin = java::JavaOrigin;
using JavaUnusableReason = java::JavaUnusableReason;
using OfflineNameRejection = accounts::OfflineNameRejection;
using Refusal = transfer::Refusal;
using ModSource = mods::ModSource;
using FormatError = l10n::FormatError;
using BundleError = l10n::BundleError;
using SyncKind = settings_sync::Kind;
using SyncFile = settings_sync::SyncFile;
using FileReason = settings_sync::FileReason;

namespace variants {
#define QF(Type, field) Type field{};
#define QFW(Type, field, wire) Type field{};
#define QFK(Type, field, name) Type field{};
#define QV(Name, tag, fields, message) \
  struct Name {                        \
    QUARNEL_ERROR_FIELDS fields        \
  };
#define QUARNEL_ERROR_FIELDS(...) __VA_ARGS__
#include "error/variants.def"
#undef QUARNEL_ERROR_FIELDS
#undef QV
#undef QFW
#undef QFK
#undef QF
}  // namespace variants

template <class V>
inline constexpr ErrorKind kind_of = ErrorKind::Network;
#define QV(Name, tag, fields, message) \
  template <>                          \
  inline constexpr ErrorKind kind_of<variants::Name> = ErrorKind::Name;
#include "error/variants.def"
#undef QV

template <class V>
const V* Error::get() const {
  return kind() == kind_of<V> ? static_cast<const V*>(raw()) : nullptr;
}

template <class T>
using Result = tl::expected<T, Error>;

// The failure of a Result, from any variant: `return fail(variants::InstanceNotFound{id});`.
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

// The value form sent to the front end: an object whose members are in byte order of their keys.
util::Json error_write(const Error& error);
// The text form embedded in records and events: `kind` first, then fields in declaration order.
void error_write_text(const Error& error, std::string& out);
std::string error_write_text(const Error& error);
// The declaration-ordered object both forms are made from.
util::OrderedJson error_to_ordered(const Error& error);
// The English message.
inline std::string error_display(const Error& error) { return error.message(); }
void debug_write(std::string& out, const Error& error);
void debug_write(std::string& out, const Box& error);
void to_json(util::OrderedJson& j, const Error& error);
void to_json(util::Json& j, const Error& error);

// The Io variant: `path` names what was being accessed (a path or a label such as
// "<instance_json>"), `details` is the operating system's own words.
Error io_error(std::string path, const std::error_code& code);
// Io {path, details} for a failure the caller words itself.
Error io_failure(std::string path, std::string details);
Error io_error_at(std::string_view path, const std::error_code& code);
// PickedFileUnusable for a file the user gave that could not be opened: missing, not a regular
// file, or unreadable (the system's words in `details` for the log).
Error picked_file_error(std::string path, const std::error_code& code);

// Variant names and tags by kind, in declaration order.
std::string_view variant_name(ErrorKind kind);
std::string_view variant_tag(ErrorKind kind);

}  // namespace quarnel::error

namespace quarnel {
using error::Error;
using error::Result;
}  // namespace quarnel

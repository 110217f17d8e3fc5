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

#include "accounts/offline_name_rejection.hpp"
#include "data_root/folder_problem.hpp"
#include "data_root/restart_block.hpp"
#include "instances/loader_kind.hpp"
#include "instances/transfer/refusal.hpp"
#include "java/java_origin.hpp"
#include "java/verdict.hpp"
#include "l10n/bundle_error.hpp"
#include "l10n/format_error.hpp"
#include "mods/mod_source.hpp"
#include "settings_sync/failure.hpp"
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

// Detail kinds: typed reasons that travel inside some variants.

// Why a network exchange failed.
struct NetworkFailure {
  struct Unreachable {};
  struct Timeout {};
  struct Tls {};
  struct Interrupted {};
  struct HttpStatus {
    std::uint16_t status = 0;
  };
  struct BadResponse {};
  struct Other {};
  using Value = std::variant<Unreachable, Timeout, Tls, Interrupted, HttpStatus, BadResponse, Other>;
  Value value;
};
void to_json(util::OrderedJson& j, const NetworkFailure& v);
void debug_write(std::string& out, const NetworkFailure& v);

// What the credential store was asked to do when it failed.
enum class KeyringOp { Read, Write, Delete };
inline constexpr util::EnumName<KeyringOp> kKeyringOpNames[] = {
    {KeyringOp::Read, "read", "Read"},
    {KeyringOp::Write, "write", "Write"},
    {KeyringOp::Delete, "delete", "Delete"}};
constexpr std::span<const util::EnumName<KeyringOp>> enum_names(KeyringOp) { return kKeyringOpNames; }
QUARNEL_TOKEN_ENUM_JSON(KeyringOp)

// Which step needed Quarnel's own Java runtime.
enum class JreStage { GameRuntime, InstallerTools };
inline constexpr util::EnumName<JreStage> kJreStageNames[] = {
    {JreStage::GameRuntime, "game_runtime", "GameRuntime"},
    {JreStage::InstallerTools, "installer_tools", "InstallerTools"}};
constexpr std::span<const util::EnumName<JreStage>> enum_names(JreStage) { return kJreStageNames; }
QUARNEL_TOKEN_ENUM_JSON(JreStage)

// Why Quarnel's own Java runtime could not be obtained.
struct JreUnavailableReason {
  struct Download {
    Box cause;
  };
  struct UnsupportedPlatform {
    std::string os;
    std::string arch;
  };
  struct UnknownComponent {
    std::string id;
  };
  using Value = std::variant<Download, UnsupportedPlatform, UnknownComponent>;
  Value value;

  static JreUnavailableReason download(Error cause);
};
void to_json(util::OrderedJson& j, const JreUnavailableReason& v);
void debug_write(std::string& out, const JreUnavailableReason& v);

// The state of a catalogue's API key.
enum class ModsAuthKind { Missing, Invalid };
inline constexpr util::EnumName<ModsAuthKind> kModsAuthKindNames[] = {
    {ModsAuthKind::Missing, "missing", "Missing"}, {ModsAuthKind::Invalid, "invalid", "Invalid"}};
constexpr std::span<const util::EnumName<ModsAuthKind>> enum_names(ModsAuthKind) {
  return kModsAuthKindNames;
}
QUARNEL_TOKEN_ENUM_JSON(ModsAuthKind)

// Which side of a world migration an instance is on.
enum class MigrationRole { Source, Target };
inline constexpr util::EnumName<MigrationRole> kMigrationRoleNames[] = {
    {MigrationRole::Source, "source", "Source"}, {MigrationRole::Target, "target", "Target"}};
constexpr std::span<const util::EnumName<MigrationRole>> enum_names(MigrationRole) {
  return kMigrationRoleNames;
}
QUARNEL_TOKEN_ENUM_JSON(MigrationRole)

// Which side of a mod-data copy an instance is on.
enum class TransferRole { Source, Target };
inline constexpr util::EnumName<TransferRole> kTransferRoleNames[] = {
    {TransferRole::Source, "source", "Source"}, {TransferRole::Target, "target", "Target"}};
constexpr std::span<const util::EnumName<TransferRole>> enum_names(TransferRole) {
  return kTransferRoleNames;
}
QUARNEL_TOKEN_ENUM_JSON(TransferRole)

// Why a picked file is not a usable datapack.
enum class DatapackRejection { NotAZip, IsAResourcePack, NotAPack };
inline constexpr util::EnumName<DatapackRejection> kDatapackRejectionNames[] = {
    {DatapackRejection::NotAZip, "not_a_zip", "NotAZip"},
    {DatapackRejection::IsAResourcePack, "is_a_resource_pack", "IsAResourcePack"},
    {DatapackRejection::NotAPack, "not_a_pack", "NotAPack"}};
constexpr std::span<const util::EnumName<DatapackRejection>> enum_names(DatapackRejection) {
  return kDatapackRejectionNames;
}
QUARNEL_TOKEN_ENUM_JSON(DatapackRejection)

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
using Refusal = instances::transfer::Refusal;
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
Error io_error_at(std::string_view path, const std::error_code& code);

// Variant names and tags by kind, in declaration order.
std::string_view variant_name(ErrorKind kind);
std::string_view variant_tag(ErrorKind kind);

}  // namespace quarnel::error

namespace quarnel {
using error::Error;
using error::Result;
}  // namespace quarnel

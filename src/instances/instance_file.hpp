#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "error/error.hpp"
#include "instances/integrity_status.hpp"
#include "instances/java_choice.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "util/path_lock.hpp"
#include "util/record_reader.hpp"
#include "util/token_enum.hpp"
#include "util/utf8.hpp"

// The instance record, instance.json in each instance's folder, and the vocabulary it carries.
namespace quarnel::instances {

// The launcher an instance was imported from; not a content catalogue (that is ModSource).
enum class ForeignRorodozu {
  Prism,
  CurseforgeApp,
  ModrinthApp,
  Atlauncher,
  RawMinecraft,
  MojangRorodozu,
  Tlauncher,
  Xmcl,
  LegacyRorodozu,
};
inline constexpr util::EnumName<ForeignRorodozu> foreign_rorodozu_names[] = {
    {ForeignRorodozu::Prism, "prism", "Prism"},
    {ForeignRorodozu::CurseforgeApp, "curseforge_app", "CurseforgeApp"},
    {ForeignRorodozu::ModrinthApp, "modrinth_app", "ModrinthApp"},
    {ForeignRorodozu::Atlauncher, "atlauncher", "Atlauncher"},
    {ForeignRorodozu::RawMinecraft, "raw_minecraft", "RawMinecraft"},
    {ForeignRorodozu::MojangRorodozu, "mojang_rorodozu", "MojangRorodozu"},
    {ForeignRorodozu::Tlauncher, "tlauncher", "Tlauncher"},
    {ForeignRorodozu::Xmcl, "xmcl", "Xmcl"},
    {ForeignRorodozu::LegacyRorodozu, "legacy_rorodozu", "LegacyRorodozu"},
};
constexpr std::span<const util::EnumName<ForeignRorodozu>> enum_names(ForeignRorodozu) {
  return foreign_rorodozu_names;
}
constexpr ipc::TypeMeta type_meta(ForeignRorodozu) {
  return {"quarnel_lib::instances::schema", "ForeignRorodozu",
          " The launcher an instance was imported from, distinct from `ModSource` (a mod\n"
          " platform): the launcher of origin."};
}
inline constexpr std::string_view foreign_rorodozu_docs[] = {
    "",
    "",
    "",
    "",
    "",
    " The official Mojang / Microsoft launcher (profile model).",
    " TRorodozu (profile model; recognised by its marker files).",
    " X Minecraft Rorodozu (its own instance tree; an `instance.json` with a `runtime` object).",
    " Legacy Rorodozu (profile model; recognised by a `tlauncher_profiles.json` marker in\n"
    " snake_case, a different product from TRorodozu).",
};
constexpr std::span<const std::string_view> variant_docs(ForeignRorodozu) {
  return foreign_rorodozu_docs;
}
QUARNEL_TOKEN_ENUM_JSON(ForeignRorodozu)

// Where an imported instance came from.
struct ImportProvenance {
  ForeignRorodozu rorodozu = ForeignRorodozu::Prism;
  std::string source_name;
  std::string source_path;
  double imported_unix_ms = 0;

  bool operator==(const ImportProvenance&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "ImportProvenance",
      " Where an instance was imported from. Written when the launcher import creates an\n"
      " instance; absent for instances made by hand or from a modpack."};
  static constexpr auto kFields = std::tuple(
      ipc::field("rorodozu", &ImportProvenance::rorodozu),
      ipc::field("source_name", &ImportProvenance::source_name)
          .doc(" The instance's name in that launcher."),
      ipc::field("source_path", &ImportProvenance::source_path)
          .doc(" The folder the instance was imported from."),
      ipc::field("imported_unix_ms", &ImportProvenance::imported_unix_ms)
          .doc(" When the import ran. A double because the bindings have no unsigned 64-bit\n"
               " integer; values stay whole and below 2^53, where a double is exact."));
};

// What an instance is. The folder's name is the id: every read replaces the stored `id`.
struct InstanceFile {
  std::string id;
  std::optional<std::string> uid;
  std::string name;
  std::string mc_version;
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  std::uint32_t max_heap_mb = 0;
  std::optional<std::uint32_t> min_heap_mb;
  std::string extra_jvm_args;
  double created_unix_ms = 0;
  std::optional<std::string> mrpack_name;
  std::optional<std::string> mrpack_version;
  std::optional<std::string> mrpack_project_id;
  std::optional<mods::ModSource> mrpack_source;
  std::optional<std::string> mrpack_summary;
  std::optional<std::string> mrpack_version_id;
  std::optional<instances::IntegrityStatus> integrity;
  std::optional<ImportProvenance> imported_from;
  std::optional<std::string> created_from_server;
  std::optional<std::string> handled_log_sig;
  std::optional<instances::JavaChoice> java;

  bool operator==(const InstanceFile&) const = default;

  using I = InstanceFile;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "InstanceFile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &I::id), ipc::field("uid", &I::uid).skip_none(),
                 ipc::field("name", &I::name), ipc::field("mc_version", &I::mc_version),
                 ipc::field("loader", &I::loader),
                 ipc::field("loader_version", &I::loader_version),  // written as null when absent
                 ipc::field("max_heap_mb", &I::max_heap_mb),
                 ipc::field("min_heap_mb", &I::min_heap_mb).skip_none(),
                 ipc::field("extra_jvm_args", &I::extra_jvm_args),
                 ipc::field("created_unix_ms", &I::created_unix_ms),
                 ipc::field("mrpack_name", &I::mrpack_name).skip_none(),
                 ipc::field("mrpack_version", &I::mrpack_version).skip_none(),
                 ipc::field("mrpack_project_id", &I::mrpack_project_id).skip_none(),
                 ipc::field("mrpack_source", &I::mrpack_source).skip_none(),
                 ipc::field("mrpack_summary", &I::mrpack_summary).skip_none(),
                 ipc::field("mrpack_version_id", &I::mrpack_version_id).skip_none(),
                 ipc::field("integrity", &I::integrity).skip_none(),
                 ipc::field("imported_from", &I::imported_from).skip_none(),
                 ipc::field("created_from_server", &I::created_from_server).skip_none(),
                 ipc::field("handled_log_sig", &I::handled_log_sig).skip_none(),
                 ipc::field("java", &I::java).skip_none());
};

// The record at `file`, with `id` set to the name of the folder that holds it. Failures are Io
// errors naming the file: the system's words, or "parse: ..." with line and column.
Result<InstanceFile> read_instance_json(const std::filesystem::path& file);
// The same from `text`, the bytes already read from `file`.
Result<InstanceFile> parse_instance_json(std::string_view text, const std::filesystem::path& file);

// Writes the whole record to `file`, creating its folder, so that a reader sees the old record
// or the new one. No lock: a change of a record that exists goes through update_instance_json.
Result<void> write_instance_json(const std::filesystem::path& file, const InstanceFile& record);

// The lock of one instance record, by its file's path (`util::path_lock`): every read-change-write
// of an instance.json holds it from its read to the end of its write, so no writer puts back a
// field another changed meanwhile. Not re-entrant.
util::PathGuard lock_instance_json(const std::filesystem::path& file);

// One change of a record: edits it in memory and says whether it changed anything. It runs under
// the lock, so it must be quick.
using InstanceFileChange = std::function<bool(InstanceFile&)>;

// The locked read-change-write of `file`; a change that reports nothing changed skips the write.
// The record as it now stands, or the first error; an unreadable file is never overwritten.
Result<InstanceFile> update_instance_json(const std::filesystem::path& file, const InstanceFileChange& change);

using util::read_file_bytes;
using util::valid_utf8;

}  // namespace quarnel::instances

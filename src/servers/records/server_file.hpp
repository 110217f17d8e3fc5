#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "instances/java_choice.hpp"
#include "ipc/codec.hpp"
#include "servers_runtime/server_core.hpp"
#include "util/safe_id.hpp"
#include "util/token_enum.hpp"

// A local dedicated server's record, server.json in its folder, and the store every server
// feature reads and changes it through. Nothing is kept in memory: each call works on the file.
namespace quarnel::servers::records {

using servers_runtime::ServerCore;

struct LastUpload {
  double unix_ms = 0;
  std::string target;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::schema", "LastUpload",
                                         " The last completed upload of a server."};
  static constexpr auto kFields = std::tuple(ipc::field("unix_ms", &LastUpload::unix_ms),
                                             ipc::field("target", &LastUpload::target));
  friend bool operator==(const LastUpload&, const LastUpload&) = default;
};

// Where a server is uploaded to. The password never is part of it: the credential store keeps it.
struct UploadConfig {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  std::string remote_path;
  std::optional<std::string> known_host_fp;
  std::optional<LastUpload> last_upload;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::schema", "UploadConfig",
                                         " A server's SFTP upload target."};
  static constexpr auto kFields =
      std::tuple(ipc::field("host", &UploadConfig::host),
                 ipc::field("port", &UploadConfig::port).defaulted(),
                 ipc::field("user", &UploadConfig::user),
                 ipc::field("remote_path", &UploadConfig::remote_path),
                 ipc::field("known_host_fp", &UploadConfig::known_host_fp).skip_none(),
                 ipc::field("last_upload", &UploadConfig::last_upload).skip_none());
  friend bool operator==(const UploadConfig&, const UploadConfig&) = default;
};

struct ServerFile {
  std::string id;
  std::string name;
  std::string mc_version;
  ServerCore loader = ServerCore::Vanilla;
  std::optional<std::string> loader_version;  // written as null when absent
  std::uint32_t max_heap_mb = 0;
  std::string extra_jvm_args;
  double created_unix_ms = 0;
  bool eula_accepted = false;
  std::optional<std::string> created_from_instance;
  std::optional<std::string> handled_log_sig;
  std::optional<std::string> java_component;
  std::optional<std::uint32_t> java_major;
  std::optional<instances::JavaChoice> java;
  std::optional<UploadConfig> upload;

  // The trailing optional fields may also be left off the array form of the record.
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::schema", "ServerFile"};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &ServerFile::id), ipc::field("name", &ServerFile::name),
      ipc::field("mc_version", &ServerFile::mc_version), ipc::field("loader", &ServerFile::loader),
      ipc::field("loader_version", &ServerFile::loader_version),
      ipc::field("max_heap_mb", &ServerFile::max_heap_mb),
      ipc::field("extra_jvm_args", &ServerFile::extra_jvm_args),
      ipc::field("created_unix_ms", &ServerFile::created_unix_ms),
      ipc::field("eula_accepted", &ServerFile::eula_accepted),
      ipc::field("created_from_instance", &ServerFile::created_from_instance).skip_none().defaulted(),
      ipc::field("handled_log_sig", &ServerFile::handled_log_sig).skip_none().defaulted(),
      ipc::field("java_component", &ServerFile::java_component).skip_none().defaulted(),
      ipc::field("java_major", &ServerFile::java_major).skip_none().defaulted(),
      ipc::field("java", &ServerFile::java).skip_none().defaulted(),
      ipc::field("upload", &ServerFile::upload).skip_none().defaulted());
  friend bool operator==(const ServerFile&, const ServerFile&) = default;
};

// The last known diagnosis of a server's console log, behind the sidebar's "needs a fix" badge.
enum class DiagnosisStatus { None, Actionable, Advisory, Handled };

inline constexpr util::EnumName<DiagnosisStatus> diagnosis_status_names[] = {
    {DiagnosisStatus::None, "none", "None"},
    {DiagnosisStatus::Actionable, "actionable", "Actionable"},
    {DiagnosisStatus::Advisory, "advisory", "Advisory"},
    {DiagnosisStatus::Handled, "handled", "Handled"},
};
constexpr std::span<const util::EnumName<DiagnosisStatus>> enum_names(DiagnosisStatus) {
  return diagnosis_status_names;
}
constexpr ipc::TypeMeta type_meta(DiagnosisStatus) {
  return {"quarnel_lib::logs::diagnose", "DiagnosisStatus",
          " The last known diagnosis of a log, cheap to compute."};
}
QUARNEL_TOKEN_ENUM_JSON(DiagnosisStatus)

// What the user interface sees of one server: the stored record plus the runtime status.
struct ServerWithStatus {
  std::string id;
  std::string name;
  std::string mc_version;
  ServerCore loader = ServerCore::Vanilla;
  std::optional<std::string> loader_version;
  std::uint32_t max_heap_mb = 0;
  std::string extra_jvm_args;
  double created_unix_ms = 0;
  bool eula_accepted = false;
  std::optional<std::string> created_from_instance;
  bool running = false;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint16_t> port;
  std::optional<UploadConfig> upload;
  std::optional<bool> upload_password_set;
  std::optional<std::int32_t> last_exit_code;
  DiagnosisStatus diagnosis_status = DiagnosisStatus::None;
  std::optional<instances::JavaChoice> java;
  std::optional<std::uint32_t> java_major;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::schema",
                                         "ServerWithStatus",
                                         " The stored server record plus the runtime status."};
  using S = ServerWithStatus;
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &S::id), ipc::field("name", &S::name),
      ipc::field("mc_version", &S::mc_version), ipc::field("loader", &S::loader),
      ipc::field("loader_version", &S::loader_version),
      ipc::field("max_heap_mb", &S::max_heap_mb),
      ipc::field("extra_jvm_args", &S::extra_jvm_args),
      ipc::field("created_unix_ms", &S::created_unix_ms),
      ipc::field("eula_accepted", &S::eula_accepted),
      ipc::field("created_from_instance", &S::created_from_instance),
      ipc::field("running", &S::running), ipc::field("pid", &S::pid),
      ipc::field("port", &S::port), ipc::field("upload", &S::upload),
      ipc::field("upload_password_set", &S::upload_password_set)
          .doc(" Whether the credential store holds a password for the upload target; null when\n"
               " the store could not be read, which is not the same as no password."),
      ipc::field("last_exit_code", &S::last_exit_code)
          .doc(" Null: never run. 0: clean stop. Other: crash; -1 when Quarnel killed the\n"
               " process. Meaningful only while `running` is false."),
      ipc::field("diagnosis_status", &S::diagnosis_status)
          .doc(" Cheap last-known diagnosis status, for the \"needs a fix\" badge."),
      ipc::field("java", &S::java).doc(" The server's own Java choice."),
      ipc::field("java_major", &S::java_major)
          .doc(" The Java major the server's game version needs, once known."));
};

// The live values a row is made with; nothing is read from disk in that step.
struct LiveStatus {
  bool running = false;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint16_t> port;
  std::optional<bool> upload_password_set;
  std::optional<std::int32_t> last_exit_code;
  DiagnosisStatus diagnosis_status = DiagnosisStatus::None;
};
ServerWithStatus with_status(const ServerFile& record, const LiveStatus& live);

// What deleting a server left behind.
struct ServerDeleted {
  bool password_cleared = false;
  std::optional<std::string> details;
  std::optional<std::string> linked_folder;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::schema", "ServerDeleted",
      " What deleting a server left behind: when `password_cleared` is false the SFTP password\n"
      " is still in the credential store, and `details` says why."};
  static constexpr auto kFields =
      std::tuple(ipc::field("password_cleared", &ServerDeleted::password_cleared),
                 ipc::field("details", &ServerDeleted::details),
                 ipc::field("linked_folder", &ServerDeleted::linked_folder)
                     .doc(" When the server's folder was a link to a folder elsewhere, only the link\n"
                          " went and this is where that folder stays."));
};

// ---- the store ----

Result<ServerFile> read_server_file(const std::filesystem::path& file);
// The record whole through the record writer: readers see the old record or the new one, and two
// writers never share a temporary file.
Result<void> write_server_file(const std::filesystem::path& file, const ServerFile& record);

// Every readable record under <root>/servers, oldest first; a record that does not read is left
// out with a launcher-log line; import staging folders are never read.
Result<std::vector<ServerFile>> list_servers(const std::filesystem::path& root);

// Read, change, write one server's record under that server's own lock, so two changes of one
// record never lose each other's fields. `change` may fail; nothing is written then.
Result<ServerFile> update_server_record(
    const std::filesystem::path& root, const util::SafeName& id,
    const std::function<Result<void>(ServerFile&)>& change);
Result<ServerFile> update_server_record_at(
    const std::filesystem::path& file, const std::function<Result<void>(ServerFile&)>& change);

Result<ServerFile> rename_server_record(const std::filesystem::path& root,
                                        const util::SafeName& id, std::string_view new_name);
Result<ServerFile> store_server_runtime_config(const std::filesystem::path& root,
                                               const util::SafeName& id,
                                               std::uint32_t max_heap_mb,
                                               std::string extra_jvm_args);
Result<void> store_server_java_runtime(const std::filesystem::path& file, std::string component,
                                       std::uint32_t java_major);
// A known java_major is kept: it comes from the game version, not from the choice.
Result<ServerFile> store_server_java_choice(const std::filesystem::path& root,
                                            const util::SafeName& id,
                                            std::optional<instances::JavaChoice> choice,
                                            std::optional<std::uint32_t> java_major);

// The lock a writer of one server's small files (server.json, eula.txt, server.properties,
// firewall.json) holds for its read-change-write. Keyed by the file's folder.
std::unique_lock<std::mutex> lock_server_files(const std::filesystem::path& server_dir);

}  // namespace quarnel::servers::records

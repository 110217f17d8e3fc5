/*
 * Keeps a server's upload settings in three places: the target in server.json, the sign-in method
 * in its own file, and the secret in the platform's credential store. apply_upload_config updates
 * the target and the secret together and drops a resume manifest that no longer fits. For a
 * sign-in, callers read the method and the stored secret, then let resolve_upload_secret choose
 * which secret is used.
 */
#include "servers/upload/upload_auth.hpp"

#include <system_error>

#include "ipc/record.hpp"
#include "platform/credential_store.hpp"
#include "servers_runtime/sftp_password.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;

UploadTarget upload_target(const records::UploadConfig& config) {
  return {.host = config.host, .port = config.port, .user = config.user,
          .remote_path = config.remote_path};
}

UploadAuth read_upload_auth(const fs::path& server_dir) {
  const fs::path file = server_dir / kUploadAuthFile;
  std::string text;
  // A true result means the read failed, so a server that never saved a method gets the default.
  if (util::read_file_bytes(file, text)) return {};
  auto read = ipc::read_record<UploadAuth>(text, file.string());
  return read ? *read : UploadAuth{};
}

Result<void> write_upload_auth(const fs::path& server_dir, const UploadAuth& auth) {
  std::error_code ec;
  fs::create_directories(server_dir, ec);
  if (ec) return error::fail(error::io_error(server_dir.string(), ec));
  const fs::path file = server_dir / kUploadAuthFile;
  return ipc::write_record(file, auth, file.string());
}

Result<std::optional<std::string>> read_sftp_password(std::string_view server_id) {
  return platform::read_secret(servers_runtime::kSftpPasswordService, server_id);
}

Result<std::string> resolve_upload_secret(bool key_method,
                                          const std::optional<std::string>& transient,
                                          const std::optional<std::string>& stored) {
  // Tests whether a value is present, not whether it has text: a one-off "" beats a stored "abc".
  if (transient) return *transient;
  if (stored) return *stored;
  if (key_method) return std::string();
  return error::fail(error::variants::UploadNotConfigured{});
}

Result<void> apply_upload_config(const fs::path& server_dir, std::string_view server_id,
                                 const records::UploadConfig& config,
                                 const std::optional<std::string>& password) {
  const fs::path server_json = server_dir / "server.json";
  auto record = records::read_server_file(server_json);
  if (!record) return error::fail(std::move(record.error()));
  // Taken before the next statement overwrites the old target, which the comparison below still
  // needs.
  const std::optional<UploadTarget> old =
      record->upload ? std::optional(upload_target(*record->upload)) : std::nullopt;
  // Replaces the whole target, including the known host fingerprint, so the caller must pass on
  // whatever should survive.
  record->upload = config;
  if (auto written = records::write_server_file(server_json, *record); !written) {
    return error::fail(std::move(written.error()));
  }
  // A manifest names files done for one destination; for another it would skip files it never got.
  if (!old || *old != upload_target(config)) {
    // A failed removal is harmless, because run_upload compares the manifest's target again before
    // resuming.
    std::error_code ignored;
    fs::remove(server_dir / kUploadManifestFile, ignored);
  }
  // If this write fails the new target is already saved, and calling again with the same values
  // repeats both steps.
  if (password) {
    auto stored = platform::write_secret(servers_runtime::kSftpPasswordService, server_id, *password);
    if (!stored) return error::fail(std::move(stored.error()));
  }
  return {};
}

}  // namespace quarnel::servers

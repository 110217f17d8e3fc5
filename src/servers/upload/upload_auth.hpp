#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "servers/records/server_file.hpp"
#include "util/token_enum.hpp"

// How a server's SFTP upload signs in: the method and key path in `upload-auth.json` beside
// server.json, the secret (password or key passphrase) only in the credential store.
namespace quarnel::servers {

enum class UploadAuthMethod { Password, Key };

inline constexpr util::EnumName<UploadAuthMethod> upload_auth_method_names[] = {
    {UploadAuthMethod::Password, "password", "Password"},
    {UploadAuthMethod::Key, "key", "Key"},
};
constexpr std::span<const util::EnumName<UploadAuthMethod>> enum_names(UploadAuthMethod) {
  return upload_auth_method_names;
}
constexpr ipc::TypeMeta type_meta(UploadAuthMethod) {
  return {"quarnel_lib::servers_runtime::schema", "UploadAuthMethod",
          " How the SFTP upload authenticates. The secret of either method (the password or the\n"
          " key's passphrase) lives in the OS credential store, never in `upload-auth.json`."};
}
QUARNEL_TOKEN_ENUM_JSON(UploadAuthMethod)

struct UploadAuth {
  UploadAuthMethod method = UploadAuthMethod::Password;
  std::optional<std::string> private_key_path;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::schema", "UploadAuth",
      " The SFTP sign-in choice of a server, kept in `upload-auth.json`; absent means password."};
  static constexpr auto kFields =
      std::tuple(ipc::field("method", &UploadAuth::method).defaulted(),
                 ipc::field("private_key_path", &UploadAuth::private_key_path).skip_none().defaulted());
  friend bool operator==(const UploadAuth&, const UploadAuth&) = default;
};

// The identity of a destination; the fingerprint and the last upload are not part of it.
struct UploadTarget {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  std::string remote_path;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::schema", "UploadTarget",
                                         " The destination a resume manifest was made for."};
  static constexpr auto kFields = std::tuple(
      ipc::field("host", &UploadTarget::host), ipc::field("port", &UploadTarget::port),
      ipc::field("user", &UploadTarget::user), ipc::field("remote_path", &UploadTarget::remote_path));
  friend bool operator==(const UploadTarget&, const UploadTarget&) = default;
};
UploadTarget upload_target(const records::UploadConfig& config);

inline constexpr std::string_view kUploadAuthFile = "upload-auth.json";
inline constexpr std::string_view kUploadManifestFile = "upload-progress.json";

// A missing or damaged file reads as the password method without a key; never fails.
UploadAuth read_upload_auth(const std::filesystem::path& server_dir);
// Whole-file replacement through the record writer, so a crash never leaves half a file.
Result<void> write_upload_auth(const std::filesystem::path& server_dir, const UploadAuth& auth);

// The stored secret of the server; a missing entry is none.
Result<std::optional<std::string>> read_sftp_password(std::string_view server_id);

// The secret authentication gets: a transient password (even empty) wins, then the stored one;
// a key without either has no passphrase; a password without either is UploadNotConfigured.
Result<std::string> resolve_upload_secret(bool key_method,
                                          const std::optional<std::string>& transient,
                                          const std::optional<std::string>& stored);

// Saves the target; a changed identity (or a first save) drops the resume manifest. A given
// password goes to the credential store after the record is written.
Result<void> apply_upload_config(const std::filesystem::path& server_dir, std::string_view server_id,
                                 const records::UploadConfig& config,
                                 const std::optional<std::string>& password);

}  // namespace quarnel::servers

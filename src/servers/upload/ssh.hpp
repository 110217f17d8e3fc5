#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "servers/records/server_file.hpp"
#include "servers/upload/upload_auth.hpp"

struct ssh_session_struct;
struct sftp_session_struct;

// The SSH side of the server upload, on libssh: one connection, its host key's fingerprint, the
// sign-in and one SFTP channel. The fingerprint is compared by the caller after the key exchange
// and before any sign-in message, so a host whose key we do not trust never sees a credential.
namespace quarnel::servers {

// How long connecting (with the key exchange) and signing in may take, and each SFTP request.
// Tests shorten them; a host that accepts and never answers must not hold a command.
struct SshLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds request{60};
};
SshLimits& ssh_limits();

class SshSession {
 public:
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession();

  // Connects and finishes the first key exchange; sends no credential. SftpConnectFailed.
  static Result<std::unique_ptr<SshSession>> connect(const records::UploadConfig& target);

  const std::string& fingerprint() const { return fingerprint_; }

  // SftpAuthFailed; a partial success counts as a refusal. The secret is the password, or the
  // key's passphrase (empty: none).
  Result<void> authenticate(const UploadAuth& auth, std::string_view secret);

  // Opens the "sftp" subsystem; the failure's text.
  tl::expected<void, std::string> open_sftp();

  // Free bytes at `path` by the statvfs@openssh.com extension (version "2"), saturated; none
  // when the server does not offer it or the request fails.
  std::optional<std::uint64_t> free_bytes(std::string_view path);

  // One SFTP channel is not safe from several threads: whoever uses it holds this lock.
  std::mutex& sftp_lock() { return sftp_mutex_; }
  sftp_session_struct* sftp_handle() { return sftp_; }

 private:
  SshSession() = default;
  ssh_session_struct* session_ = nullptr;
  sftp_session_struct* sftp_ = nullptr;
  std::string fingerprint_;
  std::mutex sftp_mutex_;
};

// What verify_host_key decided.
enum class HostKeyVerdict { Trusted, Persist };

// Equal stored fingerprint: trusted. Different and not accepted: SftpHostKeyMismatch. Absent,
// or different and accepted: Persist (the upload records it, the preflight does not). The
// comparison is exact: an upper-case or prefixed stored value is a different one.
Result<HostKeyVerdict> verify_host_key(const std::optional<std::string>& stored,
                                       const std::string& presented, bool accept_new_host_key);

// Records the presented fingerprint in server.json; a record that cannot be read or written, or
// has no target, is left as it is.
void persist_host_key(const std::filesystem::path& server_json, const std::string& fingerprint);

}  // namespace quarnel::servers

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quarnel::testing {

// OpenSSH's sshd on 127.0.0.1 at a free port, with its own config, host keys, authorized keys
// and pid file in a temporary folder; nothing of the machine's ssh setup is used or changed. The
// log (LogLevel DEBUG3, the sftp server's VERBOSE lines) tells which requests arrived.
class SshdFixture {
 public:
  // `extra` lines go at the end of sshd_config; `sftp_args` are added to the SFTP server's
  // command line (such as "-P statvfs" to deny a request).
  explicit SshdFixture(std::vector<std::string> extra = {}, std::string sftp_args = {});
  ~SshdFixture();
  SshdFixture(const SshdFixture&) = delete;
  SshdFixture& operator=(const SshdFixture&) = delete;

  std::uint16_t port() const { return port_; }
  // The user sshd signs in: whoever runs the test.
  const std::string& user() const { return user_; }
  // A client key without passphrase that authorized_keys accepts.
  std::filesystem::path client_key() const { return dir_.path() / "client_key"; }
  // The host key's SHA-256 fingerprint as ssh-keygen -lf prints it, as lower-case hex.
  const std::string& fingerprint() const { return fingerprint_; }
  // Restarts sshd with the second host key: the changed-key case.
  void switch_host_key();
  std::string log() const;
  // The SFTP server's VERBOSE lines: one "open" line per file opened.
  std::string sftp_log() const;
  // Kills the listener; connections already served end with their clients.
  void stop();
  // Kills the processes serving the open connections, which drops them; sshd keeps listening.
  void kill_connections();
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  void start(const std::filesystem::path& host_key);
  TempDir dir_;
  std::vector<std::string> extra_;
  std::string sftp_args_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string user_;
  std::string fingerprint_;
};

// A listener on 127.0.0.1 that accepts (in the kernel's backlog) and never says a word: the
// hung host.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The asyncssh SSH/SFTP server of sftp_password_server.py: password sign-in, its SFTP root in
// `root`, so a remote path /srv/x lands in root/srv/x.
class PasswordSftpServer {
 public:
  PasswordSftpServer(const std::filesystem::path& root, const std::string& password);
  ~PasswordSftpServer();
  PasswordSftpServer(const PasswordSftpServer&) = delete;
  PasswordSftpServer& operator=(const PasswordSftpServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Lower-case hex of an OpenSSH "SHA256:<base64>" fingerprint of a public key file.
std::string keygen_fingerprint_hex(const std::filesystem::path& public_key);

}  // namespace quarnel::testing

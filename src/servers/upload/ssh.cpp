/*
 * Opens an SSH connection to an upload target, logs in, starts SFTP on it and asks for the free
 * space there. Host trust is decided apart from the connection: connect() only records the
 * fingerprint of the key the server presented, and verify_host_key() compares it with the stored
 * one. That comparison belongs between connect() and authenticate(), because authenticate() may
 * send a password to the host. open_sftp() comes after the login, and free_bytes() gives no answer
 * until it has succeeded.
 */
#include "servers/upload/ssh.hpp"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <limits>

#include "util/hex.hpp"

namespace quarnel::servers {

namespace v = error::variants;

namespace {

// libssh 0.10 has neither mlkem768x25519-sha256 nor group15/group17; it appends the
// ext-info-c and kex-strict-c markers to the key exchange list itself.
constexpr const char* kKex =
    "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
// In SSH negotiation the client's order decides, so this list also selects which of a server's
// several host keys gets fingerprinted. Reordering it can make a stored fingerprint stop matching
// an unchanged server.
constexpr const char* kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256,ssh-rsa";
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs =
    "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";
// With "none" first, compression is used only when the server does not offer "none".
constexpr const char* kCompression = "none,zlib,zlib@openssh.com";

std::string session_error(ssh_session s) {
  const char* text = ssh_get_error(s);
  return text && *text ? text : "unknown SSH failure";
}

void library_init() {
  // A function-local static is initialized once even when several threads arrive together, so
  // later calls cost only a check.
  static const bool done = [] {
    ssh_init();
    // libssh's own log could carry protocol detail; it stays off whatever the environment says.
    ssh_set_log_level(SSH_LOG_NOLOG);
    return true;
  }();
  (void)done;
}

}  // namespace

// One mutable instance for the whole process: a changed limit applies to later connect() and
// open_sftp() calls, not to a timeout already set on a session.
SshLimits& ssh_limits() {
  static SshLimits limits;
  return limits;
}

SshSession::~SshSession() {
  // The SFTP handle runs over a channel of the session, so it has to be freed before the session
  // is.
  if (sftp_) sftp_free(sftp_);
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);
  }
}

Result<std::unique_ptr<SshSession>> SshSession::connect(const records::UploadConfig& target) {
  library_init();
  std::unique_ptr<SshSession> out(new SshSession());
  ssh_session s = ssh_new();
  if (!s) return error::fail(v::SftpConnectFailed{.details = "cannot create an SSH session"});
  // Ownership passes to the object at once, so each early return below frees the session through
  // the destructor.
  out->session_ = s;
  const auto fail = [&](std::string details) {
    return error::fail(v::SftpConnectFailed{.details = std::move(details)});
  };
  // Nothing from ~/.ssh/config or known_hosts: the stored fingerprint is the only trust.
  bool no = false;
  const int port = target.port;
  const int verbosity = SSH_LOG_NOLOG;
  const long timeout = static_cast<long>(ssh_limits().connect.count());
  // New keys are negotiated after 1 GiB of traffic or one hour.
  const std::uint64_t rekey_bytes = 1073741824;
  const std::uint32_t rekey_seconds = 3600;
  // Each SFTP write waits for its status: with Nagle's rule the tail of every write would wait for
  // a delayed acknowledgement, one stall per 128 KiB.
  const int nodelay = 1;
  // The values travel as untyped pointers, so each variable above must have exactly the type
  // libssh reads for its option, such as long for the timeout and int for the port.
  const std::pair<ssh_options_e, const void*> options[] = {
      {SSH_OPTIONS_PROCESS_CONFIG, &no},
      {SSH_OPTIONS_LOG_VERBOSITY, &verbosity},
      {SSH_OPTIONS_HOST, target.host.c_str()},
      {SSH_OPTIONS_PORT, &port},
      {SSH_OPTIONS_USER, target.user.c_str()},
      {SSH_OPTIONS_KNOWNHOSTS, "/dev/null"},
      {SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null"},
      {SSH_OPTIONS_TIMEOUT, &timeout},
      {SSH_OPTIONS_KEY_EXCHANGE, kKex},
      {SSH_OPTIONS_HOSTKEYS, kHostKeys},
      {SSH_OPTIONS_CIPHERS_C_S, kCiphers},
      {SSH_OPTIONS_CIPHERS_S_C, kCiphers},
      {SSH_OPTIONS_HMAC_C_S, kMacs},
      {SSH_OPTIONS_HMAC_S_C, kMacs},
      {SSH_OPTIONS_COMPRESSION_C_S, kCompression},
      {SSH_OPTIONS_COMPRESSION_S_C, kCompression},
      {SSH_OPTIONS_REKEY_DATA, &rekey_bytes},
      {SSH_OPTIONS_REKEY_TIME, &rekey_seconds},
      {SSH_OPTIONS_NODELAY, &nodelay},
  };
  for (const auto& [option, value] : options) {
    if (ssh_options_set(s, option, value) != SSH_OK) return fail(session_error(s));
  }
  if (ssh_connect(s) != SSH_OK) return fail(session_error(s));
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK || !key) {
    return fail("server presented no usable host key");
  }
  // SHA-256 over the key's wire blob: what `ssh-keygen -l` shows, here as lower-case hex.
  unsigned char* hash = nullptr;
  std::size_t hash_len = 0;
  const int hashed = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len);
  ssh_key_free(key);
  if (hashed != SSH_OK || !hash) return fail("server presented no usable host key");
  // The 32 hash bytes become 64 hex digits.
  out->fingerprint_ = util::to_hex(std::span<const unsigned char>(hash, hash_len));
  ssh_clean_pubkey_hash(&hash);
  return out;
}

Result<void> SshSession::authenticate(const UploadAuth& auth, std::string_view secret) {
  const auto failed = [](std::string details) {
    return error::fail(v::SftpAuthFailed{.details = std::move(details)});
  };
  // Stays an error unless a login attempt overwrites it.
  int rc = SSH_AUTH_ERROR;
  if (auth.method == UploadAuthMethod::Password) {
    rc = ssh_userauth_password(session_, nullptr, std::string(secret).c_str());
  } else {
    if (!auth.private_key_path) return failed("key auth selected but no private-key path is set");
    ssh_key key = nullptr;
    const std::string passphrase(secret);
    // An empty secret means a key without a passphrase and is passed as null.
    if (ssh_pki_import_privkey_file(auth.private_key_path->c_str(),
                                    passphrase.empty() ? nullptr : passphrase.c_str(), nullptr,
                                    nullptr, &key) != SSH_OK) {
      return failed("load private key: cannot read or decrypt " + *auth.private_key_path);
    }
    // libssh picks rsa-sha2-512/256 from the server's server-sig-algs itself.
    rc = ssh_userauth_publickey(session_, nullptr, key);
    ssh_key_free(key);
  }
  if (rc == SSH_AUTH_SUCCESS) return {};
  // An error means the exchange itself failed, so libssh has the details; other results, such as
  // denied or partial, count as rejected credentials.
  if (rc == SSH_AUTH_ERROR) return failed(session_error(session_));
  return failed("server rejected the credentials");
}

tl::expected<void, std::string> SshSession::open_sftp() {
  // From here on each request has its own, longer limit.
  const long timeout = static_cast<long>(ssh_limits().request.count());
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
  sftp_ = sftp_new(session_);
  if (!sftp_) return tl::unexpected(session_error(session_));
  if (sftp_init(sftp_) != SSH_OK) {
    // The text is copied before the cleanup; resetting the pointer then keeps the destructor from
    // freeing it twice.
    std::string text = session_error(session_);
    sftp_free(sftp_);
    sftp_ = nullptr;
    return tl::unexpected(std::move(text));
  }
  return {};
}

// Returns nullopt when the space is unknown, which callers must keep apart from 0, a full disk.
std::optional<std::uint64_t> SshSession::free_bytes(std::string_view path) {
  if (!sftp_) return std::nullopt;
  std::lock_guard lock(sftp_mutex_);
  if (!sftp_extension_supported(sftp_, "statvfs@openssh.com", "2")) return std::nullopt;
  sftp_statvfs_t st = sftp_statvfs(sftp_, std::string(path).c_str());
  if (!st) return std::nullopt;
  const std::uint64_t avail = st->f_bavail;
  const std::uint64_t frag = st->f_frsize;
  sftp_statvfs_free(st);
  // Dividing first detects overflow without causing it, and the result is capped at the maximum.
  // Normally 1000 blocks of 4096 bytes give 4096000.
  if (frag != 0 && avail > std::numeric_limits<std::uint64_t>::max() / frag) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return avail * frag;
}

// The match is on exact text, so both sides must be lower-case hex. With nothing stored the answer
// is Persist whatever the flag says; with "aa" stored and "bb" presented it is a mismatch, or
// Persist if the flag is set. Saving is left to persist_host_key().
Result<HostKeyVerdict> verify_host_key(const std::optional<std::string>& stored,
                                       const std::string& presented, bool accept_new_host_key) {
  if (stored && *stored == presented) return HostKeyVerdict::Trusted;
  if (stored && !accept_new_host_key) {
    return error::fail(v::SftpHostKeyMismatch{.expected = *stored, .got = presented});
  }
  return HostKeyVerdict::Persist;
}

void persist_host_key(const std::filesystem::path& server_json, const std::string& fingerprint) {
  // The record is read afresh so that the other fields are written back as they are on disk now.
  // Without a readable record or an upload section nothing is saved, and the caller is not told.
  auto record = records::read_server_file(server_json);
  if (!record || !record->upload) return;
  record->upload->known_host_fp = fingerprint;
  (void)records::write_server_file(server_json, *record);
}

}  // namespace quarnel::servers

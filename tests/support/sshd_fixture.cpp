/*
 * Gives tests real servers on the loopback address to talk to: an OpenSSH sshd, a Python SFTP
 * server that takes a password, and a socket that listens but is never accepted from. SshdFixture
 * makes its keys once, then each start picks a port, writes a config, forks sshd and polls until a
 * connection succeeds. `pid_` ties its methods together: above 0 a server is running, -1 means it
 * has been reaped, and stop and kill_connections then do nothing. Switching the host key is a stop
 * and a new start, so port and fingerprint change with it.
 */
#include "support/sshd_fixture.hpp"

#include "support/child_env.hpp"
#include "support/wait_until.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "process/tree_kill.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"

namespace quarnel::testing {

namespace fs = std::filesystem;

namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Collects standard output only and drops the exit status, so the caller has to judge the text, as
// keygen_fingerprint_hex does.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("failed: " + command);
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  return out;
}

// Bound to port 0: the kernel's pick. Listening when `backlog` is above 0, else closed again.
std::pair<int, std::uint16_t> loopback_socket(int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (backlog > 0) listen(fd, backlog);
  // `addr` still holds port 0 here; getsockname overwrites it with the port the kernel chose.
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (backlog <= 0) {
    close(fd);
    return {-1, ntohs(addr.sin_port)};
  }
  return {fd, ntohs(addr.sin_port)};
}

std::uint16_t free_port() { return loopback_socket(0).second; }

// A completed connect is the proof that something listens. sshd sees this probe as a connection
// too, one that closes without sending anything.
bool accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

// The kernel completes the handshake for connections waiting in the backlog, so a client connects
// and then gets no banner.
SilentListener::SilentListener() { std::tie(fd_, port_) = loopback_socket(4); }

SilentListener::~SilentListener() { close(fd_); }

std::string keygen_fingerprint_hex(const fs::path& public_key) {
  const std::string line = output_of("ssh-keygen -E sha256 -lf '" + public_key.string() + "'");
  const auto start = line.find("SHA256:");
  if (start == std::string::npos) throw std::runtime_error("no fingerprint: " + line);
  // In "256 SHA256:AbC me" the label is at 4, the digest starts at 11 and the space is at 14, so
  // the length is 14 - 4 - 7 = 3. ssh-keygen leaves out the padding: a real digest of 32 bytes has
  // 43 characters and needs one '=' to reach 44.
  std::string b64 = line.substr(start + 7, line.find(' ', start) - start - 7);
  while (b64.size() % 4) b64 += '=';
  const auto raw = util::base64_decode(b64);
  if (!raw) throw std::runtime_error("bad fingerprint: " + line);
  return util::to_hex(std::span(reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
}

SshdFixture::SshdFixture(std::vector<std::string> extra, std::string sftp_args)
    : extra_(std::move(extra)), sftp_args_(std::move(sftp_args)) {
  const fs::path d = dir_.path();
  // Both host keys are made up front, of different types, so switch_host_key only has to restart
  // sshd with the other file.
  run("ssh-keygen -q -t ed25519 -N '' -f '" + (d / "host_key").string() + "'");
  run("ssh-keygen -q -t ecdsa -N '' -f '" + (d / "host_key2").string() + "'");
  run("ssh-keygen -q -t ed25519 -N '' -f '" + client_key().string() + "'");
  fs::copy_file(d / "client_key.pub", d / "authorized_keys");
  // The login name is that of the user running the test, since an sshd without root rights cannot
  // switch to another account.
  if (const passwd* pw = getpwuid(getuid())) user_ = pw->pw_name;
  // sshd started as root wants its privilege-separation folder, which the service makes.
  if (getuid() == 0) fs::create_directories("/run/sshd");
  start(d / "host_key");
}

SshdFixture::~SshdFixture() { stop(); }

void SshdFixture::start(const fs::path& host_key) {
  const fs::path d = dir_.path();
  fingerprint_ = keygen_fingerprint_hex(host_key.string() + ".pub");
  port_ = free_port();
  {
    // The inner scope closes the stream, which flushes the config to disk before sshd reads it.
    std::ofstream cfg(d / "sshd_config");
    cfg << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << host_key.string()
        << "\nAuthorizedKeysFile " << (d / "authorized_keys").string() << "\nPidFile "
        << (d / "sshd.pid").string()
        << "\nUsePAM no\nStrictModes no\nPermitRootLogin yes\nPasswordAuthentication no\n"
           "KbdInteractiveAuthentication no\nLogLevel DEBUG3\n"
        // internal-sftp logs to syslog only; the external server's -e lines go to our file.
        << "Subsystem sftp /usr/lib/openssh/sftp-server -e -l VERBOSE "
        << (sftp_args_.empty() ? "" : sftp_args_ + " ") << "2>>"
        << (d / "sftp.log").string() << "\n";
    // sshd keeps the first value it reads for most keywords, so an extra line can add a setting
    // but seldom override one written above. Coming last also lets a Match block run to the end of
    // the file.
    for (const auto& line : extra_) cfg << line << "\n";
  }
  const std::string cfg = (d / "sshd_config").string();
  const std::string log = (d / "sshd.log").string();
  // Opened before the fork: the child makes no call that could allocate.
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_ = fork_tied_to_test();
  if (pid_ == 0) {
    if (log_fd >= 0) dup2(log_fd, STDERR_FILENO);
    // -D keeps sshd in the foreground, so `pid_` stays the listener's pid, and -e sends its log to
    // the stderr redirected above. The full path is needed because sshd executes itself again.
    execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", cfg.c_str(), nullptr);
    _exit(127);
  }
  if (log_fd >= 0) close(log_fd);
  // 500 rounds with a 10 ms pause give sshd about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (accepts(port_)) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so its number must not be signalled later.
      pid_ = -1;
      throw std::runtime_error("sshd ended: " + this->log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("sshd does not listen: " + this->log());
}

void SshdFixture::switch_host_key() {
  stop();
  start(dir_.path() / "host_key2");
}

// The connections go first: they are found by their parent pid, which changes once the listener
// has exited.
void SshdFixture::stop() {
  if (pid_ <= 0) return;
  // The listener's pid only, and the processes of its connections.
  kill_connections();
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void SshdFixture::kill_connections() {
  if (pid_ <= 0) return;
  std::vector<std::uint32_t> killed;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names in /proc are processes; this also keeps stoul from throwing on names
    // such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    const auto stat = process::read_proc_stat(pid);
    if (!stat || stat->ppid != static_cast<std::uint32_t>(pid_)) continue;
    if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) killed.push_back(pid);
  }
  // A connection is dropped once its process has exited (a zombie has closed its socket), not
  // when the signal is sent: a caller that goes on at once could still be served.
  for (const std::uint32_t pid : killed) {
    (void)wait_until([pid] {
      const auto stat = process::read_proc_stat(pid);
      return !stat || stat->state == 'Z' || stat->state == 'X';
    }, std::chrono::seconds(5), std::chrono::milliseconds(5));
  }
}

// The script reports its port as the first line on standard output, which the constructor reads
// through a pipe. Waiting for that line also waits for the server to come up.
PasswordSftpServer::PasswordSftpServer(const fs::path& root, const std::string& password) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const char* source = std::getenv("QUARNEL_SOURCE_DIR");  // set by ctest
  if (!source) throw std::runtime_error("QUARNEL_SOURCE_DIR is not set");
  const std::string script = std::string(source) + "/tests/support/sftp_password_server.py";
  pid_ = fork_tied_to_test();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // Debian's interpreter: python3-asyncssh is installed for it, not for another on PATH. Its
    // argv[0] is the full path too: Python finds its prefix from argv[0], looked up on PATH
    // when it has no slash, so "python3" would take a pyenv interpreter's library folders.
    execl("/usr/bin/python3", "/usr/bin/python3", "-W", "ignore", script.c_str(), root.c_str(),
          password.c_str(), nullptr);
    _exit(127);
  }
  // With the parent's write end still open, the read below would never see the end of the pipe if
  // the child died early.
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  // "40123" passes; an empty line or an error text does not. The child is ended and reaped here
  // because the destructor does not run when a constructor throws.
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the asyncssh server did not start: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line));
}

PasswordSftpServer::~PasswordSftpServer() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

// Reads the file anew on each call; before the first SFTP session has created it, the result is an
// empty string.
std::string SshdFixture::sftp_log() const {
  std::ifstream in(dir_.path() / "sftp.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// start opens this file for appending, so after switch_host_key it still holds the previous
// server's lines.
std::string SshdFixture::log() const {
  std::ifstream in(dir_.path() / "sshd.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quarnel::testing

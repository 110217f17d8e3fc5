/*
 * Runs a private nginx over a temporary folder and times curl against it. The constructor picks a
 * port and makes the folders, add() or file() fills the www tree, and start() writes the
 * configuration, forks nginx and returns once the port accepts connections. After that, url() and
 * curl_seconds() address the running server. The object owns both the child process and the
 * folder, and its destructor ends them in that order.
 */
#pragma once

// A folder of files served by Debian's nginx on a free port of 127.0.0.1, for the benchmarks
// that download from a real web server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quarnel::bench {

class NginxSite {
 public:
  // The process id keeps concurrent runs apart; anything an earlier process with the same id left
  // behind is cleared first.
  explicit NginxSite(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
        port_(free_port()) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "www");
    std::filesystem::create_directories(dir_ / "temp");
  }
  ~NginxSite() {
    // The guard matters: kill() with -1 would signal every process this user may signal. SIGQUIT
    // asks nginx for a graceful stop, and waiting for it means nothing still writes into the
    // folder when it is removed.
    if (nginx_ > 0) {
      ::kill(nginx_, SIGQUIT);
      ::waitpid(nginx_, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A copy would stop the same process and delete the same folder a second time.
  NginxSite(const NginxSite&) = delete;
  NginxSite& operator=(const NginxSite&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // `path` starts with "/".
  void add(const std::string& path, const std::string& body) const {
    // The leading slash has to go: joining an absolute path would discard the www folder and write
    // to the root of the file system.
    const auto file = dir_ / "www" / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
  }
  // Where the file served at `path` lives, its folders made: for files too large to hold.
  std::filesystem::path file(const std::string& path) const {
    const auto out = dir_ / "www" / path.substr(1);
    std::filesystem::create_directories(out.parent_path());
    return out;
  }
  // Seconds one curl takes for the paths, each into its own file under `out`; at most
  // `parallel` transfers at once (1: one after another).
  double curl_seconds(const std::vector<std::string>& paths, const std::filesystem::path& out,
                      int parallel) const {
    const auto config = out / "curl.cfg";
    {
      std::ofstream cfg(config);
      // Outputs are named by position, so "/a/x.jar" and "/b/x.jar" become 0 and 1 instead of
      // overwriting each other.
      int n = 0;
      for (const auto& path : paths)
        cfg << "url = \"" << url(path) << "\"\noutput = \"" << (out / std::to_string(n++)).string()
            << "\"\n";
    }
    std::string command = "curl --silent --show-error --no-progress-meter --fail ";
    if (parallel > 1) command += "--parallel --parallel-max " + std::to_string(parallel) + " ";
    command += "--config '" + config.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    // With --fail an HTTP error gives a non-zero exit, so error pages are not timed as downloads.
    // The time includes starting the shell and curl.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Each request's path, one a line, when started with an access log.
  std::filesystem::path access_log() const { return dir_ / "access.log"; }

  // Call it once, after adding the files: the permissions below are set only on what exists by
  // then.
  void start(bool log_access = false) {
    namespace fs = std::filesystem;
    const std::string d = dir_.string();
    // The temporary stream closes at the end of this statement, before nginx reads the file. The
    // temp paths lie inside the folder so that no system directory has to be writable, and the
    // high keepalive_requests lets long runs reuse their connections.
    std::ofstream(dir_ / "nginx.conf")
        << "worker_processes 4;\npid " << d << "/nginx.pid;\nerror_log " << d
        << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
        << (log_access ? "  log_format paths '$uri';\n  access_log " + d + "/access.log paths;\n"
                       : std::string("  access_log off;\n"))
        << "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n"
        << "  default_type application/octet-stream;\n"
        << "  client_body_temp_path " << d << "/temp/body;\n  proxy_temp_path " << d
        << "/temp/proxy;\n  fastcgi_temp_path " << d << "/temp/fastcgi;\n  uwsgi_temp_path " << d
        << "/temp/uwsgi;\n  scgi_temp_path " << d << "/temp/scgi;\n"
        << "  server { listen 127.0.0.1:" << port_ << "; root " << d << "/www; }\n}\n";
    // Workers run as an unprivileged user when the benchmark runs as root.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    // The recursive iterator does not yield its own root, so the top folder needs its mode set
    // separately.
    fs::permissions(dir_, fs::perms(0755));
    const std::string binary = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    const std::string conf = (dir_ / "nginx.conf").string();
    // "daemon off;" keeps the nginx master in this child, so the pid stored here is the one to
    // signal and wait for.
    nginx_ = ::fork();
    // If exec fails, _Exit ends the child without running the parent's exit handlers or flushing
    // its copied buffers; the loop below then sees it exit.
    if (nginx_ == 0) {
      ::execlp(binary.c_str(), binary.c_str(), "-e", (d + "/error.log").c_str(), "-p", d.c_str(),
               "-c", conf.c_str(), "-g", "daemon off;", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    // Up to 500 pauses of 10 ms, so about 5 s for nginx to come up.
    for (int i = 0; i < 500 && !accepts_connections(port_); ++i) {
      // WNOHANG returns the pid only once the child has exited. It is reaped by then, so the pid
      // is dropped to keep the destructor from signalling an unrelated process.
      if (::waitpid(nginx_, nullptr, WNOHANG) == nginx_) {
        nginx_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (nginx_ <= 0 || !accepts_connections(port_))
      throw std::runtime_error("nginx did not start; see " + d + "/error.log");
  }

 private:
  // The port is left at 0 in the bind, which lets the kernel choose one; getsockname then reads
  // the choice back.
  static int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
  }
  static bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  int port_;
  // Stays -1 while there is no child to stop.
  pid_t nginx_ = -1;
};

}  // namespace quarnel::bench

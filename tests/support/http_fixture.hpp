#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarnel::testing {

// One request as the fixture saw it.
struct RecordedRequest {
  std::string method;
  std::string path;
  httplib::Params params;    // query parameters
  httplib::Headers headers;  // case-insensitive keys
  std::string body;
  std::string target;  // the path and query as sent, still percent-encoded

  std::string header(const std::string& name) const;
  std::string param(const std::string& name) const;
};

// HTTP server on 127.0.0.1 at a random port, for tests that need a real peer.
// Routes match the exact path (query string ignored); HEAD is answered by the GET route.
// Anything without a route answers 404. Faults are set per path and apply to every method.
class HttpFixture {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  HttpFixture();
  // With `workers` threads answering at once (the default pool may be smaller than the number of
  // requests a test needs in flight).
  explicit HttpFixture(std::size_t workers);
  ~HttpFixture();
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  int port() const { return port_; }
  std::string host_port() const;  // "127.0.0.1:PORT"
  std::string base_url() const;   // "http://127.0.0.1:PORT"
  std::string url(const std::string& path) const { return base_url() + path; }

  // The handler starts with status 200 and an empty body.
  void on(const std::string& method, const std::string& path, Handler handler);
  void serve_text(const std::string& path, std::string body,
                  std::string content_type = "text/plain", int status = 200);
  void serve_json(const std::string& path, const nlohmann::json& body);
  void serve_bytes(const std::string& path, std::string bytes);

  // Injected faults.
  void override_status(const std::string& path, int status);
  void delay(const std::string& path, std::chrono::milliseconds delay);
  // Announces the full Content-Length, sends only `bytes` of the body, then drops the connection.
  void truncate_after(const std::string& path, std::size_t bytes);
  // The next `count` requests get `status` without reaching the handler.
  void fail_first(const std::string& path, int count, int status = 503);
  void clear_faults(const std::string& path);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count(const std::string& path) const;
  // The most requests that were being answered at one time, delays and handlers included.
  int most_in_flight() const { return most_in_flight_.load(); }

 private:
  struct Faults {
    std::optional<int> status;
    std::chrono::milliseconds delay{0};
    std::optional<std::size_t> truncate_after;
    int fail_remaining = 0;
    int fail_status = 503;
  };

  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;

  std::atomic<int> in_flight_{0};
  std::atomic<int> most_in_flight_{0};

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;  // (method, path)
  std::map<std::string, Faults> faults_;
  std::vector<RecordedRequest> log_;
};

}  // namespace quarnel::testing

/*
 * Runs an httplib server on its own thread and answers from tables of routes and faults that tests
 * may change meanwhile. The catch-all handlers lead to handle, which logs the request and copies
 * its fault and route under mutex_, then releases the lock to delay, fail, answer or cut the body.
 * Routes are keyed by method and path, faults by path alone, so either can be set first. The
 * constructor returns once the server accepts connections, and the destructor stops it before the
 * tables go away.
 */
#include "support/http_fixture.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace quarnel::testing {

namespace {

// Works for headers and query parameters alike. A missing key and an empty value both give an
// empty string.
template <typename Map>
std::string first_value(const Map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  return first_value(headers, name);
}

std::string RecordedRequest::param(const std::string& name) const {
  return first_value(params, name);
}

HttpFixture::HttpFixture() : HttpFixture(0) {}

HttpFixture::HttpFixture(std::size_t workers) {
  // Zero keeps httplib's default pool. The server creates its queue when it starts listening, so
  // this has to be set before the thread below starts.
  if (workers > 0) server_.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // One catch-all handler per method so routes and faults can change while the server runs.
  httplib::Server::Handler all = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  };
  server_.Get(".*", all);
  server_.Post(".*", all);
  server_.Put(".*", all);
  server_.Patch(".*", all);
  server_.Delete(".*", all);
  server_.Options(".*", all);
  // Idle keep-alive connections hold a worker; keep that short so the destructor is quick.
  server_.set_keep_alive_timeout(1);

  // Binding here rather than on the server thread makes the port known on return and lets a
  // failure throw to the test before there is a thread to join.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("HttpFixture: cannot bind to 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpFixture::~HttpFixture() {
  server_.stop();
  // Destroying a joinable std::thread would terminate the process, and the server thread uses
  // members of this object.
  thread_.join();
}

std::string HttpFixture::host_port() const { return "127.0.0.1:" + std::to_string(port_); }

std::string HttpFixture::base_url() const { return "http://" + host_port(); }

void HttpFixture::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier route for the same pair; a request that already copied the old handler
  // still finishes with it.
  routes_[{method, path}] = std::move(handler);
}

void HttpFixture::serve_text(const std::string& path, std::string body, std::string content_type,
                             int status) {
  on("GET", path,
     [body = std::move(body), content_type = std::move(content_type), status](
         const httplib::Request&, httplib::Response& res) {
       res.status = status;
       res.set_content(body, content_type);
     });
}

void HttpFixture::serve_json(const std::string& path, const nlohmann::json& body) {
  serve_text(path, body.dump(), "application/json");
}

void HttpFixture::serve_bytes(const std::string& path, std::string bytes) {
  serve_text(path, std::move(bytes), "application/octet-stream");
}

void HttpFixture::override_status(const std::string& path, int status) {
  std::lock_guard lock(mutex_);
  // operator[] creates the entry on first use, so faults on one path combine: a delay and
  // fail_first together give delayed failures.
  faults_[path].status = status;
}

void HttpFixture::delay(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  faults_[path].delay = delay;
}

void HttpFixture::truncate_after(const std::string& path, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  faults_[path].truncate_after = bytes;
}

void HttpFixture::fail_first(const std::string& path, int count, int status) {
  std::lock_guard lock(mutex_);
  // A second call replaces the remaining count instead of adding to it.
  faults_[path].fail_remaining = count;
  faults_[path].fail_status = status;
}

void HttpFixture::clear_faults(const std::string& path) {
  std::lock_guard lock(mutex_);
  faults_.erase(path);
}

std::vector<RecordedRequest> HttpFixture::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t HttpFixture::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& request : log_) count += request.path == path ? 1 : 0;
  return count;
}

void HttpFixture::handle(const httplib::Request& req, httplib::Response& res) {
  // Counts through its constructor and destructor, so the early returns below also lower the
  // number in flight.
  struct InFlight {
    std::atomic<int>& now;
    InFlight(std::atomic<int>& counter, std::atomic<int>& most) : now(counter) {
      const int here = ++now;
      // Raises the maximum without a lock. With most at 2 and here at 3 it stores 3; if another
      // thread stored 4 first, seen becomes 4 and the loop ends.
      for (int seen = most.load(); here > seen && !most.compare_exchange_weak(seen, here);) {
      }
    }
    ~InFlight() { --now; }
  } in_flight(in_flight_, most_in_flight_);
  Handler handler;
  Faults faults;
  bool fail = false;
  {
    std::lock_guard lock(mutex_);
    // Logged before the fault and route are chosen, so failed and unrouted requests count too, and
    // a handler asking request_count sees its own request.
    log_.push_back({req.method, req.path, req.params, req.headers, req.body, req.target});
    if (auto it = faults_.find(req.path); it != faults_.end()) {
      faults = it->second;
      if (it->second.fail_remaining > 0) {
        // Decremented in the table, not in the copy, and under the lock, so parallel requests
        // cannot use up the same failure twice.
        --it->second.fail_remaining;
        fail = true;
      }
    }
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    if (auto it = routes_.find({method, req.path}); it != routes_.end()) handler = it->second;
  }

  // Handlers run outside the lock so they may call back into the fixture.
  if (faults.delay.count() > 0) std::this_thread::sleep_for(faults.delay);
  // An injected failure comes before the route lookup's result and before override_status, so it
  // also hits paths without a route.
  if (fail) {
    res.status = faults.fail_status;
    res.set_content("injected failure\n", "text/plain");
    return;
  }
  if (!handler) {
    res.status = 404;
    res.set_content("no route for " + req.path + "\n", "text/plain");
    return;
  }

  res.status = 200;
  handler(req, res);
  // Applied after the handler, so its body stays and only the status changes. A path without a
  // route has already returned 404.
  if (faults.status) res.status = *faults.status;

  // A limit at or above the body size changes nothing. With 4096 bytes and a limit of 1000, the
  // client is told 4096 and gets 1000.
  if (faults.truncate_after && *faults.truncate_after < res.body.size()) {
    // The provider runs after this function has returned, so the body needs an owner that the
    // lambda can carry along.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string content_type = res.get_header_value("Content-Type");
    // set_content_provider sets the type again, so the old header is removed to send it once.
    res.headers.erase("Content-Type");
    const std::size_t keep = *faults.truncate_after;
    res.set_content_provider(
        body->size(), content_type,
        [body, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // The check also keeps keep - offset from wrapping around, as both are unsigned.
          if (offset < keep) sink.write(body->data() + offset, keep - offset);
          // Returning false makes httplib drop the connection short of Content-Length.
          return false;
        });
  }
}

}  // namespace quarnel::testing

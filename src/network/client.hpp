#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace quarnel::network {

// Header pairs in the order they are sent; a repeated name gives repeated headers.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers{};
  std::optional<std::string> body{};
  // A body that can be read only once (returns 0 at its end). A request carrying one cannot be
  // copied, so it is never retried.
  std::function<std::size_t(char* buffer, std::size_t size)> body_stream{};
  // Limit on the whole exchange, each attempt afresh.
  std::optional<std::chrono::milliseconds> timeout{};
  // For the user's own local server: every hop must go to 127.0.0.1, which stands in for the
  // allowlist (a redirect anywhere else is refused as HostNotAllowed).
  bool loopback_only = false;

  bool copyable() const { return !body_stream; }
};

struct ResponseHead {
  std::uint16_t status = 0;
  Headers headers;  // names lower-cased
  std::optional<std::uint64_t> content_length;

  // The first value of `name` (lower case), if present.
  std::optional<std::string> header(std::string_view name) const;
};

// Receives the final response of an exchange. Redirect answers never reach it. An error it
// returns stops the exchange and is what `Client::send` returns.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual Result<void> on_head(const ResponseHead& head) = 0;
  virtual Result<void> on_data(std::string_view chunk) = 0;
};

// One request of a pipelined run and where its answer goes; both stay in place until the job's
// end has run.
struct PipelinedRequest {
  Request request;
  ResponseSink* sink = nullptr;
};

// The environment seam for tests: "host=http://127.0.0.1:port,..." sends requests for a mapped
// host to that address once the allowlist and throttle have judged the original host.
inline constexpr const char* kTestHostMapVar = "QUARNEL_TEST_HOST_MAP";

// The URL actually dialled for `url`: unchanged unless its host is mapped.
std::string wire_url(std::string_view url);

// The product's user agent: "Quarnel/<version> (+<repository page>)".
std::string user_agent();

inline constexpr int kMaxRedirects = 10;

// A process-wide HTTP client: pooled connections, TLS verified against the system store,
// HTTP/2 where the server offers it. Safe for concurrent use; each send blocks its thread.
class Client {
 public:
  struct Options {
    std::chrono::milliseconds connect_timeout{15000};
    // Longest wait for the next byte on an open connection; none: wait forever.
    std::optional<std::chrono::milliseconds> read_timeout = std::chrono::milliseconds(60000);
  };

  explicit Client(Options options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request`, following redirects by hand so that every hop passes the allowlist.
  // Transport failures become Network errors built with `label` and `log_method`; the error's
  // URL is the request's URL as given.
  Result<ResponseHead> send(const Request& request, std::string_view label,
                            std::string_view log_method, ResponseSink& sink) const;

  // Job i's request, or none when the job needs none; `slot` (below 2 * lanes) is the job's own
  // until its end has run, so a caller can keep one buffer per slot rather than per job.
  using PipelineBegin =
      std::function<Result<std::optional<PipelinedRequest>>(std::size_t job, std::size_t slot)>;
  // Job i's answer: its final head, or the error `send` would have returned.
  using PipelineEnd =
      std::function<Result<void>(std::size_t job, std::size_t slot, Result<ResponseHead> answer)>;

  // Runs jobs 0 .. count - 1, started in order, on up to `lanes` threads (the caller's among
  // them), each with one exchange in flight over a connection of its own. A lane sends its next
  // request before it ends the job whose answer has just arrived, so the work on one answer
  // overlaps the wait for the next. The first error of a begin or an end stops new starts;
  // jobs in flight finish, and that error is returned.
  Result<void> pipeline(std::size_t count, std::size_t lanes, std::string_view label,
                        std::string_view log_method, const PipelineBegin& begin,
                        const PipelineEnd& end) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// With the 60 s read timeout: every catalogue, service and download request.
Client& shared_client();
// Without a read timeout: AI translation requests, which set their own total limit.
Client& shared_client_no_read_timeout();

}  // namespace quarnel::network

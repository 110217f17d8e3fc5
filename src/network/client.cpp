/*
 * Sends HTTP requests through libcurl and follows redirects itself, so that each hop's host is
 * judged before it is contacted. For every hop start_hop checks the host and configures a handle,
 * curl feeds on_header and on_body, which pass the final answer to the caller's sink, and
 * finish_hop returns the head, an error or the next hop. Client::send runs this loop on the
 * calling thread with pooled handles; Client::pipeline runs it on several threads that own two
 * handles each. Both rely on share objects guarded by the locks in Impl.
 */
#include "network/client.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "network/allowlist.hpp"
#include "network/errors.hpp"
#include "quarnel/build_config.hpp"
#include "util/ascii.hpp"

namespace quarnel::network {

namespace {

constexpr const char* kRepositoryPage = "https://github.com/quarnel-mc/quarnel";
// One per transfer in flight; downloads write straight from it. 256 KiB installs as fast as
// 1 MiB did (64 KiB was a third slower on loopback) and holds a quarter of it.
constexpr long kReceiveBuffer = 256 * 1024;
// Limits the handles kept for reuse, not the requests in flight: acquire makes a new handle when
// none is idle, and give_back frees the surplus.
constexpr std::size_t kIdleHandles = 64;
// The shared connection pool closes its oldest connection once it holds more than this. curl's
// default of 5 is below the 8 downloads the install steps run at once, so nearly every request
// opened a fresh connection; the pool holds as many as there are idle handles.
constexpr long kPooledConnections = static_cast<long>(kIdleHandles);

// Line ends are cut only at the back, where header lines carry them. The result points into the
// caller's text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
// Null when curl rejects the text, which includes a URL without a scheme. The copy supplies the
// terminating zero that a view does not promise.
UrlHandle parse_url(std::string_view url) {
  UrlHandle h(curl_url(), &curl_url_cleanup);
  const std::string text(url);
  if (h && curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) h.reset();
  return h;
}

// None when the URL lacks the part. The text is copied so that curl's allocation can be released
// here.
std::optional<std::string> url_part(CURLU* h, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(h, part, &out, 0) != CURLUE_OK) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// Location resolved against the URL that was asked for; none when it does not form an URL.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
  auto h = parse_url(base);
  if (!h) return std::nullopt;
  const std::string loc(location);
  // A handle that already holds a URL accepts a relative one and resolves it: with the path /x/y,
  // the location z gives /x/z.
  if (curl_url_set(h.get(), CURLUPART_URL, loc.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Fragments stay on the client side.
  curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(h.get(), CURLUPART_URL);
}

// Compares scheme, host and port, with the scheme's default port filled in, so https with and
// without :443 are equal. A URL that does not parse counts as another origin, which makes
// finish_hop drop the credentials.
bool same_origin(std::string_view a, std::string_view b) {
  auto ha = parse_url(a), hb = parse_url(b);
  if (!ha || !hb) return false;
  auto key = [](CURLU* h) {
    char* port = nullptr;
    std::string p;
    if (curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      p = port;
      curl_free(port);
    }
    return util::ascii_lower(url_part(h, CURLUPART_SCHEME).value_or("")) + "://" +
           util::ascii_lower(url_part(h, CURLUPART_HOST).value_or("")) + ":" + p;
  };
  return key(ha.get()) == key(hb.get());
}

// Credentials are not carried to another origin by a redirect.
bool is_credential_header(std::string_view name) {
  const auto n = util::ascii_lower(name);
  return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n == "x-api-key" ||
         n == "x-goog-api-key";
}

// Built once by the static in Client's constructor, ahead of the first share or handle.
struct CurlGlobal {
  CurlGlobal() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("fatal: the HTTP client could not be built (libcurl initialisation failed)\n",
                 stderr);
      std::abort();
    }
  }
};

// What the callbacks learn during one hop; start_hop replaces it before the next. final_seen is
// set once the sink is offered its head, and from then on body data goes to the sink. sink_error
// keeps the sink's own error, because curl itself only reports a failed write.
struct Answer {
  ResponseSink* sink = nullptr;
  ResponseHead head;
  bool in_head = true;
  bool redirect = false;
  bool final_seen = false;
  std::optional<std::string> location;
  std::optional<Error> sink_error;
};

bool is_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// curl calls this once per header line, line ending included. Any return value other than n makes
// it abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Answer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (!ex.in_head) {
    // A new header block after a finished one (trailers are ignored once the final one ran).
    if (ex.final_seen || !line.starts_with("HTTP/")) return n;
    ex.in_head = true;
  }
  if (line.starts_with("HTTP/")) {
    // Forgets the previous block, so the headers of an interim 100 do not mix with those of the
    // 200 after it.
    ex.head = ResponseHead{};
    ex.location.reset();
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      unsigned status = 0;
      const auto rest = line.substr(space + 1);
      // Reads at most three digits: "HTTP/1.1 404 Not Found" gives 404. Without digits the status
      // stays 0.
      std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), status);
      ex.head.status = static_cast<std::uint16_t>(status);
    }
    return n;
  }
  if (trim(line).empty()) {
    ex.in_head = false;
    // An interim head is not passed on; the next status line opens a new block.
    if (ex.head.status >= 100 && ex.head.status < 200) return n;  // interim answer
    // A redirect status without a Location is treated as the final answer and reaches the sink, as
    // does 304.
    ex.redirect = is_redirect_status(ex.head.status) && ex.location.has_value();
    if (!ex.redirect) {
      ex.final_seen = true;
      if (auto r = ex.sink->on_head(ex.head); !r) {
        ex.sink_error = std::move(r.error());
        // The empty line still has its line ending, so n is not 0 and this stops the transfer.
        return 0;
      }
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  auto name = util::ascii_lower(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  if (name == "content-length") {
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Set only if the whole value is a number that fits; "12, 12" leaves the length unknown.
    if (ec == std::errc() && end == value.data() + value.size()) ex.head.content_length = length;
  } else if (name == "location" && !ex.location) {
    // The first Location of a block decides; later ones are only kept as headers.
    ex.location = value;
  }
  ex.head.headers.emplace_back(std::move(name), std::move(value));
  return n;
}

// curl makes its sockets without close-on-exec: a game started meanwhile would hold the
// launcher's connections, the ones kept alive for later requests too.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  // Setting the flag while the socket is created leaves no moment in which another thread could
  // start a process that inherits it.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Answer*>(user);
  const std::size_t n = size * count;
  // Reporting the bytes as taken lets the exchange finish normally instead of failing as a write
  // error.
  if (!ex.final_seen || ex.redirect) return n;  // a redirect's body is not wanted
  if (auto r = ex.sink->on_data(std::string_view(data, n)); !r) {
    ex.sink_error = std::move(r.error());
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// user is the body_stream of the running Hops. The stream returns how many bytes it wrote, and 0
// ends the body.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& stream = *static_cast<std::function<std::size_t(char*, std::size_t)>*>(user);
  return stream(buffer, size * count);
}

// Owns the list. curl does not copy it, so it has to live until the transfer using it is over;
// copying is off because two owners would free it twice.
struct SList {
  curl_slist* list = nullptr;
  SList() = default;
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
  void clear() { curl_slist_free_all(std::exchange(list, nullptr)); }
};

// One request followed across its redirect hops: the same steps whether a thread performs each
// hop itself (Client::send) or a lane drives it beside its next request (Client::pipeline).
struct Hops {
  Hops(const Request& r, std::string_view label, std::string_view log_method, ResponseSink& sink)
      : request(&r),
        url(r.url),
        method(r.method),
        headers(r.headers),
        with_body(r.body.has_value() || static_cast<bool>(r.body_stream)),
        body_stream(r.body_stream),
        label(label),
        log_method(log_method),
        sink(&sink) {}

  // Request, sink and the two labels are only referred to and must outlive this object. URL,
  // method, headers and body stream are copies, because a redirect rewrites them.
  const Request* request;
  std::string url;
  std::string method;
  Headers headers;
  bool with_body;
  std::function<std::size_t(char*, std::size_t)> body_stream;
  std::string_view label;
  std::string_view log_method;
  ResponseSink* sink;
  int hop = 0;
  // What curl reads while it performs the hop.
  Answer ex;
  // curl keeps pointers to this buffer, to ex, to the header list and to body_stream, so a Hops
  // must not move while its handle is performing.
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  SList header_list;
  std::string wire;
};

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  const auto wanted = util::ascii_lower(name);
  for (const auto& [n, v] : headers) {
    // Stored names are lower case already, thanks to on_header. If a name repeats, the first value
    // is returned.
    if (n == wanted) return v;
  }
  return std::nullopt;
}

// Changes only where curl connects: host checks and redirects keep using the real URL. A matching
// pair "host=target" replaces scheme, host and port and leaves path and query alone. With no map,
// no match or a URL that does not parse, the text comes back unchanged.
std::string wire_url(std::string_view url) {
  const char* map = std::getenv(kTestHostMapVar);
  if (!map || !*map) return std::string(url);
  auto h = parse_url(url);
  if (!h) return std::string(url);
  const auto host = util::ascii_lower(url_part(h.get(), CURLUPART_HOST).value_or(""));
  std::string_view rest(map);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto pair = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || util::ascii_lower(trim(pair.substr(0, eq))) != host)
      continue;
    auto target = parse_url(trim(pair.substr(eq + 1)));
    // An unusable target is skipped, so a later pair for the same host can still apply.
    if (!target) continue;
    for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      auto value = url_part(target.get(), part);
      // A null clears the part, so a target without a port does not inherit the original one.
      curl_url_set(h.get(), part, value ? value->c_str() : nullptr, 0);
    }
    return url_part(h.get(), CURLUPART_URL).value_or(std::string(url));
  }
  return std::string(url);
}

std::string user_agent() {
  return fmt::format("Quarnel/{} (+{})", build::kVersion, kRepositoryPage);
}

struct Client::Impl {
  Options options;
  std::string agent = user_agent();
  CURLSH* share = nullptr;
  // For pipeline lanes: names and TLS sessions shared, connections each lane's own.
  CURLSH* lane_share = nullptr;
  // One mutex per kind of shared data, indexed by curl's own constant. Both shares use this array,
  // since make_share hands each the same Impl.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  mutable std::mutex pool_mutex;
  mutable std::vector<CURL*> idle;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[data].unlock();
  }

  // Null when curl cannot create a handle; the caller has to check.
  CURL* acquire() const {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void give_back(CURL* h) const {
    // The options point into the Hops of the request just made, so they are cleared before another
    // thread can take the handle.
    curl_easy_reset(h);  // keeps the handle's live connections
    std::lock_guard lock(pool_mutex);
    if (idle.size() < kIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

  // Names and TLS sessions shared, and with `connections` the connection pool too.
  CURLSH* make_share(bool connections) {
    CURLSH* made = curl_share_init();
    if (!made) {
      std::fputs("fatal: the HTTP client could not be built\n", stderr);
      std::abort();
    }
    // curl does no locking of its own on shared data, so these callbacks are needed as soon as two
    // threads use one share.
    curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(made, CURLSHOPT_USERDATA, this);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (connections) curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    return made;
  }

  // Judges the hop's host and sets `h` up to perform it.
  Result<void> start_hop(Hops& f, CURL* h, CURLSH* with_share) const {
    if (f.request->loopback_only) {
      if (url_host(f.url) != "127.0.0.1") return error::fail(error::variants::HostNotAllowed{.url = f.url});
    } else if (auto allowed = ensure_host_allowed(f.url, f.label); !allowed) {
      return error::fail(std::move(allowed.error()));
    }
    f.wire = wire_url(f.url);
    f.ex = Answer{};
    f.ex.sink = f.sink;
    f.errbuf.fill('\0');
    // Frees the previous hop's list, so the handle that used it must have been reset by now: send
    // gives it back between hops, and prepare_hop resets it first.
    f.header_list.clear();
    for (const auto& [name, value] : f.headers) {
      // curl sends "Name;" as a header with an empty value, whereas "Name:" would remove the
      // header.
      f.header_list.add(value.empty() ? name + ";" : name + ": " + value);
    }
    // Removes the Expect header curl may add to a request with a body, which would make it wait
    // for an interim answer before sending.
    if (f.with_body) f.header_list.add("Expect:");

    curl_easy_setopt(h, CURLOPT_SHARE, with_share);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kPooledConnections);
    curl_easy_setopt(h, CURLOPT_URL, f.wire.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Followed by curl itself, a redirect would reach its target without the host check.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which does not work with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    if (options.read_timeout) {
      // No byte for this long on an open connection ends the exchange as a timeout.
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // curl counts whole seconds here, so the value is rounded up: 1500 ms gives (1500 + 999) /
      // 1000 = 2. At least 1, because 0 would switch the check off.
      const long secs =
          std::max<long>(1, static_cast<long>((options.read_timeout->count() + 999) / 1000));
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, secs);
    }
    // Applies to each hop anew, so a chain of redirects can take longer in total.
    if (f.request->timeout)
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(f.request->timeout->count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // Otherwise a proxy's reply to CONNECT would reach on_header and its 200 would pass for the
    // final answer.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, f.errbuf.data());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &f.ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.ex);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, f.header_list.list);

    // A GET with a body falls through to the last branch, where it is set up like a POST and only
    // its method name is replaced.
    if (f.method == "GET" && !f.with_body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (f.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      if (f.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, f.method.c_str());
      if (f.body_stream) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_read);
        curl_easy_setopt(h, CURLOPT_READDATA, &f.body_stream);
      } else {
        // curl reads the fields while it performs, so they live in the request.
        static const std::string kNoBody;
        // Without a body, a POST or PUT still sends an empty one of length 0. The constant is
        // static because curl does not copy the data.
        const std::string& body = f.request->body && f.with_body ? *f.request->body : kNoBody;
        // With the size given, a body may contain zero bytes; otherwise curl would stop at the
        // first one.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
      }
    }
    return {};
  }

  // After `h` performed the hop: the final head, or none with `f` moved on to the redirect's
  // target.
  static Result<std::optional<ResponseHead>> finish_hop(Hops& f, CURL* h, CURLcode rc) {
    const Request& request = *f.request;
    // Checked first, because a sink that refuses data also makes curl fail, and the transport
    // error would hide the real cause.
    if (f.ex.sink_error) return error::fail(std::move(*f.ex.sink_error));
    if (rc != CURLE_OK) {
      long os_errno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      // Errors built here name the URL the caller asked for, not the hop that failed.
      return error::fail(network_error_from_transport(
          f.label, f.log_method, request.url,
          transport_error(rc, f.errbuf.data(), static_cast<int>(os_errno))));
    }
    if (!f.ex.redirect) {
      if (!f.ex.final_seen) {
        return error::fail(
            network_error_from_message(f.label, request.url, "the answer had no status line"));
      }
      return std::optional<ResponseHead>(std::move(f.ex.head));
    }

    // hop counts the redirects already followed, so exactly kMaxRedirects are allowed and the next
    // one fails.
    if (f.hop >= kMaxRedirects) {
      return error::fail(network_error_from_message(
          f.label, request.url, fmt::format("more than {} redirects", kMaxRedirects)));
    }
    auto next = resolve_location(f.url, *f.ex.location);
    if (!next) {
      return error::fail(
          bad_response_error(f.label, request.url,
                             fmt::format("redirect to an unusable location: {}", *f.ex.location)));
    }
    if (!same_origin(f.url, *next)) {
      // Removed from the copy for good: a later hop back to the first origin goes without them as
      // well.
      std::erase_if(f.headers, [](const auto& pair) { return is_credential_header(pair.first); });
    }
    const auto status = f.ex.head.status;
    // A 303 turns any method but HEAD into GET, while 301 and 302 do so only for POST. A PUT
    // answered with 302, and any method with 307 or 308, is repeated unchanged with its body.
    const bool to_get = (status == 303 && f.method != "HEAD") ||
                        ((status == 301 || status == 302) && f.method == "POST");
    if (to_get) {
      f.method = "GET";
      f.with_body = false;
      f.body_stream = nullptr;
      // These headers describe a body that is no longer sent.
      std::erase_if(f.headers, [](const auto& pair) {
        const auto n = util::ascii_lower(pair.first);
        return n == "content-type" || n == "content-length";
      });
    } else if (f.body_stream) {
      // A one-shot body has been read; it cannot be sent to the next hop.
      return error::fail(network_error_from_message(
          f.label, request.url, "redirect needs the request body again, which cannot be re-read"));
    }
    f.url = std::move(*next);
    ++f.hop;
    // Success without a head tells the caller to perform another hop.
    return std::optional<ResponseHead>();
  }
};

Client::Client(Options options) : impl_(std::make_unique<Impl>()) {
  // curl must be initialised before make_share. A function-local static runs once, even if several
  // threads build clients.
  static CurlGlobal global;
  impl_->options = options;
  impl_->share = impl_->make_share(true);
  impl_->lane_share = impl_->make_share(false);
}

Client::~Client() {
  // Handles go first: a handle stays attached to its share after a reset, and curl will not free a
  // share still in use. No request may be running any more.
  for (CURL* h : impl_->idle) curl_easy_cleanup(h);
  curl_share_cleanup(impl_->lane_share);
  curl_share_cleanup(impl_->share);
}

// Blocks until the final answer has been passed to the sink; the return value is its head.
Result<ResponseHead> Client::send(const Request& request, std::string_view label,
                                  std::string_view log_method, ResponseSink& sink) const {
  Hops f(request, label, log_method, sink);
  for (;;) {
    CURL* h = impl_->acquire();
    if (!h)
      return error::fail(network_error_from_message(label, request.url,
                                                    "the HTTP client could not start a request"));
    // Declared inside the loop and after f, so the handle is reset and returned before the next
    // hop reuses f and before f is destroyed.
    std::unique_ptr<CURL, std::function<void(CURL*)>> handle(
        h, [this](CURL* c) { impl_->give_back(c); });
    if (auto started = impl_->start_hop(f, h, impl_->share); !started)
      return error::fail(std::move(started.error()));
    const CURLcode rc = curl_easy_perform(h);
    auto head = Impl::finish_hop(f, h, rc);
    if (!head) return error::fail(std::move(head.error()));
    if (*head) return std::move(**head);
  }
}

namespace {

// A job a lane has in flight, and its answer once the exchange has ended.
struct LaneSlot {
  CURL* handle = nullptr;
  std::size_t job = 0;
  // hops points into request, so request is declared first and therefore destroyed last.
  std::optional<PipelinedRequest> request;
  std::optional<Hops> hops;
  std::optional<Result<ResponseHead>> answer;
};

}  // namespace

Result<void> Client::pipeline(std::size_t count, std::size_t lanes, std::string_view label,
                              std::string_view log_method, const PipelineBegin& begin,
                              const PipelineEnd& end) const {
  // Hands out job numbers, so no two lanes get the same one. begin and end are called from the
  // lanes' threads and can run at the same time for different jobs.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::optional<Error> first;
  // Keeps the first error and drops later ones. Lanes then take no new jobs, but those already
  // taken are still carried through to end.
  const auto fail_with = [&](Error e) {
    std::lock_guard lock(mutex);
    if (!first) first = std::move(e);
    failed = true;
  };

  const auto lane = [&](std::size_t index) {
    CURLM* multi = curl_multi_init();
    // One slot waits for its answer while the other holds the job after it.
    std::array<LaneSlot, 2> slots;
    for (auto& slot : slots) slot.handle = curl_easy_init();
    const bool usable = multi && slots[0].handle && slots[1].handle;

    // Sets the slot's handle up for its current hop; a refused host is the slot's answer at once.
    const auto prepare_hop = [&](LaneSlot& slot) {
      // Clears the options of the previous hop or job, which start_hop would otherwise only partly
      // overwrite.
      curl_easy_reset(slot.handle);
      if (auto started = impl_->start_hop(*slot.hops, slot.handle, impl_->lane_share); !started)
        slot.answer = error::fail(std::move(started.error()));
    };
    const auto send = [&](LaneSlot& slot) {
      // A slot that already has an answer, such as a refused host, is never handed to curl.
      if (!slot.answer && curl_multi_add_handle(multi, slot.handle) != CURLM_OK)
        slot.answer = error::fail(network_error_from_message(
            label, slot.request->request.url, "the HTTP client could not start a request"));
    };
    // Takes the next job that needs a request into `slot`, ready to send; false when none is
    // left.
    const auto take = [&](std::size_t s) {
      LaneSlot& slot = slots[s];
      while (!failed.load()) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return false;
        // The second argument numbers the slot: lane 3 uses 6 and 7. A number serves one job at a
        // time, until end has returned.
        auto wanted = begin(i, index * 2 + s);
        if (!wanted) {
          fail_with(std::move(wanted.error()));
          return false;
        }
        // The job needs no request, so end is not called for it and the next number is tried.
        if (!*wanted) continue;
        slot.job = i;
        slot.request = std::move(**wanted);
        slot.hops.emplace(slot.request->request, label, log_method, *slot.request->sink);
        slot.answer.reset();
        prepare_hop(slot);
        return true;
      }
      return false;
    };
    // Performs what is ready; a finished hop either answers its slot or starts the next hop.
    const auto step = [&] {
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        LaneSlot& slot = message->easy_handle == slots[0].handle ? slots[0] : slots[1];
        // Read before the handle is removed, since that invalidates the message.
        const CURLcode rc = message->data.result;
        // A handle must leave the multi handle before it can be set up and added again for the
        // next hop.
        curl_multi_remove_handle(multi, slot.handle);
        auto head = Impl::finish_hop(*slot.hops, slot.handle, rc);
        if (!head) {
          slot.answer = error::fail(std::move(head.error()));
        } else if (*head) {
          slot.answer = std::move(**head);
        } else {
          // If the next host is refused, prepare_hop sets the answer and send does nothing.
          prepare_hop(slot);
          send(slot);
        }
      }
    };

    if (!usable) {
      fail_with(network_error_from_message(label, "", "the HTTP client could not start a request"));
    } else {
      std::size_t current = 0;
      bool busy = take(current);
      if (busy) send(slots[current]);
      while (busy) {
        // The next job is made ready while this one's answer is on its way, and its request
        // goes out before this answer's work starts.
        const std::size_t other = 1 - current;
        // begin runs on this thread, so while it works this lane's transfer is not driven.
        const bool more = take(other);
        LaneSlot& slot = slots[current];
        while (!slot.answer) {
          step();
          // Wakes on socket activity and at the latest after a second, so that curl's timeouts are
          // noticed on a silent connection too.
          if (!slot.answer) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        if (more) {
          send(slots[other]);
          // One step puts the next request on its way before end, which may take long, holds up
          // the thread.
          step();
        }
        // Runs for each job that got a request, also when that request failed. An error from end
        // does not leave the loop, because the other slot may hold a job in flight.
        if (auto ended = end(slot.job, index * 2 + current, std::move(*slot.answer)); !ended)
          fail_with(std::move(ended.error()));
        slot.answer.reset();
        // Before the request, which hops still points into.
        slot.hops.reset();
        slot.request.reset();
        current = other;
        busy = more;
      }
    }
    // By now each handle has been removed from the multi handle, or was never added to it.
    for (auto& slot : slots) {
      if (slot.handle) curl_easy_cleanup(slot.handle);
    }
    if (multi) curl_multi_cleanup(multi);
  };

  // Three jobs on eight lanes start 3 workers, and 0 lanes count as 1. Without jobs nothing runs
  // and the call succeeds.
  const std::size_t workers = std::min(count, std::max<std::size_t>(lanes, 1));
  std::vector<std::thread> threads;
  threads.reserve(workers > 0 ? workers - 1 : 0);
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(lane, i);
  // The calling thread serves as lane 0, so one thread fewer is started.
  if (workers > 0) lane(0);
  // The lanes use this function's local variables by reference, so all must end before it returns;
  // after that, first can be read without the lock.
  for (auto& t : threads) t.join();
  if (first) return error::fail(std::move(*first));
  return {};
}

// Built on first use and then shared by all callers, so that they reuse one pool of connections.
Client& shared_client() {
  static Client client(Client::Options{});
  return client;
}

// A separate client with its own pool. Without a read timeout, start_hop sets no limit for silent
// connections; the connect timeout still applies.
Client& shared_client_no_read_timeout() {
  static Client client(Client::Options{.read_timeout = std::nullopt});
  return client;
}

}  // namespace quarnel::network

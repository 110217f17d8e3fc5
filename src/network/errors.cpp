/*
 * Turns failed requests into Network errors and, for most of them, a log line. A transport failure
 * passes through transport_error, which gathers the texts; classify_transport then picks the kind,
 * chain_details joins the texts, and network_error_from_transport logs and returns the result.
 * Unreadable answers, plain messages and HTTP statuses have shorter builders that set their kind
 * directly.
 */
#include "network/errors.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

#include "network/log.hpp"

namespace quarnel::network {

namespace {

using error::NetworkFailure;

bool is_connect_phase(int code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return true;
    default:
      return false;
  }
}

// Handshake and certificate failures: the secure connection could not be set up.
bool is_tls(int code) {
  // Some of these are local problems, such as a bad CA file or a missing engine, and they are
  // reported as the same kind as a rejected certificate.
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// The client's code decides first. For any other code the system error can still mark a dropped
// connection, for example ECONNRESET.
bool is_dropped(int code, int os_errno) {
  switch (code) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return os_errno == ECONNRESET || os_errno == ECONNABORTED || os_errno == EPIPE;
  }
}

}  // namespace

TransportError transport_error(int curl_code, std::string_view error_buffer, int os_errno) {
  TransportError out{curl_code, {}, os_errno};
  // The code's text is always added, so the chain is never empty, while the next two entries
  // depend on what was reported.
  out.chain.emplace_back(curl_easy_strerror(static_cast<CURLcode>(curl_code)));
  if (!error_buffer.empty()) out.chain.emplace_back(error_buffer);
  if (os_errno != 0) out.chain.emplace_back(std::strerror(os_errno));
  return out;
}

// The order of the tests matters. A refused connect code with ETIMEDOUT is a Timeout and not
// Unreachable, and a handshake cut off by ECONNRESET is Tls and not Interrupted.
NetworkFailure classify_transport(const TransportError& cause) {
  if (cause.curl_code == CURLE_OPERATION_TIMEDOUT || cause.os_errno == ETIMEDOUT) {
    return {NetworkFailure::Timeout{}};
  }
  if (is_tls(cause.curl_code)) return {NetworkFailure::Tls{}};
  if (is_connect_phase(cause.curl_code)) return {NetworkFailure::Unreachable{}};
  if (is_dropped(cause.curl_code, cause.os_errno)) return {NetworkFailure::Interrupted{}};
  return {NetworkFailure::Other{}};
}

std::string chain_details(const std::vector<std::string>& chain) {
  std::string out;
  // Points at the last element kept, and is null until there is one, which also keeps a separator
  // from leading the text. Only neighbours are compared: "a", "a", "b" gives "a: b", but "a", "b",
  // "a" stays whole.
  const std::string* kept = nullptr;
  for (const auto& element : chain) {
    if (kept && *kept == element) continue;
    if (kept) out += ": ";
    out += element;
    kept = &element;
  }
  return out;
}

std::string failure_log_name(const NetworkFailure& failure) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        // HttpStatus is printed with its value, while the other kinds need only their name.
        if constexpr (std::is_same_v<V, NetworkFailure::HttpStatus>) {
          return fmt::format("HttpStatus {{ status: {} }}", v.status);
        } else {
          return V::name;
        }
      },
      failure.value);
}

Error network_error_from_transport(std::string_view label, std::string_view method,
                                   std::string_view url, const TransportError& cause) {
  auto failure = classify_transport(cause);
  auto details = chain_details(cause.chain);
  // Logs before the return statement moves failure and details into the error, since both would be
  // unspecified afterwards.
  log_line(fmt::format("network: {} {} {}{}{}: {}", label, method, url, kDash,
                       failure_log_name(failure), details));
  return error::variants::Network{
      .url = std::string(url), .failure = std::move(failure), .details = std::move(details)};
}

Error bad_response_error(std::string_view label, std::string_view url, std::string details) {
  log_line(fmt::format("network: {} {}{}unreadable answer: {}", label, url, kDash, details));
  return error::variants::Network{.url = std::string(url),
                                  .failure = {NetworkFailure::BadResponse{}},
                                  .details = std::move(details)};
}

// Takes text that is already worded, so the kind is Other and the log line has neither method nor
// failure name.
Error network_error_from_message(std::string_view label, std::string_view url,
                                 std::string message) {
  log_line(fmt::format("network: {} {}{}{}", label, url, kDash, message));
  return error::variants::Network{
      .url = std::string(url), .failure = {NetworkFailure::Other{}}, .details = std::move(message)};
}

// Writes no log line, so a caller that wants one has to write it. Status 404 gives the details
// "HTTP 404".
Error http_status_error(std::string_view url, std::uint16_t status) {
  return error::variants::Network{.url = std::string(url),
                                  .failure = {NetworkFailure::HttpStatus{status}},
                                  .details = fmt::format("HTTP {}", status)};
}

}  // namespace quarnel::network

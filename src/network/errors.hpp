#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quarnel::network {

// A failure of the HTTP client with no usable response: the client's code, the cause chain
// from the outermost description inwards, and the operating system's error number (0: none).
struct TransportError {
  int curl_code = 0;
  std::vector<std::string> chain;
  int os_errno = 0;
};

// Builds the chain from what libcurl reports: its code's text, its error buffer, the OS error.
TransportError transport_error(int curl_code, std::string_view error_buffer, int os_errno);

// Timeout, then connect failures (Tls or Unreachable), then dropped connections, else Other.
error::NetworkFailure classify_transport(const TransportError& cause);

// The chain joined with ": ", an element equal to the one kept before it skipped.
std::string chain_details(const std::vector<std::string>& chain);

// "Timeout", "HttpStatus { status: 404 }", ...: the form log lines use.
std::string failure_log_name(const error::NetworkFailure& failure);

// Each builder writes one log line and returns the Network error.
Error network_error_from_transport(std::string_view label, std::string_view method,
                                   std::string_view url, const TransportError& cause);
Error bad_response_error(std::string_view label, std::string_view url, std::string details);
Error network_error_from_message(std::string_view label, std::string_view url, std::string message);

// Network {url, HttpStatus{status}, "HTTP {status}"}, without a log line.
Error http_status_error(std::string_view url, std::uint16_t status);

}  // namespace quarnel::network

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// Publishing a log on mclo.gs with the player's personal data taken out first, so that no path
// of the front end can upload a log without it.
namespace quarnel::logs {

// The paste service's answer.
struct McLogsResponse {
  bool success = false;
  std::optional<std::string> error;
  std::optional<std::string> url;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::share", "McLogsResponse", ""};
  static constexpr auto kFields = std::tuple(ipc::field("success", &McLogsResponse::success),
                                             ipc::field("error", &McLogsResponse::error).defaulted(),
                                             ipc::field("url", &McLogsResponse::url).defaulted());
};

// User folders, access tokens, session ids and private IPv4 addresses replaced.
std::string anonymise_log(std::string_view text);
// application/x-www-form-urlencoded, as the WHATWG serializer writes it.
std::string form_encode(std::string_view text);
// The link the service gives for the anonymised text, or McLogsUpload.
Result<std::string> share_log(std::string_view content);

}  // namespace quarnel::logs

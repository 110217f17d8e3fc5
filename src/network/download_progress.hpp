#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::network {

// Sent after every chunk a download writes. Byte counts are doubles so that the page's numbers
// hold them exactly.
struct DownloadProgress {
  std::string url;
  double bytes_done = 0;
  std::optional<double> bytes_total;  // none when the server sent no Content-Length

  static constexpr std::string_view kEvent = "download-progress";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::network::download", "DownloadProgress",
      " Progress event the front end listens to during a download."};
  static constexpr auto kFields = std::tuple(
      ipc::field("url", &DownloadProgress::url).doc(" The URL as the caller passed it."),
      ipc::field("bytes_done", &DownloadProgress::bytes_done).doc(" Bytes written so far."),
      ipc::field("bytes_total", &DownloadProgress::bytes_total)
          .doc(" The response's Content-Length; `null` when the server sent none."));
};

}  // namespace quarnel::network

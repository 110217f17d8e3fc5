#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::servers_runtime {

// Sent once per file written and by the run's ticker. Byte counts are 64-bit inside the
// program and become doubles only here, as the page's numbers cannot carry 64-bit integers.
struct ServerUploadProgress {
  std::string server_id;
  std::string current_file;  // empty in the ticker's events and in the run's final event
  std::uint32_t files_done = 0;
  std::uint32_t files_total = 0;
  double bytes_done = 0;
  double bytes_total = 0;

  static constexpr std::string_view kEvent = "server-upload-progress";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::transfer", "ServerUploadProgress",
      " Progress of an in-flight SFTP server upload. `files_done` counts completed files, the\n"
      " current one included. Byte counts are floats, exact up to 2^53 bytes, because the\n"
      " bindings carry no 64-bit integers."};
  static constexpr auto kFields =
      std::tuple(ipc::field("server_id", &ServerUploadProgress::server_id),
                 ipc::field("current_file", &ServerUploadProgress::current_file),
                 ipc::field("files_done", &ServerUploadProgress::files_done),
                 ipc::field("files_total", &ServerUploadProgress::files_total),
                 ipc::field("bytes_done", &ServerUploadProgress::bytes_done),
                 ipc::field("bytes_total", &ServerUploadProgress::bytes_total));
};

}  // namespace quarnel::servers_runtime

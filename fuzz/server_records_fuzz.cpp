// A server's server.json and the small numbers its runtime folder keeps (last-exit, server.pid).
// A record that reads must write back to text that reads as the same record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "ipc/record.hpp"
#include "process/pid_file.hpp"
#include "servers/records/runtime_files.hpp"
#include "servers/records/server_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto record = ipc::read_record<servers::records::ServerFile>(text, "fuzz")) {
    if (auto written = ipc::record_file_text(*record, "fuzz")) {
      auto again = ipc::read_record<servers::records::ServerFile>(*written, "fuzz");
      if (!again || !(*again == *record)) __builtin_trap();
    }
  }
  if (auto n = servers::records::parse_decimal(text, true)) {
    if (*n < INT32_MIN || *n > UINT32_MAX) __builtin_trap();
  }
  static const std::string pid_file = "/tmp/quarnel-fuzz-server-" + std::to_string(::getpid()) + ".pid";
  std::ofstream(pid_file, std::ios::binary | std::ios::trunc) << text;
  (void)process::read_pid_file(pid_file);
  return 0;
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "data_root/data_root.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "servers/records/server_file.hpp"

namespace quarnel::servers {

// One console log of a server as the logs tab lists it.
struct ServerLogInfo {
  std::string file_name;
  double modified_unix_ms = 0;
  double size_bytes = 0;
  bool is_latest = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::runtime", "ServerLogInfo",
                                         " One console log of a server."};
  static constexpr auto kFields =
      std::tuple(ipc::field("file_name", &ServerLogInfo::file_name),
                 ipc::field("modified_unix_ms", &ServerLogInfo::modified_unix_ms),
                 ipc::field("size_bytes", &ServerLogInfo::size_bytes),
                 ipc::field("is_latest", &ServerLogInfo::is_latest));
};

// server-latest.log first, then the archived consoles, newest first.
Result<std::vector<ServerLogInfo>> scan_server_log_files(const std::filesystem::path& logs_dir);

// The row of one record with its live status; a leftover Java process of an earlier session
// counts as running. Never fails.
records::ServerWithStatus server_list_status(const data_root::DataRoot& root,
                                             const records::ServerFile& record);

void register_server_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers

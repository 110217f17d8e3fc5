#pragma once

#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "servers/records/server_file.hpp"

// Finding a server by the id a command was given: the one road from an id to its folders.
namespace quarnel::servers::records {

// The folders an id names, checked as a folder name (Io "not a server id" with the id as its path
// otherwise) and refused as "no such server" when the entry there is no folder of its own
// (data_root::folder_entry). For what acts on a server's folders even when its record is gone.
Result<data_root::ServerPaths> server_paths_for(const data_root::DataRoot& root, std::string_view id);

// As above, and the server's server.json is there: Io "no such server" otherwise. Nothing is
// created either way.
Result<data_root::ServerPaths> existing_server(const data_root::DataRoot& root, std::string_view id);

struct ExistingServer {
  data_root::ServerPaths paths;
  ServerFile record;
};
// An existing server with its record read.
Result<ExistingServer> read_existing_server(const data_root::DataRoot& root, std::string_view id);

}  // namespace quarnel::servers::records

/*
 * Takes an id to a server's folders in three steps, each built on the one before: the name and
 * folder check, then a look for server.json, then reading it. The first step that refuses decides
 * the error, and the later ones hand it on unchanged.
 */
#include "servers/records/server_lookup.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "util/safe_id.hpp"

namespace quarnel::servers::records {

Result<data_root::ServerPaths> server_paths_for(const data_root::DataRoot& root, std::string_view id) {
  // The id is checked before it is joined to a path, so "../good" is refused without a look at the
  // disk.
  const auto name = util::SafeName::from(id);
  if (!name) return error::fail(error::io_failure(std::string(id), "not a server id"));
  auto paths = data_root::server_paths(root.app_dir(), *name);
  // What the list skips is no server here either.
  if (data_root::folder_entry(paths.dir) == data_root::FolderEntry::Other)
    return error::fail(error::io_failure(paths.server_json.string(), "no such server"));
  // A folder that is not there yet gets this far too.
  return paths;
}

Result<data_root::ServerPaths> existing_server(const data_root::DataRoot& root, std::string_view id) {
  auto paths = server_paths_for(root, id);
  if (!paths) return paths;
  std::error_code ec;
  // With `ec` a failed look gives false instead of throwing, so it ends as "no such server", as
  // does a folder named server.json.
  if (!std::filesystem::is_regular_file(paths->server_json, ec))
    return error::fail(error::io_failure(paths->server_json.string(), "no such server"));
  return paths;
}

Result<ExistingServer> read_existing_server(const data_root::DataRoot& root, std::string_view id) {
  auto paths = existing_server(root, id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto record = read_server_file(paths->server_json);
  if (!record) return error::fail(std::move(record.error()));
  return ExistingServer{.paths = std::move(*paths), .record = std::move(*record)};
}

}  // namespace quarnel::servers::records

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "servers_runtime/server_core.hpp"

// Importing an existing dedicated server: inspect stages the source under a token, commit turns
// it into a managed server (kept as it is, or a fresh core with the data laid over it), cancel
// drops the staging folder.
namespace quarnel::servers {

// Per file and in all, for the archive and for every copy or download of one commit.
inline constexpr std::uint64_t kImportEntryCap = 4294967296ull;
inline constexpr std::uint64_t kImportTotalCap = 21474836480ull;
inline constexpr std::string_view kStagingPrefix = ".tmp-import-";

struct ServerImportPreview {
  std::string token;
  std::string detected_name;
  std::optional<std::string> mc_version;
  std::optional<servers_runtime::ServerCore> loader;
  std::optional<std::string> loader_version;
  bool can_launch_as_is = false;
  std::uint32_t mod_count = 0;
  bool world_present = false;
  bool eula_in_source = false;
  double size_bytes = 0;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerImportPreview",
      " Превью импорта, возвращается `inspect` и потребляется визардом (Слайс 2b)."};
  static constexpr auto kFields = std::tuple(
      ipc::field("token", &ServerImportPreview::token),
      ipc::field("detected_name", &ServerImportPreview::detected_name),
      ipc::field("mc_version", &ServerImportPreview::mc_version),
      ipc::field("loader", &ServerImportPreview::loader),
      ipc::field("loader_version", &ServerImportPreview::loader_version),
      ipc::field("can_launch_as_is", &ServerImportPreview::can_launch_as_is),
      ipc::field("mod_count", &ServerImportPreview::mod_count),
      ipc::field("world_present", &ServerImportPreview::world_present),
      ipc::field("eula_in_source", &ServerImportPreview::eula_in_source),
      ipc::field("size_bytes", &ServerImportPreview::size_bytes));
};

// A token as inspect issues them: lower-case hexadecimal in the groups 8-4-4-4-12.
bool is_import_token(std::string_view token);

// The first folder, breadth first (names in byte order at each depth, links not entered), that
// carries a server marker.
std::optional<std::filesystem::path> find_server_root(const std::filesystem::path& folder);

// Removes staging folders last written more than an hour ago; never fails.
void sweep_import_staging(const std::filesystem::path& data_root);

// Refuses an archive on its directory: unreadable, encrypted or link entries, declared sizes
// over the caps. Nothing is written.
Result<void> prescan_import_archive(const std::filesystem::path& archive);

// Stages `source` (an archive or a folder) and previews it.
Result<ServerImportPreview> inspect_server_source(const std::filesystem::path& data_root,
                                                  const std::string& source);

// The staged server root of `token`.
Result<std::filesystem::path> open_import_staging(const std::filesystem::path& data_root,
                                                  std::string_view token);

// Sum of file sizes under `root` as listings report them; links neither followed nor counted.
std::uint64_t server_tree_size(const std::filesystem::path& root);

using CopyFilter = std::function<bool(const std::filesystem::path&, const std::string& lower_name)>;

// `src` into `dst`. Top-level entries whose lower-cased names are in `skip`, and those `filter`
// takes, stay out; links are never copied; a pid file, a last exit and the record writer's
// temporary files stay out at every depth. Files are held to the caps before their bytes move.
Result<void> copy_server_tree(const std::filesystem::path& src, const std::filesystem::path& dst,
                              std::span<const std::string_view> skip, const CopyFilter& filter,
                              std::uint64_t file_cap, std::uint64_t total_cap);

// The reprovision copy's filter: server cores and Forge server jars at the top stay out.
bool is_server_core_jar(const std::filesystem::path& path, const std::string& lower_name);

Result<ServerImportPreview> server_import_inspect(core::App& app, std::string source_path);
Result<std::monostate> server_import_cancel(core::App& app, std::string token);

void register_server_import_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers

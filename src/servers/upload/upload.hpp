#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"

// What leaves the machine of a server's runtime/ folder (the upload's selection, its size
// preflight, the host-key preview) and the ZIP export of the same files.
namespace quarnel::servers {

struct UploadFile {
  std::filesystem::path local_path;
  std::string rel;  // relative to the walked root, "/"-separated
};

// Depth first, in listing order: no links, no "logs" folders, no installer.jar, session.lock or
// .lock files. Io naming the first folder that cannot be listed.
Result<void> collect_runtime_files(const std::filesystem::path& root,
                                   const std::filesystem::path& folder,
                                   std::vector<UploadFile>& out);
// Folders directly holding a level.dat (any letter case); their subfolders are not searched.
void find_world_dirs(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);
Result<std::vector<UploadFile>> select_upload_files(const std::filesystem::path& runtime,
                                                    bool skip_worlds);

struct HostKeyPreview {
  std::string fingerprint;
  bool trusted = false;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::transfer", "HostKeyPreview",
      " The host-key fingerprint shown to the user on first connect; `trusted` is true exactly\n"
      " when it is already the stored trust-on-first-use value."};
  static constexpr auto kFields = std::tuple(
      ipc::field("fingerprint", &HostKeyPreview::fingerprint)
          .doc(" SHA-256 hex fingerprint of the server's host key."),
      ipc::field("trusted", &HostKeyPreview::trusted)
          .doc(" Whether this fingerprint is already trusted (matches the stored one)."));
};

struct UploadPreflight {
  double total_bytes = 0;
  std::optional<double> free_bytes;
  bool exceeds_free = false;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::transfer", "UploadPreflight",
      " Size and free space before an upload. Counted as 64-bit integers and sent as floats\n"
      " (exact up to 2^53); `exceeds_free` is decided on the integers. With `free_bytes` null\n"
      " the form shows only the total."};
  static constexpr auto kFields =
      std::tuple(ipc::field("total_bytes", &UploadPreflight::total_bytes),
                 ipc::field("free_bytes", &UploadPreflight::free_bytes),
                 ipc::field("exceeds_free", &UploadPreflight::exceeds_free));
};

// Connects, reads the key and hangs up: no sign-in, no channel, nothing written.
Result<HostKeyPreview> host_key_preview(const std::filesystem::path& server_dir);

// Sends credentials only to a host whose key is trusted (stored, or accepted by the caller);
// any other trouble after the size sum only makes the free space unknown.
Result<UploadPreflight> upload_preflight(const std::filesystem::path& server_dir,
                                         std::string_view server_id, bool accept_new_host_key,
                                         bool skip_worlds);

// The runtime/ files an upload would send, worlds included, into a ZIP at `destination`: built
// in a temporary sibling and renamed over it, removed on failure; ZIP64 where an entry needs it.
Result<void> write_runtime_zip(const std::filesystem::path& runtime,
                               const std::filesystem::path& destination);

void register_upload_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers

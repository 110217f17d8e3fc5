/*
 * Declares the records and entry points of an upload that can stop partway and be picked up later.
 * A manifest lists the files of one run with their done marks; write_manifest and read_manifest
 * move it to and from disk, and upload_resume_state condenses what a server folder holds into
 * counts. The record types pair members with field names in kFields, so renaming a field there
 * changes the encoded form.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "servers/upload/upload_auth.hpp"

// The upload run: the resume manifest, the workers on the one SFTP channel, progress and
// cancellation.
namespace quarnel::servers {

struct ManifestFile {
  std::string rel;
  std::uint64_t size = 0;
  bool done = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::transfer", "ManifestFile",
                                         " One file of an upload run."};
  static constexpr auto kFields =
      std::tuple(ipc::field("rel", &ManifestFile::rel), ipc::field("size", &ManifestFile::size),
                 ipc::field("done", &ManifestFile::done));
};

struct UploadManifest {
  UploadTarget target;
  std::vector<ManifestFile> files;
  // Left out of the encoded record when none, and read as none when absent. A resume sends the
  // file named here again even if its entry is marked done, because its last write may have been
  // cut short.
  std::optional<std::string> in_flight;
  double started_unix_ms = 0;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::transfer", "UploadManifest",
                                         " What an upload run has sent, for a later resume."};
  static constexpr auto kFields = std::tuple(
      ipc::field("target", &UploadManifest::target), ipc::field("files", &UploadManifest::files),
      ipc::field("in_flight", &UploadManifest::in_flight).skip_none().defaulted(),
      ipc::field("started_unix_ms", &UploadManifest::started_unix_ms));
};

struct UploadResumeState {
  bool resumable = false;
  std::uint32_t files_total = 0;
  std::uint32_t files_done = 0;
  double bytes_total = 0;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::servers_runtime::transfer", "UploadResumeState",
      " The resumable-upload snapshot of the hosting view: `resumable` is true exactly when an\n"
      " unfinished manifest exists for the currently configured target. Bytes are a float\n"
      " (exact below 2^53) because the bindings have no 64-bit integer."};
  static constexpr auto kFields =
      std::tuple(ipc::field("resumable", &UploadResumeState::resumable),
                 ipc::field("files_total", &UploadResumeState::files_total),
                 ipc::field("files_done", &UploadResumeState::files_done),
                 ipc::field("bytes_total", &UploadResumeState::bytes_total));
};

// None for a missing or damaged file; never fails.
std::optional<UploadManifest> read_manifest(const std::filesystem::path& file);
// The result has to be checked: without a written manifest a later resume has nothing to go by.
Result<void> write_manifest(const std::filesystem::path& file, const UploadManifest& manifest);
UploadResumeState upload_resume_state(const std::filesystem::path& server_dir);

struct UploadRequest {
  std::string server_id;
  // Not needed for a first upload: with no stored fingerprint the host's key is taken and kept in
  // the server record.
  bool accept_new_host_key = false;
  bool skip_worlds = false;
  std::optional<std::string> password;  // for this upload only, never stored
  bool resume = false;
};

// The whole command: gates, secret, connection, the run. One upload per server at a time.
Result<void> upload_server(core::App& app, const UploadRequest& request);

// The command bodies; upload.cpp registers them among the other upload commands.
Result<std::monostate> server_upload_command(core::App& app, std::string id, bool accept_new_host_key,
                                             bool skip_worlds, std::optional<std::string> password,
                                             bool resume);
Result<UploadResumeState> server_upload_resume_state_command(core::App& app, std::string id);
// Takes only the id, since running uploads are registered per server. A cancelled run ends with
// UploadCancelled from upload_server and leaves its manifest for a resume.
Result<std::monostate> server_cancel_upload_command(std::string id);

}  // namespace quarnel::servers

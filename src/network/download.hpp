#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "network/digest.hpp"
#include "network/download_progress.hpp"

namespace quarnel::ipc {
class EventHub;
}

namespace quarnel::network {

struct ExpectedDigest {
  DigestKind kind = DigestKind::Sha1;
  std::string hex;  // empty: no check; either letter case
};

using ProgressSink = std::function<void(const DownloadProgress&)>;

// Bytes between two progress reports, so a large file gives a few hundred progress events rather
// than one per network read.
inline constexpr std::size_t kDownloadChunk = 512 * 1024;

// The temporary sibling a download writes beside the destination:
// "<file name>.<process id>-<sequence>.part", a new name on every call, so that two writers of one
// destination (two installs sharing a library, say) never write into each other's file.
std::filesystem::path part_path(const std::filesystem::path& destination);

// The same naming with another extension: "<file name>.<process id>-<sequence>.<extension>".
std::filesystem::path unique_sibling(const std::filesystem::path& destination,
                                     std::string_view extension);

// Whether `file` is named like a temporary file part_path made.
bool is_part_file(const std::filesystem::path& file);

// Fetches `url` into a fresh part_path(destination) and renames it over the destination only
// when the status was 2xx and the digest matched. A body of up to 256 KiB is held until it has
// ended and is checked before anything is written; a longer one streams into the file. No folder
// or file is made before the status is known, and every later failure removes the temporary
// file. Returns the lower-case SHA-1 of the bytes written.
Result<std::string> download_to_file(std::string_view url, const std::filesystem::path& destination,
                                     const ExpectedDigest& expected, std::string_view label,
                                     const ProgressSink& progress);

// download_to_file for a destination in a folder other users may reach: the temporary file is
// created afresh (never an existing file or a link, owner-only, no folders made) and moved to a
// destination that must not exist yet (file_exists otherwise), so nothing is ever written
// through a name someone else placed.
Result<std::string> download_to_new_file(std::string_view url,
                                         const std::filesystem::path& destination,
                                         const ExpectedDigest& expected, std::string_view label);

// One file of a batch: what download_to_file takes.
struct FileDownload {
  std::string url;
  std::filesystem::path destination;
  ExpectedDigest expected;
};

// Job i's file, or none when the job needs no download (it has done its work).
using FileBegin = std::function<Result<std::optional<FileDownload>>(std::size_t job)>;
// After job i's file is in place.
using FileEnd = std::function<Result<void>(std::size_t job)>;

// Jobs 0 .. count - 1, each file fetched and placed as download_to_file does it (the same checks,
// temporary file, errors and progress), at most `parallel` transfers at once, each kept on a
// connection of its own; a file is written and renamed while the next one is already requested.
// `begin` and `end` run on the transfer threads. The first error stops new starts; files in
// flight finish, and that error is returned.
Result<void> download_files(std::size_t count, std::size_t parallel, std::string_view label,
                            const FileBegin& begin, const FileEnd& end,
                            const ProgressSink& progress);

// Progress sent as "download-progress" events through `hub`.
ProgressSink progress_events(ipc::EventHub& hub);

// Emits "download-progress" after every chunk.
Result<void> download_with_progress(ipc::EventHub& hub, std::string_view url,
                                    const std::filesystem::path& destination, std::string_view sha1,
                                    std::string_view label);
// download_with_progress for a body of a published length: one that announces another length, or
// runs past it, is refused before more than `size` bytes are held or written, and a shorter one
// once it ends (Io at the destination, "... is not N bytes long as published").
Result<void> download_sized_with_progress(ipc::EventHub& hub, std::string_view url,
                                          const std::filesystem::path& destination,
                                          std::string_view sha1, std::uint64_t size,
                                          std::string_view label);
Result<void> download_file(std::string_view url, const std::filesystem::path& destination,
                           std::string_view sha1, std::string_view label);
Result<void> download_checked(std::string_view url, const std::filesystem::path& destination,
                              ExpectedDigest expected, std::string_view label);

// The standard reason phrase of an HTTP status, or "<unknown status code>".
std::string_view status_reason(std::uint16_t status);

}  // namespace quarnel::network

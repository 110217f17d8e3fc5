/*
 * Merges the downloads of many library records into one list without repeated paths, and decides
 * whether a candidate file differs from a reference by the cheapest test that settles it.
 */
#include "network/library_list.hpp"

#include <set>

#include "network/digest.hpp"

namespace quarnel::network {

namespace fs = std::filesystem;

std::vector<LibraryDownload> library_download_list(std::span<const util::Json> libraries,
                                                   std::string_view os, std::string_view arch,
                                                   const LibraryFiles& library_files) {
  std::set<std::string> seen;
  std::vector<LibraryDownload> out;
  for (const auto& library : libraries) {
    for (auto& download : library_files(library, os, arch)) {
      // insert copies the path into the set before the download is moved from, and its second is
      // true only for a path not seen before.
      if (seen.insert(download.path).second) out.push_back(std::move(download));
    }
  }
  return out;
}

Result<bool> file_differs(const fs::path& reference, std::uint64_t reference_size,
                          const fs::path& candidate) {
  std::error_code ec;
  const auto status = fs::status(candidate, ec);
  // A missing candidate can set ec too, so that code is let through to the existence test below.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(error::io_error(candidate.string(), ec));
  if (!fs::exists(status)) return true;
  const auto size = fs::file_size(candidate, ec);
  if (ec) return error::fail(error::io_error(candidate.string(), ec));
  if (size != reference_size) return true;
  // The reference is first opened here, so one that cannot be read matters only when the sizes
  // agree.
  auto ref = file_sha1(reference);
  if (!ref) return error::fail(std::move(ref.error()));
  auto cand = file_sha1(candidate);
  if (!cand) return error::fail(std::move(cand.error()));
  return *ref != *cand;
}

std::string unknown_text() { return "<unknown>"; }

}  // namespace quarnel::network

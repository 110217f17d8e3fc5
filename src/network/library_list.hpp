#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "util/json.hpp"

namespace quarnel::network {

// One library file to fetch into the libraries folder.
struct LibraryDownload {
  std::string path;  // Maven layout, relative to the libraries folder
  std::string url;
  std::string sha1;        // empty: unknown, no check
  std::uint64_t size = 0;  // 0: unknown
  bool operator==(const LibraryDownload&) const = default;
};

// The downloads one library record gives for an OS and architecture.
using LibraryFiles = std::function<std::vector<LibraryDownload>(
    const util::Json& library, std::string_view os, std::string_view arch)>;

// Every library's downloads in order, each path once (the first occurrence wins).
std::vector<LibraryDownload> library_download_list(std::span<const util::Json> libraries,
                                                   std::string_view os, std::string_view arch,
                                                   const LibraryFiles& library_files);

// Whether `candidate` differs from `reference` (whose size the caller knows): a missing
// candidate or another size differs without reading; equal sizes compare SHA-1s.
Result<bool> file_differs(const std::filesystem::path& reference, std::uint64_t reference_size,
                          const std::filesystem::path& candidate);

// "<unknown>", for error fields that have no value.
std::string unknown_text();

}  // namespace quarnel::network

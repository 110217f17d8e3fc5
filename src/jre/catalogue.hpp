#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "error/error.hpp"

// The game publisher's Java runtime catalogue: one index of every platform's components, and
// one manifest per runtime build listing its files, folders and links.
namespace quarnel::jre {

struct ManifestRef {
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const ManifestRef&, const ManifestRef&) = default;
};

struct ComponentVersion {
  std::string name;
  std::string released;
  friend bool operator==(const ComponentVersion&, const ComponentVersion&) = default;
};

struct ComponentRef {
  ManifestRef manifest;
  ComponentVersion version;
  friend bool operator==(const ComponentRef&, const ComponentRef&) = default;
};

// Platform key -> component name -> the builds offered, first one current.
using JreTopLevel = std::map<std::string, std::map<std::string, std::vector<ComponentRef>>>;

struct FileDownload {
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const FileDownload&, const FileDownload&) = default;
};

struct FileDownloads {
  FileDownload raw;
  std::optional<FileDownload> lzma;
  friend bool operator==(const FileDownloads&, const FileDownloads&) = default;
};

struct FileEntry {
  enum class Type { File, Directory, Link };
  Type type = Type::File;
  FileDownloads downloads;  // File only
  bool executable = false;  // File only
  std::string target;       // Link only, as the catalogue writes it
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct ComponentManifest {
  // Relative path -> entry, in the document's key order.
  std::vector<std::pair<std::string, FileEntry>> files;
};

// The index key of an operating system and architecture ("linux" for linux/x64), or
// UnsupportedPlatform with both texts.
Result<std::string> jre_platform_key(std::string_view os, std::string_view arch);
// The key of the system this program was built for.
Result<std::string> host_platform_key();

// The documents read strictly; a failure is the reader's message, naming the record it expected.
tl::expected<JreTopLevel, std::string> parse_jre_toplevel(std::string_view text);
tl::expected<ComponentManifest, std::string> parse_component_manifest(std::string_view text);

inline constexpr const char* kTopLevelUrlOverrideVar = "QUARNEL_JRE_TOPLEVEL_URL_OVERRIDE";
std::string default_toplevel_url();

// The index, reused while the copy in memory is at most 299 whole seconds old. A failed fetch
// leaves the held copy as it was.
Result<JreTopLevel> fetch_jre_toplevel();

// The first build listed for the component on the platform.
Result<ComponentRef> select_jre_component(const JreTopLevel& index, std::string_view platform_key,
                                          std::string_view component);

// The manifest at `url`, checked against the SHA-1 the index states for it.
Result<ComponentManifest> fetch_jre_manifest(const ManifestRef& ref);

// Tests: the monotonic clock the index cache reads, and emptying the cache.
using CatalogueClock = std::function<std::chrono::steady_clock::time_point()>;
CatalogueClock set_catalogue_clock(CatalogueClock clock);
void clear_toplevel_cache();

}  // namespace quarnel::jre

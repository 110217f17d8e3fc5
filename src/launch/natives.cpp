/*
 * Puts two kinds of files in place before a game starts: the version jar for the class path and
 * the unpacked native libraries. ensure_version_jar hands a plain plan's jar straight back; for a
 * derived plan it hashes the existing jar, then the base client jar, and lets materialize place
 * the latter, all under one lock. prepare_natives filters the libraries by platform and gives each
 * remaining jar to extract_natives. All archives unpack into one folder, so a later library
 * overwrites a file of the same name from an earlier one. Unpacking stops at the first error and
 * leaves what was already written.
 */
#include "launch/natives.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <fstream>
#include <mutex>
#include <system_error>

#include "diag/diag.hpp"
#include "network/digest.hpp"
#include "util/libzip_open.hpp"
#include "versions/libraries.hpp"
#include "versions/paths.hpp"

namespace quarnel::launch {

namespace fs = std::filesystem;

namespace {

// One lock serves every version in this process. Without it, two launches of one derived version
// could write the same ".tmp" sibling at once.
std::mutex& version_jar_lock() {
  static std::mutex lock;
  return lock;
}

// Hard link when possible, else a copy through a temporary sibling and a rename.
Result<std::string_view> materialize(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // Linking is tried only when the name is free, because create_hard_link fails on an existing
  // one. A stale destination therefore goes straight to the copy, and so does a link that fails,
  // for instance across file systems.
  if (!fs::exists(destination, ec)) {
    fs::create_hard_link(source, destination, ec);
    if (!ec) return std::string_view("Linked");
  }
  // The sibling sits in the destination's own folder (a.jar becomes a.jar.tmp), so the rename
  // stays on one file system and a half-written copy never carries the real name.
  fs::path temp = destination;
  temp += ".tmp";
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(temp, ec);
    return error::fail(error::io_failure(temp, ec.message()));
  }
  fs::rename(temp, destination, ec);
  if (ec) {
    // The text is taken first because remove overwrites ec.
    const std::string message = ec.message();
    fs::remove(temp, ec);
    return error::fail(error::io_failure(destination, message));
  }
  return std::string_view("Copied");
}

}  // namespace

Result<fs::path> ensure_version_jar(const VersionJarPlan& plan, const std::string& base_id) {
  if (const auto* plain = std::get_if<PlainJar>(&plan)) return plain->jar;
  const auto& derived = std::get<DerivedJar>(plan);
  std::lock_guard lock(version_jar_lock());
  if (!derived.client_sha1)
    return error::fail(error::io_failure(
        derived.version_jar,
        "the version names no client checksum, so its version jar cannot be checked"));
  std::error_code ec;
  // A matching jar ends the work here, without a look at the base client jar, which may even be
  // gone. A mismatch is no error: it falls through to the rebuild, which replaces the file.
  if (fs::exists(derived.version_jar, ec)) {
    auto digest = network::file_sha1(derived.version_jar);
    if (!digest) return error::fail(std::move(digest.error()));
    if (*digest == *derived.client_sha1) return derived.version_jar;
    diag::write(
        fmt::format("launch: version jar {} is stale, rebuilding", derived.version_jar.string()));
  }
  const auto missing_client = [&](bool missing) {
    return error::fail(
        error::variants::ClientJarInvalid{.mc_version = base_id, .missing = missing});
  };
  if (!fs::exists(derived.client_jar, ec)) return missing_client(true);
  auto client = network::file_sha1(derived.client_jar);
  if (!client) return error::fail(std::move(client.error()));
  // The source is hashed before it is placed, so a damaged client jar cannot become the version
  // jar. The missing flag tells the two failures apart: true for no file, false for a wrong hash.
  if (*client != *derived.client_sha1) return missing_client(false);
  if (derived.version_jar.has_parent_path()) {
    fs::create_directories(derived.version_jar.parent_path(), ec);
    if (ec) return error::fail(error::io_failure(derived.version_jar.parent_path(), ec.message()));
  }
  auto placed = materialize(derived.client_jar, derived.version_jar);
  if (!placed) return error::fail(std::move(placed.error()));
  diag::write(
      fmt::format("launch: version jar {} placed ({})", derived.version_jar.string(), *placed));
  return derived.version_jar;
}

Result<void> prepare_natives(const std::vector<versions::Library>& libraries,
                             const fs::path& libraries_dir, const fs::path& natives_dir,
                             std::string_view os, std::string_view arch) {
  std::error_code ec;
  fs::create_directories(natives_dir, ec);
  if (ec) return error::fail(error::io_failure(natives_dir, ec.message()));
  for (const auto& library : libraries) {
    if (!versions::library_rules_allow(library, os, arch)) continue;
    auto jar = native_artifact_path(library, libraries_dir, os, arch);
    if (!jar) continue;
    if (auto r = extract_natives(*jar, natives_dir); !r) return r;
  }
  return {};
}

Result<void> extract_natives(const fs::path& jar, const fs::path& destination) {
  auto opened = util::open_zip_file(jar);
  if (!opened && opened.error().os) return error::fail(error::io_failure(jar, opened.error().os.message()));
  if (!opened) return error::fail(error::io_failure(jar, fmt::format("zip open: {}", opened.error().text)));
  zip_t* archive = *opened;
  // zip_discard closes the archive without writing anything back. As a destructor it covers each
  // return below, and it runs after the current entry has been closed, since that closer lives in
  // the inner scope.
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{archive};
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!entry)
      return error::fail(
          error::io_failure(jar, fmt::format("zip entry {}: {}", i, zip_strerror(archive))));
    struct EntryCloser {
      zip_file_t* f;
      ~EntryCloser() { zip_fclose(f); }
    } entry_closer{entry};
    // The raw flag returns the stored name bytes without conversion. A null name turns into an
    // empty one, which the next check skips.
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const std::string_view name = raw ? raw : "";
    if (name.empty() || name.ends_with('/') || name.ends_with('\\')) continue;
    if (name.starts_with("META-INF/")) continue;
    // Rooted names and drive names such as "C:x.so" are passed over one by one; the rest of the
    // archive still unpacks. A name that sanitize_relative refuses is treated the same way.
    if (name.starts_with('/') || name.starts_with('\\') || (name.size() > 1 && name[1] == ':'))
      continue;
    auto relative = versions::sanitize_relative(name);
    if (!relative) continue;
    const fs::path target = destination / *relative;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return error::fail(error::io_failure(target.parent_path(), ec.message()));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
      return error::fail(
          error::io_failure(target, std::error_code(errno, std::generic_category()).message()));
    char buffer[65536];
    for (;;) {
      // zip_fread gives the byte count, 0 at the end of the entry and -1 on failure. Reading in 64
      // KiB pieces keeps memory use the same however large the entry is.
      const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
      if (n < 0) return error::fail(error::io_failure(target, zip_file_strerror(entry)));
      if (n == 0) break;
      out.write(buffer, n);
      if (!out)
        return error::fail(
            error::io_failure(target, std::error_code(errno, std::generic_category()).message()));
    }
  }
  return {};
}

}  // namespace quarnel::launch

/*
 * Fetches the runtime index and the per-build manifests and turns their JSON into typed records. A
 * caller takes a platform key, fetches the index, selects a component reference and passes its
 * manifest part on to get the file list. Both downloads run through one helper that fetches,
 * checks a digest if one is given, and parses. Parsing stops at the first bad record, whose
 * message is kept in the reader. The index alone is cached, in one process-wide slot under a
 * mutex.
 */
#include "jre/catalogue.hpp"

#include <cstdlib>
#include <mutex>

#include "network/digest.hpp"
#include "network/errors.hpp"
#include "network/response.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"

namespace quarnel::jre {

namespace {

using util::Json;
using Failure = tl::unexpected<std::string>;

constexpr std::string_view kLabel = "jre";

using Reader = util::RecordWalker;

// The parsers dereference the reader's error as soon as a read helper returns false, so a helper
// must not return false without a message recorded.
bool read_download(Reader& r, const Json& node, FileDownload& out) {
  const Json* o = r.object(node, "FileDownload");
  return o && r.text(*o, "url", "FileDownload", out.url) &&
         r.text(*o, "sha1", "FileDownload", out.sha1) &&
         r.count(*o, "size", "FileDownload", out.size);
}

// Takes either letter case; an empty digest already fails on its length.
bool is_sha1_hex(std::string_view s) {
  if (s.size() != 40) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool read_component_ref(Reader& r, const Json& node, ComponentRef& out) {
  const Json* o = r.object(node, "ComponentRef");
  if (!o) return false;
  const Json* manifest = r.member(*o, "manifest", "ComponentRef");
  // The version is looked up only when the manifest was found, so a record lacking both is
  // reported for its manifest.
  const Json* version = manifest ? r.member(*o, "version", "ComponentRef") : nullptr;
  if (!version) return false;
  const Json* m = r.object(*manifest, "ManifestRef");
  if (!m || !r.text(*m, "url", "ManifestRef", out.manifest.url) ||
      !r.text(*m, "sha1", "ManifestRef", out.manifest.sha1) ||
      !r.count(*m, "size", "ManifestRef", out.manifest.size)) {
    return false;
  }
  const Json* v = r.object(*version, "ComponentVersion");
  return v && r.text(*v, "name", "ComponentVersion", out.version.name) &&
         r.text(*v, "released", "ComponentVersion", out.version.released);
}

// The type decides what else is read: nothing for a directory, the target for a link, the
// downloads and the executable flag for a file. Fields that belong to another type are not looked
// at, so a directory with a "downloads" key still reads.
bool read_file_entry(Reader& r, const Json& node, FileEntry& out) {
  const Json* o = r.object(node, "FileEntry");
  if (!o) return false;
  std::string type;
  if (!r.text(*o, "type", "FileEntry", type)) return false;
  if (type == "directory") {
    out.type = FileEntry::Type::Directory;
    return true;
  }
  if (type == "link") {
    out.type = FileEntry::Type::Link;
    return r.text(*o, "target", "FileEntry", out.target);
  }
  if (type != "file") {
    r.fail("unknown variant `" + type + "`, expected one of `file`, `directory`, `link`",
           o->at("type"), false);
    return false;
  }
  out.type = FileEntry::Type::File;
  const Json* downloads = r.member(*o, "downloads", "FileEntry");
  if (!downloads) return false;
  const Json* d = r.object(*downloads, "FileDownloads");
  const Json* raw = d ? r.member(*d, "raw", "FileDownloads") : nullptr;
  if (!raw || !read_download(r, *raw, out.downloads.raw)) return false;
  // Files are run: one without a usable digest would be taken unchecked.
  if (!is_sha1_hex(out.downloads.raw.sha1)) {
    r.fail("invalid value for `sha1`: expected 40 hexadecimal digits", raw->at("sha1"), false);
    return false;
  }
  // A null lzma is the same as none. The optional is filled before reading because read_download
  // writes into an existing object.
  if (auto lzma = d->find("lzma"); lzma != d->end() && !lzma->is_null()) {
    out.downloads.lzma.emplace();
    if (!read_download(r, *lzma, *out.downloads.lzma)) return false;
  }
  // An absent flag leaves the default false, but unlike lzma a null here is refused, since null is
  // not a boolean.
  if (auto exec = o->find("executable"); exec != o->end()) {
    if (!exec->is_boolean()) {
      r.fail("invalid type for `executable`: expected a boolean", *exec, false);
      return false;
    }
    out.executable = exec->get<bool>();
  }
  return true;
}

// The mutex guards both the slot and the clock. The clock is called with the mutex held, so a
// replacement clock must not call back into the functions here that take the same lock.
struct Cache {
  std::mutex mutex;
  std::optional<std::pair<JreTopLevel, std::chrono::steady_clock::time_point>> slot;
  CatalogueClock clock = [] { return std::chrono::steady_clock::now(); };
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
Cache& cache() {
  static Cache c;
  return c;
}

// A null expected_sha1 sends the body straight to the parser. A given digest is compared before
// parsing, so a body that is both altered and unreadable is reported as HashMismatch, not as a bad
// response.
template <class T>
Result<T> fetch_document(const std::string& url,
                         tl::expected<T, std::string> (*parse)(std::string_view),
                         const std::string* expected_sha1) {
  auto body = network::fetch_text(url, kLabel);
  if (!body) return error::fail(std::move(body.error()));
  if (expected_sha1) {
    const std::string got = network::hex_digest(network::DigestKind::Sha1, *body);
    // Lowered so that a digest stated in upper case can still match the computed one.
    const std::string want = util::ascii_lower(*expected_sha1);
    if (got != want) {
      return error::fail(error::variants::HashMismatch{.path = url, .expected = want, .got = got});
    }
  }
  auto value = parse(*body);
  if (!value)
    return error::fail(network::bad_response_error(kLabel, url, "parse: " + value.error()));
  return std::move(*value);
}

}  // namespace

Result<std::string> jre_platform_key(std::string_view os, std::string_view arch) {
  static constexpr std::string_view kKeys[][3] = {
      {"windows", "x64", "windows-x64"},       {"windows", "x86", "windows-x86"},
      {"windows", "aarch64", "windows-arm64"}, {"linux", "x64", "linux"},
      {"linux", "x86", "linux-i386"},          {"macos", "x64", "mac-os"},
      {"macos", "aarch64", "mac-os-arm64"}};
  // Both parts must match exactly, letter case included, so "Linux" finds no row.
  for (const auto& row : kKeys) {
    if (row[0] == os && row[1] == arch) return std::string(row[2]);
  }
  return error::fail(
      error::variants::UnsupportedPlatform{.os = std::string(os), .arch = std::string(arch)});
}

// The answer follows the build target, not the running machine: an i386 Linux build gives
// "linux-i386" even on a 64-bit kernel. The "unknown" architecture matches no row and so ends as
// UnsupportedPlatform.
Result<std::string> host_platform_key() {
#if defined(__x86_64__)
  const char* arch = "x64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#elif defined(__i386__)
  const char* arch = "x86";
#else
  const char* arch = "unknown";
#endif
#if defined(__linux__)
  return jre_platform_key("linux", arch);
#elif defined(_WIN32)
  return jre_platform_key("windows", arch);
#else
  return jre_platform_key("macos", arch);
#endif
}

tl::expected<JreTopLevel, std::string> parse_jre_toplevel(std::string_view text) {
  auto doc = util::parse_record_text(text, util::RepeatedKeys::KeepLast);
  if (!doc) return Failure(std::move(doc.error()));
  Reader r(*doc);
  JreTopLevel index;
  if (!r.map(doc->root(), "JreTopLevel")) return Failure(*r.error());
  for (const auto& [platform, components] : doc->root().items()) {
    if (!r.map(components, "a map of components")) return Failure(*r.error());
    // The entry is made before its components are read, so a platform with none stays in the
    // index. Empty component lists are kept the same way, which lets select_jre_component tell an
    // empty list from an unknown name.
    auto& out = index[platform];
    for (const auto& [component, refs] : components.items()) {
      if (!refs.is_array()) {
        r.fail("invalid type: expected a sequence of ComponentRef", refs, false);
        return Failure(*r.error());
      }
      auto& list = out[component];
      for (const auto& ref : refs) {
        // The record is read in place; a failure returns without the index, so a half-filled
        // record never reaches the caller.
        list.emplace_back();
        if (!read_component_ref(r, ref, list.back())) return Failure(*r.error());
      }
    }
  }
  return index;
}

tl::expected<ComponentManifest, std::string> parse_component_manifest(std::string_view text) {
  auto doc = util::parse_record_text(text, util::RepeatedKeys::KeepLast);
  if (!doc) return Failure(std::move(doc.error()));
  Reader r(*doc);
  const Json* root = r.object(doc->root(), "ComponentManifest");
  const Json* files = root ? r.member(*root, "files", "ComponentManifest") : nullptr;
  if (!files || !r.map(*files, "a map of FileEntry")) return Failure(*r.error());
  ComponentManifest manifest;
  for (const auto& [path, entry] : files->items()) {
    manifest.files.emplace_back(path, FileEntry{});
    if (!read_file_entry(r, entry, manifest.files.back().second)) return Failure(*r.error());
  }
  return manifest;
}

std::string default_toplevel_url() {
  return "https://piston-meta.mojang.com/v1/products/java-runtime/"
         "2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
}

// The lock is not held during the download, so a slow request does not block other callers. Two
// callers that both find the slot stale will both fetch, and the one that stores last sets the
// slot.
Result<JreTopLevel> fetch_jre_toplevel() {
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (c.slot) {
      // The cast drops the fraction, so the copy serves until its age reaches a full 300 s.
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(c.clock() - c.slot->second);
      if (age.count() <= 299) return c.slot->first;
    }
  }
  const char* override_url = std::getenv(kTopLevelUrlOverrideVar);
  const std::string url = override_url ? std::string(override_url) : default_toplevel_url();
  auto index = fetch_document<JreTopLevel>(url, &parse_jre_toplevel, nullptr);
  if (!index) return index;
  std::lock_guard lock(c.mutex);
  // The time is read after the download, so the age counts from arrival and not from the start of
  // the request.
  c.slot.emplace(*index, c.clock());
  return index;
}

Result<ComponentRef> select_jre_component(const JreTopLevel& index, std::string_view platform_key,
                                          std::string_view component) {
  auto platform = index.find(std::string(platform_key));
  if (platform == index.end()) {
    // The key is not split back into its parts: it goes whole into os, and arch carries a fixed
    // marker text.
    return error::fail(error::variants::UnsupportedPlatform{.os = std::string(platform_key),
                                                            .arch = "platform-key"});
  }
  const std::string id = "jre/" + std::string(component) + "@" + std::string(platform_key);
  auto refs = platform->second.find(std::string(component));
  if (refs == platform->second.end()) return error::fail(error::variants::UnknownVersion{.id = id});
  // The suffix sets this case apart from an unlisted component: "jre/x@linux (empty)" against
  // "jre/x@linux".
  if (refs->second.empty())
    return error::fail(error::variants::UnknownVersion{.id = id + " (empty)"});
  return refs->second.front();
}

// Manifests do not use the cache slot, so each call goes through network::fetch_text again.
Result<ComponentManifest> fetch_jre_manifest(const ManifestRef& ref) {
  return fetch_document<ComponentManifest>(ref.url, &parse_component_manifest, &ref.sha1);
}

CatalogueClock set_catalogue_clock(CatalogueClock clock) {
  std::lock_guard lock(cache().mutex);
  // After the swap the parameter holds the former clock, which is returned so that the caller can
  // put it back.
  std::swap(cache().clock, clock);
  return clock;
}

void clear_toplevel_cache() {
  std::lock_guard lock(cache().mutex);
  cache().slot.reset();
}

}  // namespace quarnel::jre

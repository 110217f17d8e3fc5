/*
 * Turns a version's library records into concrete files for one host and places them in the shared
 * libraries folder. Rules filter the records, each remaining one yields paths and URLs from its
 * download record or its Maven name, and repeated paths are dropped. library_download_needed then
 * decides whether the copy on disk stands. Both the single-file and the batch installer go through
 * that decision, so they treat a file alike. The batch runs in parallel and shares one row list,
 * guarded by a mutex.
 */
#include "versions/libraries.hpp"

#include <algorithm>
#include <mutex>

#include "network/digest.hpp"
#include "network/download.hpp"
#include "versions/bounded.hpp"
#include "versions/endpoints.hpp"
#include "versions/fetch.hpp"
#include "versions/paths.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

// Empty parts are kept: "a:b:1::x" gives five parts with the fourth empty, and an empty name gives
// one empty part. The views point into the name, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t c = name.find(':', start);
    parts.push_back(name.substr(start, c == std::string_view::npos ? c : c - start));
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  return parts;
}

// The aliases count only when the host is given as "macos"; a host of "osx" matches the rule "osx"
// but not "mac".
bool os_name_matches(std::string_view rule, std::string_view host) {
  if (host == "macos") return rule == "osx" || rule == "mac" || rule == "macos";
  return rule == host;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Settled when the program is built, not when it runs; targets not listed fall back to "linux" and
// "x86".
HostPlatform host_platform() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "macos";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  std::string arch = "x64";
#elif defined(__aarch64__)
  std::string arch = "arm64";
#else
  std::string arch = "x86";
#endif
  return {std::move(os), std::move(arch)};
}

// A recorded digest is returned as it stands, without a format check or a request. The network is
// used only when the record has none.
Result<std::string> library_sha1(const std::string& sha1, const std::string& url) {
  if (!sha1.empty()) return sha1;
  auto body = fetch_body(url + ".sha1", "libraries");
  if (!body) return error::fail(std::move(body.error()));
  // The file holds the digest, sometimes followed by the file name.
  std::string text = trim(*body);
  // With no blank in the text, find_first_of gives npos and the whole text is kept.
  text = text.substr(0, text.find_first_of(" \t"));
  // Catches an answer that is not a digest, such as an HTML page. The expected field stays empty
  // because no digest is known.
  if (!is_sha1_hex(text)) {
    return error::fail(error::variants::HashMismatch{.path = url, .expected = "", .got = text});
  }
  return text;
}

// The last applying rule wins. For allow followed by disallow osx, Windows ends allowed, since the
// second rule does not apply, and macOS ends refused. A missing list allows, while an empty one
// refuses because the result starts as false.
bool library_rules_allow(const Library& library, std::string_view os, std::string_view arch) {
  if (!library.rules) return true;
  bool allowed = false;
  for (const auto& rule : *library.rules) {
    // A rule that mentions features is passed over even when its features object is empty.
    if (rule.features) continue;
    bool applies = true;
    if (rule.os) {
      applies = (!rule.os->name || os_name_matches(*rule.os->name, os)) &&
                (!rule.os->arch || *rule.os->arch == arch);
    }
    if (applies) allowed = rule.action == RuleAction::Allow;
  }
  return allowed;
}

// Exactly four parts are required, with any version in the third; a fifth part makes it something
// else.
bool is_forge_client_library(const Library& library) {
  const auto parts = split_colons(library.name);
  return parts.size() == 4 && parts[0] == "net.minecraftforge" && parts[1] == "forge" &&
         parts[3] == "client";
}

// For "a.b:c:1.0@txt:cls@zip" the group becomes a/b, the version 1.0, the extension txt and the
// classifier cls, giving a/b/c/1.0/c-1.0-cls.txt. The extension is read from the version part
// alone; whatever follows "@" in the classifier is dropped.
std::optional<std::pair<std::string, std::string>> library_artifact_path(
    std::string_view name, std::string_view base_url) {
  const auto parts = split_colons(name);
  if (parts.size() < 3) return std::nullopt;
  std::string group(parts[0]);
  std::replace(group.begin(), group.end(), '.', '/');
  const std::string_view artifact = parts[1];
  const std::size_t at = parts[2].find('@');
  // Without "@" the position is npos, so this takes the whole part.
  const std::string_view version = parts[2].substr(0, at);
  std::string_view extension = at == std::string_view::npos ? "" : parts[2].substr(at + 1);
  if (extension.empty()) extension = "jar";
  std::string_view classifier;
  // An empty fourth part adds no classifier, and parts beyond it are ignored.
  if (parts.size() >= 4) classifier = parts[3].substr(0, parts[3].find('@'));
  std::string file = fmt::format("{}-{}", artifact, version);
  if (!classifier.empty()) file += fmt::format("-{}", classifier);
  file += fmt::format(".{}", extension);
  std::string path = fmt::format("{}/{}/{}/{}", group, artifact, version, file);
  std::string_view base = base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url = fmt::format("{}/{}", base, path);
  return std::make_pair(std::move(path), std::move(url));
}

std::vector<LibraryDownload> library_downloads(const Library& library, std::string_view os,
                                               std::string_view arch) {
  std::vector<LibraryDownload> out;
  if (!library_rules_allow(library, os, arch)) return out;
  const auto& d = library.downloads;
  // A record with an artifact or classifiers is final: if it has nothing for this host, the result
  // is empty and the Maven name is not tried. An empty downloads object does fall through to the
  // name.
  if (d && (d->artifact || d->classifiers)) {
    if (d->artifact)
      out.push_back({d->artifact->path, d->artifact->url, d->artifact->sha1, d->artifact->size});
    if (library.natives && d->classifiers) {
      if (auto it = library.natives->find(std::string(os)); it != library.natives->end()) {
        std::string classifier = it->second;
        // The 7 is the length of "${arch}", so "natives-windows-${arch}" on x64 becomes
        // "natives-windows-x64". The search resumes after the inserted text and so cannot match
        // inside it.
        for (std::size_t at = classifier.find("${arch}"); at != std::string::npos;
             at = classifier.find("${arch}", at + arch.size()))
          classifier.replace(at, 7, arch);
        if (auto c = d->classifiers->find(classifier); c != d->classifiers->end())
          out.push_back({c->second.path, c->second.url, c->second.sha1, c->second.size});
      }
    }
    return out;
  }
  // An empty URL counts as none here. The files built from a name carry an empty digest and size
  // 0, meaning unknown.
  const std::string base = library.url && !library.url->empty() ? *library.url : kLibraryRepository;
  if (auto p = library_artifact_path(library.name, base))
    out.push_back({p->first, p->second, "", 0});
  return out;
}

std::vector<LibraryDownload> collect_library_downloads(std::span<const Library> libraries,
                                                       std::string_view os, std::string_view arch) {
  std::vector<LibraryDownload> out;
  for (const auto& library : libraries) {
    // Without this skip, library_downloads would take the empty URL for the default repository and
    // list a download for this jar. A record with no url field at all is not skipped.
    if (!library.downloads && library.url && library.url->empty() &&
        is_forge_client_library(library))
      continue;
    for (auto& file : library_downloads(library, os, arch)) {
      // The first record with a path wins, including its URL and digest, so the order of the
      // libraries matters.
      const bool seen = std::any_of(out.begin(), out.end(),
                                    [&](const LibraryDownload& d) { return d.path == file.path; });
      if (!seen) out.push_back(std::move(file));
    }
  }
  return out;
}

// The path is checked first, so an entry pointing outside the folder ends here before any disk or
// network access. The call may itself make a request, for the published digest.
Result<std::optional<network::FileDownload>> library_download_needed(core::App& app,
                                                                     const LibraryDownload& entry) {
  auto dest = path_inside(app.data_root().libraries_dir(), entry.path, "<libraries_dir>");
  if (!dest) return error::fail(std::move(dest.error()));
  std::error_code ec;
  // With no URL there is nothing to fetch, so presence alone decides and a recorded digest is not
  // compared.
  if (entry.url.empty()) {
    if (!fs::exists(*dest, ec) || ec) {
      return error::fail(error::variants::Io{
          .path = dest->string(),
          .details =
              "locally-produced library missing \u2014 Forge install may not have completed"});
    }
    return std::optional<network::FileDownload>();
  }
  if (!entry.sha1.empty()) {
    // A file that is missing or cannot be read gives no digest and falls through to the download.
    // The comparison is exact text, so a digest in upper case does not match.
    auto digest = network::file_sha1(*dest);
    if (digest && *digest == entry.sha1) return std::optional<network::FileDownload>();
  } else if (fs::exists(*dest, ec)) {
    return std::optional<network::FileDownload>();
  }
  auto expected = library_sha1(entry.sha1, entry.url);
  if (!expected) return error::fail(std::move(expected.error()));
  return std::optional<network::FileDownload>(network::FileDownload{
      entry.url, std::move(*dest), {network::DigestKind::Sha1, std::move(*expected)}});
}

// The result has two layers: no value at all is an error, while a value holding none means the
// file on disk stands.
Result<InstalledLibrary> ensure_library_file(core::App& app, const LibraryDownload& entry) {
  auto needed = library_download_needed(app, entry);
  if (!needed) return error::fail(std::move(needed.error()));
  if (!*needed) return InstalledLibrary{entry, false};
  const auto& file = **needed;
  if (auto r = network::download_with_progress(app.events(), file.url, file.destination,
                                               file.expected.hex, "libraries");
      !r)
    return error::fail(std::move(r.error()));
  return InstalledLibrary{entry, true};
}

Result<std::vector<InstalledLibrary>> install_libraries(core::App& app,
                                                        std::span<const Library> libraries,
                                                        std::string_view os,
                                                        std::string_view arch) {
  const auto files = collect_library_downloads(libraries, os, arch);
  std::vector<InstalledLibrary> rows;
  std::mutex mutex;
  // Called from parallel work, hence the lock. The files list is not changed after this point, so
  // reading it by index is fine.
  const auto add = [&](std::size_t i, bool downloaded) {
    std::lock_guard lock(mutex);
    rows.push_back(InstalledLibrary{files[i], downloaded});
  };
  const network::ProgressSink progress = network::progress_events(app.events());
  // The first callback plans file i and records it at once if nothing is to be fetched; the second
  // records a fetched one. A file therefore gets one row, not two.
  auto done = network::download_files(
      files.size(), kMaxParallelFiles, "libraries",
      [&](std::size_t i) -> Result<std::optional<network::FileDownload>> {
        auto needed = library_download_needed(app, files[i]);
        if (needed && !*needed) add(i, false);
        return needed;
      },
      [&](std::size_t i) -> Result<void> {
        add(i, true);
        return {};
      },
      progress);
  // The collected rows are dropped on failure, but files already placed stay on disk and can be
  // reused by a later run.
  if (!done) return error::fail(std::move(done.error()));
  // Rows arrive in the order the work finished. Paths are unique by now, so sorting gives the same
  // order each time.
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.file.path < b.file.path; });
  return rows;
}

}  // namespace quarnel::versions

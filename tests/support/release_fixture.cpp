/*
 * Builds small .tar.gz releases in memory and publishes them on a fixture server. The archive_
 * helpers describe entries, tar_gz() writes them with libarchive, and release_archive() combines
 * both into a launcher release. serve_release() derives the feed's size, the checksum line and the
 * signed bundle from the same archive bytes, so they agree with one another.
 */
#include "support/release_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "util/hex.hpp"

namespace quarnel::testing {

ArchiveEntry archive_file(std::string name, std::string body, mode_t perm) {
  return ArchiveEntry{std::move(name), std::move(body), AE_IFREG, "", perm};
}
ArchiveEntry archive_folder(std::string name) {
  return ArchiveEntry{std::move(name), "", AE_IFDIR, "", 0755};
}
ArchiveEntry archive_link(std::string name, std::string target) {
  return ArchiveEntry{std::move(name), "", AE_IFLNK, std::move(target), 0777};
}
// `type` is any other libarchive file type, such as AE_IFIFO; the entry carries no data.
ArchiveEntry archive_special(std::string name, mode_t type) {
  return ArchiveEntry{std::move(name), "", type, "", 0644};
}

std::string tar_gz(const std::vector<ArchiveEntry>& entries) {
  // The memory writer does not grow this buffer, so the compressed archive has to fit into 1 MiB.
  std::vector<char> out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  // Entries are written in the order given, with their names unchecked, so duplicates and odd
  // paths reach the archive too.
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    // Must be set before the header is written, because tar stores the size ahead of the data.
    if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.body.size()));
    archive_write_header(a, entry);
    if (e.type == AE_IFREG) archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and the gzip trailer; `used` is the full length only
  // after it.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(out.data(), used);
}

// `claims` lands unescaped inside a double-quoted shell string, so it must not hold quotes,
// backquotes, '$' or backslashes.
std::string stand_in_program(const std::string& claims) {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo \"quarnel " + claims +
         "\"; exit 0; fi\necho \"$@\" > \"$(dirname \"$0\")/../started\"\n";
}

std::string release_archive(const std::string& version, const std::string& claims) {
  // The top folder says x86_64 whatever ServedRelease::arch is; that field changes only the asset
  // names.
  const std::string top = "quarnel-" + version + "-linux-x86_64/";
  return tar_gz({archive_folder(top), archive_folder(top + "bin/"),
                 archive_file(top + "bin/quarnel", stand_in_program(claims), 0755),
                 archive_file(top + "share/readme", "hello"), archive_link(top + "lib", "share")});
}

namespace {

std::string sha256_hex(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_sha256(), nullptr);
  return util::to_hex({out, n});
}

}  // namespace

void serve_release(HttpFixture& fixture, const SigstoreForge& forge, const ServedRelease& r) {
  const std::string name = "quarnel-" + r.version + "-linux-" + r.arch + ".tar.gz";
  // The archive is listed with its real size, the two other assets with 1, whatever they hold.
  fixture.serve_json(
      "/rorodozu/latest.json",
      {{"tag_name", r.tag},
       {"html_url", "https://r/page"},
       {"assets",
        {{{"name", name}, {"browser_download_url", fixture.url("/a")}, {"size", r.archive.size()}},
         {{"name", "SHA256SUMS"}, {"browser_download_url", fixture.url("/sums")}, {"size", 1}},
         {{"name", name + ".cosign.bundle"},
          {"browser_download_url", fixture.url("/b")},
          {"size", 1}}}}});
  fixture.serve_bytes("/a", r.archive);
  // Digest, two spaces, name: the line format of sha256sum. The name must equal the asset's name
  // in the feed for a client to find its line.
  fixture.serve_text("/sums", sha256_hex(r.archive) + "  " + name + "\n");
  BundleOptions o;
  // Only the identity is set, so the bundle otherwise follows the defaults of BundleOptions.
  o.identity = r.identity;
  fixture.serve_text("/b", forge.bundle(r.archive, o), "application/json");
}

}  // namespace quarnel::testing

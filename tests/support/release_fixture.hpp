#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/http_fixture.hpp"
#include "support/sigstore_forge.hpp"

// Releases of the launcher for the self-update tests: .tar.gz archives made in memory as CPack
// makes them, holding a stand-in bin/quarnel, and a release host on a fixture server serving
// the feed, the archive, SHA256SUMS and a Sigstore bundle.
namespace quarnel::testing {

struct ArchiveEntry {
  std::string name;
  std::string body;
  mode_t type = 0100000;  // a regular file (AE_IFREG)
  std::string link;       // a symbolic link's target
  mode_t perm = 0644;
};
ArchiveEntry archive_file(std::string name, std::string body, mode_t perm = 0644);
ArchiveEntry archive_folder(std::string name);
ArchiveEntry archive_link(std::string name, std::string target);
ArchiveEntry archive_special(std::string name, mode_t type);

std::string tar_gz(const std::vector<ArchiveEntry>& entries);

// The stand-in program: `--version` prints "quarnel <claims>", anything else writes its
// arguments to ../started beside its bin folder.
std::string stand_in_program(const std::string& claims);

// quarnel-<version>-linux-x86_64/ with the stand-in (claiming `claims`), share/readme ("hello")
// and a link lib -> share.
std::string release_archive(const std::string& version, const std::string& claims);

struct ServedRelease {
  std::string tag;      // the feed's tag_name, such as "v0.29.0"
  std::string version;  // in the asset names
  std::string archive;
  std::string identity;  // the certificate identity the bundle names
  std::string arch = "x86_64";
};

// Serves the release on `fixture`: /rorodozu/latest.json, /a (the archive), /sums, /b (the
// bundle, signed by `forge` for `identity`).
void serve_release(HttpFixture& fixture, const SigstoreForge& forge, const ServedRelease& release);

}  // namespace quarnel::testing

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/mod_source.hpp"

// .quarnel-installed.json, kept beside a server's mods, plugins or a world's datapacks: per file,
// its SHA-1 and what a catalogue said of it. Every read-change-write of one sidecar holds its lock.
namespace quarnel::servers::sidecar {

inline constexpr std::string_view kSidecarName = ".quarnel-installed.json";

struct ServerInstalledRecord {
  std::string filename;  // a jar's name without ".disabled"
  std::string sha1;
  std::optional<mods::ModSource> source;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> name;
  std::optional<std::string> version_number;
  bool enrich_attempted = false;
  bool operator==(const ServerInstalledRecord&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::content", "ServerInstalledRecord",
                                         " What the program knows of one file of a server content folder."};
  static constexpr auto kFields =
      std::tuple(ipc::field("filename", &ServerInstalledRecord::filename),
                 ipc::field("sha1", &ServerInstalledRecord::sha1),
                 ipc::field("source", &ServerInstalledRecord::source).defaulted(),
                 ipc::field("project_id", &ServerInstalledRecord::project_id).defaulted(),
                 ipc::field("version_id", &ServerInstalledRecord::version_id).defaulted(),
                 ipc::field("name", &ServerInstalledRecord::name).defaulted(),
                 ipc::field("version_number", &ServerInstalledRecord::version_number).defaulted(),
                 ipc::field("enrich_attempted", &ServerInstalledRecord::enrich_attempted).defaulted());
};

struct Sidecar {
  std::uint32_t version = 1;
  std::vector<ServerInstalledRecord> records;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::content", "Sidecar"};
  static constexpr auto kFields = std::tuple(ipc::field("version", &Sidecar::version).defaulted(),
                                             ipc::field("records", &Sidecar::records).defaulted());
};

// The lock of one folder's sidecar, held until destroyed; the same folder by another spelling
// ("a//b/", "a/./b") is the same lock. Not re-entrant.
class Guard {
 public:
  explicit Guard(const std::filesystem::path& folder);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string key_;
};

// The rows in file order; none when the file is missing or is no sidecar. Io when it cannot be read.
Result<std::vector<ServerInstalledRecord>> load(const Guard& guard);
// The whole file, through the record writer.
Result<void> save(const Guard& guard, const std::vector<ServerInstalledRecord>& rows);

// Under the lock: the rows whose SHA-1 (any case) one of the new rows has are replaced, the new
// rows appended. replace_row also drops the row of `old_sha1`.
Result<void> append_rows(const std::filesystem::path& folder, const std::vector<ServerInstalledRecord>& rows);
Result<void> upsert_row(const std::filesystem::path& folder, const ServerInstalledRecord& row);
Result<void> replace_row(const std::filesystem::path& folder, std::string_view old_sha1,
                         const ServerInstalledRecord& row);

struct ReconciledJar {
  ServerInstalledRecord record;  // its filename is this jar's own base name
  bool enabled = true;
};

// The ".jar" and ".jar.disabled" files of a mods or plugins folder, hashed (unchanged files from
// the process's memo), with the sidecar brought in line under its lock: rows follow renamed
// files, rows of vanished files go, new files are adopted. Byte-identical jars share one row and
// each answers under its own name.
Result<std::vector<ReconciledJar>> reconcile_on_list(const std::filesystem::path& folder);
// The first listed jar whose SHA-1 is `sha1` (either letter case), or null.
const ReconciledJar* find_by_sha1(const std::vector<ReconciledJar>& jars, std::string_view sha1);

}  // namespace quarnel::servers::sidecar

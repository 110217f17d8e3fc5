#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "servers/records/server_file.hpp"

// How a server's latest log stands for the "needs a fix" badge, and the marking of a log whose
// fault a repair has dealt with.
namespace quarnel::servers {

// What the server log diagnosis found in a text.
struct ServerLogRule {
  std::string pattern_id;
  bool has_own_repair = false;      // the diagnosis carries its own repair
  bool names_missing_mods = false;  // the text names at least one missing mod
};
using ServerLogDiagnoser = std::function<std::optional<ServerLogRule>(std::string_view text)>;

// The server log diagnosis's answer for a text, in the terms the badge needs.
std::optional<ServerLogRule> diagnose_server_text(std::string_view text);

// The badge for `text`, given what the diagnosis found in it, the record's handled signature and
// the last exit code.
records::DiagnosisStatus log_diagnosis_status(const std::optional<ServerLogRule>& rule,
                                              std::string_view text,
                                              const std::optional<std::string>& handled_sig,
                                              std::optional<std::int32_t> last_exit);

// The text a server's diagnosis reads: the newest crash report not older than the console log
// when the diagnosis finds a rule in it, else the console log's tail. Empty when neither reads.
std::string server_diagnosis_text(const data_root::ServerPaths& paths,
                                  const ServerLogDiagnoser& diagnose);

// The badge of a stopped server.
records::DiagnosisStatus server_diagnosis_status(const data_root::ServerPaths& paths,
                                                 const std::optional<std::string>& handled_sig,
                                                 std::optional<std::int32_t> last_exit,
                                                 const ServerLogDiagnoser& diagnose =
                                                     diagnose_server_text);

// After a repair: stores the SHA-1 of the diagnosed log in `handled_log_sig`, so its badge
// stops asking for a fix. Never fails; a log the diagnosis finds nothing in is left unmarked.
void mark_log_handled(const data_root::ServerPaths& paths,
                      const ServerLogDiagnoser& diagnose = diagnose_server_text);

// At most `cap` bytes of a log as text: the start of a gzip file's decompressed bytes, else the
// file's last `cap` bytes. A missing file is empty text.
Result<std::string> read_log_bounded(const std::filesystem::path& file, std::size_t cap);

}  // namespace quarnel::servers

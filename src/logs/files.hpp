#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// An instance's log files: the four folders they live in, their listing, the one bounded reader
// every log text goes through, and the check that a path the front end hands in is a log.
namespace quarnel::logs {

// Which log root a file was found in; the root's position in `instance_log_roots`.
enum class LogSource { Game, Crash, GameConsole, Rorodozu };
inline constexpr util::EnumName<LogSource> log_source_names[] = {
    {LogSource::Game, "game", "Game"},
    {LogSource::Crash, "crash", "Crash"},
    {LogSource::GameConsole, "game_console", "GameConsole"},
    {LogSource::Rorodozu, "rorodozu", "Rorodozu"},
};
constexpr std::span<const util::EnumName<LogSource>> enum_names(LogSource) {
  return log_source_names;
}
constexpr ipc::TypeMeta type_meta(LogSource) {
  return {"quarnel_lib::logs::files", "LogSource",
          " Which folder a log file was found in: the game's logs, its crash reports, the\n"
          " launcher's capture of the game's console, or the launcher's own log folder."};
}
QUARNEL_TOKEN_ENUM_JSON(LogSource)

struct LogFileMeta {
  std::string path;
  std::string name;
  LogSource source = LogSource::Game;
  double size_bytes = 0;
  double modified_unix_ms = 0;

  friend bool operator==(const LogFileMeta&, const LogFileMeta&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::files", "LogFileMeta",
                                         " One row of an instance's log listing."};
  static constexpr auto kFields = std::tuple(
      ipc::field("path", &LogFileMeta::path).doc(" The full path of the file."),
      ipc::field("name", &LogFileMeta::name), ipc::field("source", &LogFileMeta::source),
      ipc::field("size_bytes", &LogFileMeta::size_bytes).doc(" Size in bytes."),
      ipc::field("modified_unix_ms", &LogFileMeta::modified_unix_ms)
          .doc(" Last modification, milliseconds since 1970; 0 before it."));
};

struct CrashReport {
  std::string path;
  std::string preview;  // the first 500 characters

  friend bool operator==(const CrashReport&, const CrashReport&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::files", "CrashReport",
                                         " The newest crash report of an instance."};
  static constexpr auto kFields = std::tuple(
      ipc::field("path", &CrashReport::path),
      ipc::field("preview", &CrashReport::preview).doc(" The report's first 500 characters."));
};

inline constexpr std::uint64_t kDefaultReadBound = 5'242'880;
inline constexpr std::uint64_t kMinReadBound = 65'536;
inline constexpr std::uint64_t kMaxReadBound = 104'857'600;
inline constexpr std::uint64_t kDiagnoseReadBound = 1'048'576;

using LogRoots = std::vector<std::filesystem::path>;

// The instance's four roots in `LogSource` order; computed, never created. An id that is not
// one plain folder name is `InstanceNotFound`.
Result<LogRoots> instance_log_roots(const data_root::DataRoot& root, std::string_view instance_id);
// The roots of every instance, in listing order; empty without instances.
Result<LogRoots> all_instance_log_roots(const data_root::DataRoot& root);

// The instance's log files, newest first (equal times keep root, then folder order).
Result<std::vector<LogFileMeta>> list_logs_in_roots(const data_root::DataRoot& root,
                                                    std::string_view instance_id);
Result<std::optional<CrashReport>> find_latest_crash(const data_root::DataRoot& root,
                                                     std::string_view instance_id);

// Succeeds when the path, links resolved, lies under one of the roots (by components).
Result<void> ensure_in_log_roots(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

// 0 is the default bound; anything else is clamped to [64 KiB, 100 MiB].
std::uint64_t clamp_read_bound(std::uint64_t max_bytes);
// A JSON number as a byte count: negative and NaN are 0, fractions cut, huge values saturate.
std::uint64_t saturate_to_u64(double value);

// The head of a ".gz" file (decompressed), the tail of any other, at most the clamped bound,
// decoded as UTF-8 with invalid sequences replaced. The bound holds for the decoded text, where
// a stray byte takes the three bytes of its replacement; only the few of a character that the
// bound broke off may run past it. Only regular files are read.
Result<std::string> read_log_bounded(const std::filesystem::path& path, std::uint64_t max_bytes);

// How many bytes an answer's JSON string may take per byte of the bound: twice, so a text
// whose only escapes are two-byte ones (line breaks, tabs, quotes) always fits whole.
inline constexpr std::uint64_t kAnswerPerBoundByte = 2;

// The same text for an answer: cut further (the head of a ".gz" file, the tail of any other),
// so that written as a JSON string it takes at most kAnswerPerBoundByte times the bound. Only a
// text full of other control characters (six bytes each as "\u0000") is cut; a ".gz" file full
// of them is inflated no further than the cut.
Result<std::string> read_log_answer(const std::filesystem::path& path, std::uint64_t max_bytes);

// Deletes one file that passes the root check and is reached from the instances folder (or the
// launcher's own folder) of `root` without passing a link; the size it had (0 when unknown).
Result<std::uint64_t> delete_one_log(const data_root::DataRoot& root, const std::filesystem::path& path,
                                     std::span<const std::filesystem::path> roots);

}  // namespace quarnel::logs

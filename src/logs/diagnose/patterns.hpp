#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// The fixed, ordered catalogue of known problems in game and server logs: the crash catalogue
// first, then the patterns only the line annotator uses. The order is the match priority.
namespace quarnel::logs {

// Which surface a pattern is offered to.
enum class Side { Client, Server, Both };

// Judged from the path alone: `.minecraft/logs/<file>` is the game's log,
// `crash-reports/<file>` a crash report, anything else (consoles, the launcher log) other.
enum class LogKind { GameLog, CrashLog, OtherLog };

struct PatternMatcher {
  enum class Kind { Substring, Regex } kind = Kind::Substring;
  std::string_view text;  // a case-sensitive plain text, or an RE2 expression
};

struct LogPattern {
  PatternMatcher matcher;
  std::string_view id;
  std::string_view title;
  std::string_view explanation;
  std::string_view recommendation;
  Side side = Side::Client;
  std::optional<LogKind> only_in;  // the crash diagnoser tries the pattern on this kind alone
};

// Every pattern, crash catalogue first.
std::span<const LogPattern> all_log_patterns();
// The crash-log catalogue: the first entries of all_log_patterns().
std::span<const LogPattern> crash_patterns();
// The annotator's own patterns, after the crash catalogue.
std::span<const LogPattern> inline_patterns();

// Whether the pattern matches anywhere in `text`. Expressions are compiled once per process,
// on first use, and shared by every thread.
bool pattern_matches(const LogPattern& pattern, std::string_view text);
// Where the pattern first matches (the leftmost match's start), if anywhere.
std::optional<std::size_t> pattern_find(const LogPattern& pattern, std::string_view text);

}  // namespace quarnel::logs

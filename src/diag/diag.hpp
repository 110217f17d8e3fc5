#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The launcher's own log, quarnel.log in the launcher home's logs folder. Every part of the
// program writes its lines here; writing never fails the caller.
namespace quarnel::diag {

// A log at least this big is moved aside to quarnel.prev.log when the log is opened.
inline constexpr std::uintmax_t kRotateBytes = 2'097'152;

// Local time as "2025-03-07 21:04:05.123".
std::string timestamp();

// Echoes `message` to standard error and, once the log is open, appends
// "{timestamp} {message}" to it. Any thread, any time.
void write(std::string_view message);

// Rotates, opens quarnel.log in `logs_dir` (made when missing) and writes the session-start line.
// Only the first successful call takes effect; a failure goes to standard error only.
void init(const std::filesystem::path& logs_dir, std::string_view version);

// The opening steps of init() alone: rotation, open for appending, session-start line. Returns
// the file descriptor, or -1 with `error` set.
int open_log(const std::filesystem::path& logs_dir, std::string_view version, std::string& error);

// Closes the file for good: later lines reach standard error only (a data move calls this).
void close();

// Sees every message given to write(), before the file does; for tests. Returns the previous.
using Observer = std::function<void(std::string_view message)>;
Observer set_observer(Observer observer);

}  // namespace quarnel::diag

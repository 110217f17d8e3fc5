#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// Error reports the front end sends to the launcher log, with a per-process budget.
namespace quarnel::app {

enum class UiErrorLevel { Error, Warn };

inline constexpr util::EnumName<UiErrorLevel> ui_error_level_names[] = {
    {UiErrorLevel::Error, "error", "Error"},
    {UiErrorLevel::Warn, "warn", "Warn"},
};
constexpr std::span<const util::EnumName<UiErrorLevel>> enum_names(UiErrorLevel) {
  return ui_error_level_names;
}
QUARNEL_TOKEN_ENUM_JSON(UiErrorLevel)
constexpr ipc::TypeMeta type_meta(UiErrorLevel) {
  return {
      "quarnel_lib::diag", "UiErrorLevel",
      " Severity of a UI report. A closed enum rather than a `String` so an unrecognised level\n"
      " is a compile-time non-issue instead of a runtime validation question — same shape as\n"
      " `ModsAuthKind` in `error.rs`."};
}

inline constexpr std::uint32_t kUiReportLimit = 500;
// Signature, tag and message are each cut at this many characters.
inline constexpr std::size_t kUiMessageChars = 2000;
inline constexpr std::size_t kUiStackBytes = 8192;

// One line: whitespace runs between kept characters become one space, other control characters
// vanish, the rest stays.
std::string flatten_line(std::string_view text);

// The lines of one report, in the order they are logged.
std::vector<std::string> ui_report_lines(UiErrorLevel level, std::string_view signature,
                                         std::string_view tag, std::string_view message,
                                         const std::optional<std::string>& stack);

// How many reports one process may log.
class UiReportBudget {
 public:
  enum class Verdict { Log, Announce, Drop };
  explicit UiReportBudget(std::uint32_t limit = kUiReportLimit) : limit_(limit) {}
  Verdict take();
  std::uint32_t limit() const { return limit_; }

 private:
  std::mutex mutex_;
  std::uint32_t limit_;
  std::uint32_t logged_ = 0;
  bool announced_ = false;
};

// Writes one report through the launcher log unless the budget is spent.
void log_ui_report(UiReportBudget& budget, UiErrorLevel level, std::string_view signature,
                   std::string_view tag, std::string_view message,
                   const std::optional<std::string>& stack);

// The process-wide budget.
UiReportBudget& ui_report_budget();

}  // namespace quarnel::app

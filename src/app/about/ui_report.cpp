/*
 * Turns an error report from the front end into log lines and stops writing once a process has
 * logged its share. log_ui_report first asks the budget for a verdict, and formats the report only
 * if it may be logged. Signature, tag and message are flattened to one line and then cut by
 * character count, while the stack is cut by bytes at a line boundary and cleaned line by line.
 * Text is walked by UTF-8 sequence throughout, so a cut does not split a valid character.
 */
#include "app/about/ui_report.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"

namespace quarnel::app {
namespace {

constexpr std::string_view kTruncated = "\u2026[truncated]";

// Length of the UTF-8 sequence at `i` (1 for a stray byte) and its scalar value.
std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence that runs past the end is treated as a single stray byte, so the loop below stays
  // inside the string.
  if (i + n > s.size()) n = 1;
  // The mask strips the length bits of the lead byte. For C2 85, n is 2, the mask is 0x1F and the
  // result is (0x02 << 6) | 0x05 = 0x85, a control character.
  cp = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      n = 1;
      cp = b;
      break;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return n;
}

bool is_space(char32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A stack line keeps its indentation; control characters go, so it cannot forge log lines.
std::string clean_stack_line(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    char32_t cp;
    const std::size_t n = next_char(line, i, cp);
    // Tab is also a control character, so it must be tested first or the words around it would
    // join.
    if (cp == '\t') {
      out += ' ';
    } else if (!is_control(cp)) {
      out.append(line.substr(i, n));
    }
    i += n;
  }
  return out;
}

// The views point into `text`, which must outlive them. A final line feed adds no empty line, and
// a carriage return is dropped only directly before a line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string shorten_stack(std::string_view stack) {
  if (stack.size() <= kUiStackBytes) return std::string(stack);
  std::string kept;
  for (auto line : split_lines(stack)) {
    // The 1 stands for the line feed. The marker added later is not counted, and a first line that
    // is too long leaves the marker alone.
    if (kept.size() + line.size() + 1 > kUiStackBytes) break;
    kept.append(line);
    kept += '\n';
  }
  kept += kTruncated;
  return kept;
}

// Keeps the first kUiMessageChars characters of a one-line member, marking the cut.
std::string cut_line(std::string text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    // Reached only when another character follows the limit, so a text of exactly kUiMessageChars
    // characters stays unmarked.
    if (chars == kUiMessageChars) {
      text.resize(i);
      text += kTruncated;
      break;
    }
    char32_t cp;
    i += next_char(text, i, cp);
  }
  return text;
}

bool blank(std::string_view line) {
  for (char c : line)
    if (!is_space(static_cast<unsigned char>(c)) && c != '\v' && c != '\f') return false;
  return true;
}

}  // namespace

std::string flatten_line(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t n = next_char(text, i, cp);
    // Whitespace is only remembered here and written before the next kept character, which drops
    // it at both ends. The test must precede is_control, which also matches tab, line feed and
    // carriage return.
    if (is_space(cp)) {
      gap = true;
    } else if (!is_control(cp)) {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::vector<std::string> ui_report_lines(UiErrorLevel level, std::string_view signature,
                                         std::string_view tag, std::string_view message,
                                         const std::optional<std::string>& stack) {
  // Every member is cut, or the report budget would still let a page write without bound.
  std::vector<std::string> lines;
  lines.push_back(fmt::format("[ui/{}] {} {} \u2014 {}",
                              level == UiErrorLevel::Error ? "ERROR" : "WARN",
                              cut_line(flatten_line(signature)), cut_line(flatten_line(tag)),
                              cut_line(flatten_line(message))));
  if (stack) {
    // Kept in a named variable because split_lines returns views into it.
    const std::string kept = shorten_stack(*stack);
    for (auto line : split_lines(kept)) {
      std::string clean = clean_stack_line(line);
      if (!blank(clean)) lines.push_back(std::move(clean));
    }
  }
  lines.emplace_back("[ui/INFO] \u2014");
  return lines;
}

// Count and flag change under one lock, so concurrent callers cannot both get Announce. With a
// limit of 2 the verdicts run Log, Log, Announce, then Drop from there on.
UiReportBudget::Verdict UiReportBudget::take() {
  std::lock_guard lock(mutex_);
  if (logged_ < limit_) {
    ++logged_;
    return Verdict::Log;
  }
  if (announced_) return Verdict::Drop;
  announced_ = true;
  return Verdict::Announce;
}

void log_ui_report(UiReportBudget& budget, UiErrorLevel level, std::string_view signature,
                   std::string_view tag, std::string_view message,
                   const std::optional<std::string>& stack) {
  // The budget is charged once per report, however many lines it has.
  switch (budget.take()) {
    case UiReportBudget::Verdict::Drop:
      return;
    case UiReportBudget::Verdict::Announce:
      diag::write(fmt::format(
          "[ui/ERROR] suppressed \u2014 {} UI reports this process, no further UI errors will be "
          "logged",
          budget.limit()));
      return;
    case UiReportBudget::Verdict::Log:
      break;
  }
  for (const auto& line : ui_report_lines(level, signature, tag, message, stack)) {
    diag::write(line);
  }
}

UiReportBudget& ui_report_budget() {
  // Built on the first call and shared by later callers, with the default limit of kUiReportLimit.
  static UiReportBudget budget;
  return budget;
}

}  // namespace quarnel::app

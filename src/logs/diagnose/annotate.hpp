#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "logs/annotate_side.hpp"

// Marks the log lines that show a known problem, with the English copy of each pattern that
// matched (the front end shows its own translation by id when it has one).
namespace quarnel::logs {

inline constexpr std::size_t kMaxAnnotations = 1000;
inline constexpr std::size_t kMaxAnnotatedText = 26'214'400;

struct LineAnnotation {
  std::uint32_t line = 0;  // 0-based, counting empty lines
  std::string pattern_id;
  friend bool operator==(const LineAnnotation&, const LineAnnotation&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::annotate", "LineAnnotation",
                                         " One log line that shows a known problem."};
  static constexpr auto kFields = std::tuple(ipc::field("line", &LineAnnotation::line),
                                             ipc::field("pattern_id", &LineAnnotation::pattern_id));
};

struct AnnotatedPatternCopy {
  std::string id;
  std::string title;
  std::string explanation;
  std::string recommendation;
  friend bool operator==(const AnnotatedPatternCopy&, const AnnotatedPatternCopy&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::annotate", "AnnotatedPatternCopy",
                                         " The English copy of a matched pattern, for missing translations."};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &AnnotatedPatternCopy::id), ipc::field("title", &AnnotatedPatternCopy::title),
      ipc::field("explanation", &AnnotatedPatternCopy::explanation),
      ipc::field("recommendation", &AnnotatedPatternCopy::recommendation));
};

struct AnnotateResult {
  std::vector<LineAnnotation> annotations;  // in line order, at most kMaxAnnotations
  std::vector<AnnotatedPatternCopy> patterns;  // one per matched pattern, by first match
  friend bool operator==(const AnnotateResult&, const AnnotateResult&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::logs::diagnose::annotate", "AnnotateResult",
                                         " The annotated lines of a log and the copy they use."};
  static constexpr auto kFields = std::tuple(ipc::field("annotations", &AnnotateResult::annotations),
                                             ipc::field("patterns", &AnnotateResult::patterns));
};

// Never fails; at most one pattern per line, the first in catalogue order.
AnnotateResult annotate_lines(std::string_view text, AnnotateSide side);

// At most 25 MiB of the text, cut back to a character boundary.
std::string cut_to_annotation_limit(std::string text);

}  // namespace quarnel::logs

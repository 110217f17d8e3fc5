#include "logs/diagnose/annotate.hpp"

#include <algorithm>

#include "logs/diagnose/patterns.hpp"

namespace quarnel::logs {

namespace {

bool offered(Side scope, AnnotateSide side) {
  return scope == Side::Both || (scope == Side::Client) == (side == AnnotateSide::Client);
}

}  // namespace

AnnotateResult annotate_lines(std::string_view text, AnnotateSide side) {
  std::vector<const LogPattern*> candidates;
  for (const auto& p : all_log_patterns())
    if (offered(p.side, side)) candidates.push_back(&p);
  AnnotateResult out;
  std::vector<const LogPattern*> matched;
  std::uint32_t index = 0;
  while (!text.empty() && out.annotations.size() < kMaxAnnotations) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) {
      for (const LogPattern* p : candidates) {
        if (!pattern_matches(*p, line)) continue;
        out.annotations.push_back({index, std::string(p->id)});
        if (std::find(matched.begin(), matched.end(), p) == matched.end()) matched.push_back(p);
        break;
      }
    }
    ++index;
  }
  for (const LogPattern* p : matched)
    out.patterns.push_back({std::string(p->id), std::string(p->title), std::string(p->explanation),
                            std::string(p->recommendation)});
  return out;
}

}  // namespace quarnel::logs

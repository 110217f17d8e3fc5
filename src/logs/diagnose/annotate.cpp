#include "logs/diagnose/annotate.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "logs/diagnose/patterns.hpp"

namespace quarnel::logs {

namespace {

bool offered(Side scope, AnnotateSide side) {
  return scope == Side::Both || (scope == Side::Client) == (side == AnnotateSide::Client);
}

// One side's candidates in priority order, and one set of all of them: a line that the set
// misses (nearly every line) costs one scan; a hit names every candidate that matches, so the
// first of them wins.
struct SideMatcher {
  std::vector<const LogPattern*> candidates;
  std::unique_ptr<re2::RE2::Set> set;

  explicit SideMatcher(AnnotateSide side) {
    for (const auto& p : all_log_patterns())
      if (offered(p.side, side)) candidates.push_back(&p);
    set = std::make_unique<re2::RE2::Set>(re2::RE2::Options(), re2::RE2::UNANCHORED);
    for (const LogPattern* p : candidates) {
      const std::string expression = p->matcher.kind == PatternMatcher::Kind::Substring
                                         ? re2::RE2::QuoteMeta(p->matcher.text)
                                         : std::string(p->matcher.text);
      if (set->Add(expression, nullptr) < 0) std::abort();  // fixed program data
    }
    if (!set->Compile()) std::abort();
  }

  // The winning candidate of a line, if any.
  const LogPattern* first_match(std::string_view line, std::vector<int>& hits) const {
    hits.clear();
    re2::RE2::Set::ErrorInfo info{};
    if (set->Match(re2::StringPiece(line.data(), line.size()), &hits, &info)) {
      return candidates[static_cast<std::size_t>(*std::min_element(hits.begin(), hits.end()))];
    }
    if (info.kind == re2::RE2::Set::kNoError) return nullptr;
    // The set's automaton ran out of memory on this line: try the candidates one by one.
    for (const LogPattern* p : candidates)
      if (pattern_matches(*p, line)) return p;
    return nullptr;
  }
};

const SideMatcher& matcher_for(AnnotateSide side) {
  static const SideMatcher client(AnnotateSide::Client);
  static const SideMatcher server(AnnotateSide::Server);
  return side == AnnotateSide::Client ? client : server;
}

}  // namespace

AnnotateResult annotate_lines(std::string_view text, AnnotateSide side) {
  const SideMatcher& matcher = matcher_for(side);
  AnnotateResult out;
  std::vector<const LogPattern*> matched;
  std::vector<int> hits;
  std::uint32_t index = 0;
  while (!text.empty() && out.annotations.size() < kMaxAnnotations) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) {
      if (const LogPattern* p = matcher.first_match(line, hits)) {
        out.annotations.push_back({index, std::string(p->id)});
        if (std::find(matched.begin(), matched.end(), p) == matched.end()) matched.push_back(p);
      }
    }
    ++index;
  }
  for (const LogPattern* p : matched)
    out.patterns.push_back({std::string(p->id), std::string(p->title), std::string(p->explanation),
                            std::string(p->recommendation)});
  return out;
}

std::string cut_to_annotation_limit(std::string text) {
  if (text.size() <= kMaxAnnotatedText) return text;
  std::size_t at = kMaxAnnotatedText;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
  return text;
}

}  // namespace quarnel::logs

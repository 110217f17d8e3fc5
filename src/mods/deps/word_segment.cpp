/*
 * Turns a run-together id into spaced lowercase words. The id is lowercased and cut into runs of
 * the letters a to z, and each run is split by dynamic programming over a built-in dictionary that
 * is loaded on first use. A run the dictionary cannot cover stays whole. Digits and punctuation
 * only separate runs and never reach the output.
 */
#include "mods/deps/word_segment.hpp"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace quarnel::mods {

namespace {

constexpr std::string_view kDictionary =
#include "mods/word_segment_words.inc"
    ;

// Bounds the quadratic search: 64 letters mean at most 2080 candidate words.
constexpr std::size_t kMaxRun = 64;

// The views point into kDictionary, whose text lives as long as the program, so the words are not
// copied.
const std::unordered_set<std::string_view>& words() {
  static const std::unordered_set<std::string_view> set = [] {
    std::unordered_set<std::string_view> out;
    std::size_t start = 0;
    while (start < kDictionary.size()) {
      auto end = kDictionary.find('\n', start);
      if (end == std::string_view::npos) end = kDictionary.size();
      auto line = kDictionary.substr(start, end - start);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
        line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
      if (!line.empty() && line.front() != '#') out.insert(line);
      start = end + 1;
    }
    return out;
  }();
  return set;
}

// The words of a run, preferring fewer and longer words (sum of squared lengths); empty when the
// dictionary cannot cover it.
std::vector<std::string> segment_run(std::string_view run) {
  // Cell e holds the best cover of the first e letters, and `start` is where its last word begins.
  struct Cell {
    bool reachable = false;
    std::uint64_t score = 0;
    std::size_t start = 0;
  };
  const auto& dict = words();
  std::vector<Cell> cells(run.size() + 1);
  cells[0].reachable = true;
  for (std::size_t e = 1; e <= run.size(); ++e) {
    for (std::size_t s = 0; s < e; ++s) {
      if (!cells[s].reachable || !dict.contains(run.substr(s, e - s))) continue;
      const std::uint64_t score = cells[s].score + (e - s) * (e - s);
      // Only a strictly better score replaces a split, so a tie keeps the earlier start:
      // trade+render and trader+ender both score 61, and the first stays.
      if (!cells[e].reachable || score > cells[e].score) cells[e] = {true, score, s};
    }
  }
  if (!cells[run.size()].reachable) return {};
  std::vector<std::string> out;
  for (std::size_t e = run.size(); e > 0; e = cells[e].start)
    out.emplace(out.begin(), run.substr(cells[e].start, e - cells[e].start));
  return out;
}

}  // namespace

std::size_t word_segment_dictionary_size() { return words().size(); }

std::optional<std::string> word_segment(std::string_view id) {
  std::string lower(id);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < lower.size()) {
    if (lower[i] < 'a' || lower[i] > 'z') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < lower.size() && lower[i] >= 'a' && lower[i] <= 'z') ++i;
    const std::string_view run(lower.data() + start, i - start);
    auto split = run.size() <= kMaxRun ? segment_run(run) : std::vector<std::string>{};
    if (split.empty()) {
      pieces.emplace_back(run);
    } else {
      for (auto& w : split) pieces.push_back(std::move(w));
    }
  }
  // A single piece holds no split, and an id without letters gives none at all.
  if (pieces.size() < 2) return std::nullopt;
  std::string out = pieces.front();
  for (std::size_t k = 1; k < pieces.size(); ++k) out += " " + pieces[k];
  return out;
}

}  // namespace quarnel::mods

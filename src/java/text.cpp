/*
 * Trims, compares and splits text. The trimming, line splitting and quote stripping written here
 * return views into the caller's buffer, so that buffer must outlive the results.
 */
#include "java/text.hpp"

#include "util/utf8.hpp"

namespace quarnel::java {

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_ascii(std::string_view t) {
  while (!t.empty() && ascii_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && ascii_space(t.back())) t.remove_suffix(1);
  return t;
}

std::string_view trim_unicode(std::string_view t) { return util::trim_white_space(t); }

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after the last line feed is kept: "a\r\n" gives "a"
  // and "", and empty text gives one empty line. The last piece sets start to size + 1, which ends
  // the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view strip_quotes(std::string_view t) {
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return t;
}

}  // namespace quarnel::java

#pragma once

#include <re2/re2.h>

#include <cstdlib>
#include <string_view>

// The log code's fixed expressions: program data compiled once, on first use, and shared by
// every thread; one that does not compile is a programming error.
namespace quarnel::logs {

// For a function-local static: `static const re2::RE2& re = fixed_expression("...");`.
inline const re2::RE2& fixed_expression(const char* expression) {
  auto* re = new re2::RE2(expression);  // kept for the life of the process
  if (!re->ok()) std::abort();
  return *re;
}

// Each non-overlapping match, left to right, with its first group (empty when it has none).
template <class Each>
void for_each_match(const re2::RE2& re, std::string_view text, Each&& each) {
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  const int wanted = re.NumberOfCapturingGroups() >= 1 ? 2 : 1;
  std::size_t at = 0;
  while (at <= input.size() && re.Match(input, at, input.size(), re2::RE2::UNANCHORED, groups, wanted)) {
    each(std::string_view(groups[0].data(), groups[0].size()),
         wanted == 2 ? std::string_view(groups[1].data(), groups[1].size()) : std::string_view());
    const std::size_t end = static_cast<std::size_t>(groups[0].data() - input.data()) + groups[0].size();
    at = groups[0].empty() ? end + 1 : end;
  }
}

}  // namespace quarnel::logs

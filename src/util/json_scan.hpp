#pragma once

#include <string_view>

// One pass over JSON text before it is parsed, seeing only the document's own structure: the
// characters inside strings, escapes included, are skipped. The checks that bound what a text
// from outside may cost (nesting, number of values) are built on it.
namespace quarnel::util {

// Calls `on(c)` for each `[ { ] } , :` outside strings; stops early when it returns false.
// Returns whether the walk reached the end.
template <class OnStructural>
bool scan_json_structure(std::string_view json, OnStructural&& on) {
  bool in_string = false;
  bool escaped = false;
  for (const char c : json) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
      case ']':
      case '}':
      case ',':
      case ':':
        if (!on(c)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace quarnel::util

/*
 * Reads single values out of the page's JSON, where a missing or mistyped member becomes empty
 * text, 0.0 or nullopt instead of an exception, so the calling operation can choose between a
 * default and a refusal.
 */
#include "app/shell_ops/shell_ops_args.hpp"

namespace quarnel::app::shell_args {

std::string text_arg(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number_arg(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Nullopt keeps a missing flag apart from a false one.
std::optional<bool> bool_arg(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// JSON built in C++ may hold a positive number as signed, so both integer forms are accepted; -1
// and 3.0 give nullopt.
std::optional<std::uint64_t> count_of(const util::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::uint32_t> rid_arg(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  const auto value = it == args.end() ? std::nullopt : count_of(*it);
  // Refused rather than cut: 4294967296 would otherwise become 0.
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

util::Json position(std::int32_t x, std::int32_t y) { return {{"x", x}, {"y", y}}; }
util::Json size(std::int32_t w, std::int32_t h) { return {{"width", w}, {"height", h}}; }

}  // namespace quarnel::app::shell_args

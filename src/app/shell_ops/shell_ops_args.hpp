#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/json.hpp"

// Readers of the page's arguments and the shapes of common answers, shared by the operation
// areas of `ShellOps` (shell_ops_*.cpp).
namespace quarnel::app::shell_args {

std::string text_arg(const util::Json& args, const char* name);
double number_arg(const util::Json& args, const char* name);
std::optional<bool> bool_arg(const util::Json& args, const char* name);
// A whole number that is not negative, however the JSON holds it.
std::optional<std::uint64_t> count_of(const util::Json& value);
std::optional<std::uint32_t> rid_arg(const util::Json& args, const char* name = "rid");

util::Json position(std::int32_t x, std::int32_t y);
util::Json size(std::int32_t w, std::int32_t h);

}  // namespace quarnel::app::shell_args

#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Enumerations that travel as a bare string token. Each one lists its values once,
// with the wire token and the declared name, through `enum_names(E)` found by ADL.
namespace quarnel::util {

template <class E>
struct EnumName {
  E value;
  std::string_view token;  // on the wire
  std::string_view name;   // in messages and debug text
};

template <class E>
concept TokenEnum = std::is_enum_v<E> && requires(E e) {
  { enum_names(e) } -> std::convertible_to<std::span<const EnumName<E>>>;
};

template <TokenEnum E>
constexpr std::string_view to_token(E value) {
  for (const auto& entry : enum_names(value))
    if (entry.value == value) return entry.token;
  return {};
}

template <TokenEnum E>
constexpr std::string_view enum_name(E value) {
  for (const auto& entry : enum_names(value))
    if (entry.value == value) return entry.name;
  return {};
}

template <TokenEnum E>
constexpr std::optional<E> from_token(std::string_view token) {
  for (const auto& entry : enum_names(E{}))
    if (entry.token == token) return entry.value;
  return std::nullopt;
}

}  // namespace quarnel::util

// Declares the JSON conversions and the debug text of a token enum; use in the enum's own
// namespace so that lookup finds them beside the enum.
#define QUARNEL_TOKEN_ENUM_JSON(E)                                                     \
  inline void debug_write(std::string& out, E v) { out += ::quarnel::util::enum_name(v); } \
  inline void to_json(nlohmann::json& j, E v) { j = ::quarnel::util::to_token(v); }   \
  inline void to_json(nlohmann::ordered_json& j, E v) {                               \
    j = ::quarnel::util::to_token(v);                                                  \
  }                                                                                    \
  inline void from_json(const nlohmann::json& j, E& v) {                              \
    auto parsed = ::quarnel::util::from_token<E>(j.get<std::string_view>());           \
    if (!parsed) throw nlohmann::json::other_error::create(501, "unknown token", &j); \
    v = *parsed;                                                                       \
  }

#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "util/debug_text.hpp"

namespace quarnel::java {

// Which setting chose the Java being judged, so a refusal can say which one to fix.
// Each value lists its fields once, through `fields(self, visit)`, in wire order.
struct JavaOrigin {
  // The instance's own choice.
  struct Instance {
    static constexpr const char* tag = "instance";
    static constexpr const char* name = "Instance";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const Instance&, const Instance&) = default;
  };
  // Settings → Game → Java, the row for this major.
  struct Default {
    static constexpr const char* tag = "default";
    static constexpr const char* name = "Default";
    std::uint32_t major = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("major", self.major);
    }
    friend bool operator==(const Default&, const Default&) = default;
  };
  // The server's own choice.
  struct Server {
    static constexpr const char* tag = "server";
    static constexpr const char* name = "Server";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const Server&, const Server&) = default;
  };

  using Value = std::variant<Instance, Default, Server>;
  Value value;
  friend bool operator==(const JavaOrigin&, const JavaOrigin&) = default;
};

namespace detail {
template <class J>
void write_java_origin(J& j, const JavaOrigin& v) {
  j = J::object();
  std::visit(
      [&](const auto& x) {
        j["kind"] = x.tag;
        x.fields(x, [&](const char* key, const auto& field) { j[key] = field; });
      },
      v.value);
}
}  // namespace detail

inline void to_json(nlohmann::ordered_json& j, const JavaOrigin& v) {
  detail::write_java_origin(j, v);
}
inline void to_json(nlohmann::json& j, const JavaOrigin& v) { detail::write_java_origin(j, v); }

// The product only writes origins; reading back serves tests and tools.
inline void from_json(const nlohmann::json& j, JavaOrigin& v) {
  using O = JavaOrigin;
  const auto kind = j.at("kind").get<std::string>();
  if (kind == O::Instance::tag) {
    v.value = O::Instance{};
  } else if (kind == O::Default::tag) {
    v.value = O::Default{j.at("major").get<std::uint32_t>()};
  } else if (kind == O::Server::tag) {
    v.value = O::Server{};
  } else {
    throw nlohmann::json::other_error::create(501, "unknown JavaOrigin kind: " + kind, &j);
  }
}

inline void debug_write(std::string& out, const JavaOrigin& v) {
  std::visit(
      [&](const auto& x) {
        util::DebugRecord record(out, x.name);
        x.fields(x, [&](const char* key, const auto& field) { record.field(key, field); });
      },
      v.value);
}

}  // namespace quarnel::java

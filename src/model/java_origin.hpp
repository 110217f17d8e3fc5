#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::java {

// Which setting chose the Java being judged, so a refusal can say which one to fix.
// Each value lists its fields once, through `fields(self, visit)`, in wire order.
struct JavaOrigin {
  // The instance's own choice.
  struct Instance : ipc::UnitValue<"instance", "Instance", " The instance's own choice."> {};
  // Settings → Game → Java, the row for this major.
  struct Default {
    static constexpr const char* tag = "default";
    static constexpr const char* name = "Default";
    static constexpr const char* doc = " Settings → Game → Java, the row for this major.";
    std::uint32_t major = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("major", self.major);
    }
    friend bool operator==(const Default&, const Default&) = default;
  };
  // The server's own choice.
  struct Server : ipc::UnitValue<"server", "Server", " The server's own choice."> {};

  using Value = std::variant<Instance, Default, Server>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::java", "JavaOrigin", "kind",
      " Where a chosen Java came from — so a refusal can say which setting to fix."};
  friend bool operator==(const JavaOrigin&, const JavaOrigin&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(JavaOrigin)

}  // namespace quarnel::java

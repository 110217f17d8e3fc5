/*
 * Models a choice between the bundled runtime and one executable as a tagged variant, where the
 * `kind` key tells the alternatives apart and only the custom one carries data.
 */
#pragma once

#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::instances {

// What an instance or a server says about its Java.
struct JavaChoice {
  struct Bundled
      : ipc::UnitValue<"bundled", "Bundled",
                       " Always Quarnel's own runtime, whatever Settings names as the default."> {};
  struct Custom {
    static constexpr const char* tag = "custom";
    static constexpr const char* name = "Custom";
    static constexpr const char* doc = " This executable.";
    std::string path;
    // Self is deduced, so one listing of the members can serve const objects and mutable ones
    // alike.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("path", self.path);
    }
    friend bool operator==(const Custom&, const Custom&) = default;
  };

  using Value = std::variant<Bundled, Custom>;
  // A default-constructed choice holds Bundled, the first alternative. It cannot express absence,
  // so a holder that may have no choice needs an optional around it.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::java", "JavaChoice", "kind",
      " The Java an instance or a server runs on, stored as `{\"kind\": \"bundled\"}` or\n"
      " `{\"kind\": \"custom\", \"path\": \"…\"}`. Absent means: follow Settings' default for the\n"
      " Java major the version needs, else Quarnel's own runtime."};
  friend bool operator==(const JavaChoice&, const JavaChoice&) = default;

  static JavaChoice bundled() { return {Bundled{}}; }
  static JavaChoice custom(std::string path) { return {Custom{std::move(path)}}; }
};

QUARNEL_TAGGED_JSON_DEBUG(JavaChoice)

}  // namespace quarnel::instances

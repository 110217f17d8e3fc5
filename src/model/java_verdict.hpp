#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::java {

// Why a chosen Java cannot be used. Typed, not worded: the front end says it in the
// user's language. Each value lists its fields once, through `fields(self, visit)`, in
// wire order.
struct JavaUnusableReason {
  // The file is not there.
  struct NotFound : ipc::UnitValue<"not_found", "NotFound"> {};
  // The file could not be read (permissions, a broken link, a directory).
  struct Unreadable {
    static constexpr const char* tag = "unreadable";
    static constexpr const char* name = "Unreadable";
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  // The path does not name a Java executable.
  struct NotJava : ipc::UnitValue<"not_java", "NotJava"> {};
  // It would not say what it is: no start, an error exit, a time-out, or no version or
  // architecture in its answer.
  struct ProbeFailed {
    static constexpr const char* tag = "probe_failed";
    static constexpr const char* name = "ProbeFailed";
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const ProbeFailed&, const ProbeFailed&) = default;
  };
  // Older than the game version needs; both are Java majors.
  struct TooOld {
    static constexpr const char* tag = "too_old";
    static constexpr const char* name = "TooOld";
    std::uint32_t found = 0;
    std::uint32_t required = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("found", self.found);
      f("required", self.required);
    }
    friend bool operator==(const TooOld&, const TooOld&) = default;
  };
  // Built for another architecture, whose natives the launcher cannot load; both are
  // architecture texts such as "x64".
  struct WrongArch {
    static constexpr const char* tag = "wrong_arch";
    static constexpr const char* name = "WrongArch";
    std::string found;
    std::string expected;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("found", self.found);
      f("expected", self.expected);
    }
    friend bool operator==(const WrongArch&, const WrongArch&) = default;
  };

  using Value = std::variant<NotFound, Unreadable, NotJava, ProbeFailed, TooOld, WrongArch>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::java::verdict", "JavaUnusableReason"};
  friend bool operator==(const JavaUnusableReason&, const JavaUnusableReason&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(JavaUnusableReason)

}  // namespace quarnel::java

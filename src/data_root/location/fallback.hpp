#pragma once

#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::data_root {

// Why the configured data folder is not in use; present only during a recovery session. The page
// tells the cases apart (an unplugged drive is not a read-only folder).
struct Fallback {
  struct RootMissing : ipc::UnitValue<"root_missing", "RootMissing"> {};
  // There, but not a folder or not writable.
  struct RootNotWritable {
    static constexpr const char* tag = "root_not_writable";
    static constexpr const char* name = "RootNotWritable";
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const RootNotWritable&, const RootNotWritable&) = default;
  };
  struct RootUnknown {
    static constexpr const char* tag = "root_unknown";
    static constexpr const char* name = "RootUnknown";
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const RootUnknown&, const RootUnknown&) = default;
  };
  struct PointerUnreadable {
    static constexpr const char* tag = "pointer_unreadable";
    static constexpr const char* name = "PointerUnreadable";
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const PointerUnreadable&, const PointerUnreadable&) = default;
  };
  struct PointerCorrupt : ipc::UnitValue<"pointer_corrupt", "PointerCorrupt"> {};

  using Value =
      std::variant<RootMissing, RootNotWritable, RootUnknown, PointerUnreadable, PointerCorrupt>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::data_root", "Fallback"};
  friend bool operator==(const Fallback&, const Fallback&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(Fallback)

// The text the launcher log gives the reason.
std::string data_root_problem_text(const Fallback& fallback);

}  // namespace quarnel::data_root

#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::data_root {

// Why the data folder cannot be opened or measured right now, so the page can tell a
// read-only folder from an unplugged drive. Each value lists its fields once, through
// `fields(self, visit)`, in wire order.
struct FolderProblem {
  // Nothing is there: a drive unplugged, a folder removed.
  struct Missing : ipc::UnitValue<"missing", "Missing"> {};
  // Something is there, but it is not a folder.
  struct NotAFolder : ipc::UnitValue<"not_a_folder", "NotAFolder"> {};
  // A folder with neither app.json nor instances/, as an unmounted mount point looks. A
  // damaged data folder with one marker left is still the data folder.
  struct NotADataRoot : ipc::UnitValue<"not_a_data_root", "NotADataRoot"> {};
  struct Unreadable {
    static constexpr const char* tag = "unreadable";
    static constexpr const char* name = "Unreadable";
    std::string details;  // the operating system's own words
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  // The check got no answer in time, as from a sleeping network drive.
  struct TimedOut {
    static constexpr const char* tag = "timed_out";
    static constexpr const char* name = "TimedOut";
    std::uint32_t seconds = 0;  // the time allowed
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("seconds", self.seconds);
    }
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };

  using Value = std::variant<Missing, NotAFolder, NotADataRoot, Unreadable, TimedOut>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::data_root", "FolderProblem"};
  friend bool operator==(const FolderProblem&, const FolderProblem&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(FolderProblem)

}  // namespace quarnel::data_root

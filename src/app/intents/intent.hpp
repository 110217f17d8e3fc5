#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/events.hpp"
#include "launch/quick_play.hpp"

// What the launcher was asked to do by its command line or by a second start.
namespace quarnel::app {

struct LaunchIntent {
  struct Launch {
    static constexpr const char* tag = "launch";
    static constexpr const char* name = "Launch";
    std::string instance;
    std::optional<launch::QuickPlay> quick_play;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("instance", self.instance);
      f("quick_play", self.quick_play);
    }
    friend bool operator==(const Launch&, const Launch&) = default;
  };
  struct OpenUrl {
    static constexpr const char* tag = "open_url";
    static constexpr const char* name = "OpenUrl";
    std::string url;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("url", self.url);
    }
    friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
  };

  using Value = std::variant<Launch, OpenUrl>;
  Value value;
  friend bool operator==(const LaunchIntent&, const LaunchIntent&) = default;

  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::intent", "LaunchIntent", "kind",
      " Something the launcher was asked to do at startup, or by a second launch whose argv the\n"
      " single-instance guard forwarded."};
};

// The event that tells the page to call take_pending_intent; its payload is null.
inline constexpr const char* kIntentPendingEvent = "intent-pending";
ipc::EmitResult emit_intent_pending(ipc::EventHub& hub);

// Reads a command line, program path first. A "quarnel:" link wins over --launch.
std::optional<LaunchIntent> parse_launch_intent(const std::vector<std::string>& argv);

// At most one intent waits for the page; a newer one replaces it.
class PendingIntent {
 public:
  explicit PendingIntent(std::optional<LaunchIntent> first = std::nullopt)
      : intent_(std::move(first)) {}
  void store(LaunchIntent intent);
  std::optional<LaunchIntent> take();

 private:
  std::mutex mutex_;
  std::optional<LaunchIntent> intent_;
};

// A later start's command line reached this copy: the window comes back (`restore`), and an
// intent in it waits for the page, which "intent-pending" tells to fetch it.
void on_second_instance(PendingIntent& pending, const std::function<void()>& restore,
                        const std::function<void()>& notify, const std::vector<std::string>& argv);

// Turns a launch intent's instance uid into the instance's folder id; anything else unchanged.
LaunchIntent resolve_instance_ref(LaunchIntent intent, const std::filesystem::path& instances_dir);

}  // namespace quarnel::app

#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::process {

// When each instance's current play-time session started, in Unix milliseconds. The live
// elapsed time on the page counts from here.
class PlaySessions {
 public:
  void start(std::string_view instance_id, double started_unix_ms);
  void end(std::string_view instance_id);
  std::optional<double> session_start(std::string_view instance_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, double, std::less<>> started_;
};

// The session table of this process.
PlaySessions& play_sessions();

}  // namespace quarnel::process

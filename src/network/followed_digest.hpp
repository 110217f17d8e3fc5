#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "error/error.hpp"

namespace quarnel::network {

// The SHA-1 of a file another process is about to write, hashed on a thread of its own as the
// file grows, so the digest is ready soon after the writer ends instead of a whole read later.
// What was hashed on the way is trusted only when the file, read once more at the end under a
// 128-bit hash seeded afresh for each file, still holds exactly those bytes; a writer that
// rewrote, truncated or replaced the file meanwhile gets its file hashed afresh.
class FollowedSha1 {
 public:
  explicit FollowedSha1(std::filesystem::path path);
  ~FollowedSha1();
  FollowedSha1(const FollowedSha1&) = delete;
  FollowedSha1& operator=(const FollowedSha1&) = delete;

  // Once the writer is gone: the SHA-1 of the file as it now stands, none when there is no
  // file. Io at the path on a failed read. Called once.
  Result<std::optional<std::string>> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quarnel::network

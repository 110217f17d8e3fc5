#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quarnel::network {

// Outbound channels the user must allow in Settings.
enum class ConsentChannel : std::uint8_t { ServerPing = 0, AiTranslation = 1 };

// The stable id the front end uses to name the switch ("server_ping", "ai_translation").
std::string_view channel_id(ConsentChannel channel);

// The consent switches of the general settings; the defaults are those of a record that lacks
// the field.
struct ConsentSwitches {
  bool allow_server_ping = true;
  bool allow_ai_translation = false;
};

// Reads the switches afresh from the settings record. Called at every check, so turning a
// switch off stops new connections at once.
using ConsentSettings = std::function<Result<ConsentSwitches>()>;

// Fair counting semaphore: waiters are served in arrival order.
class FairSemaphore {
 public:
  explicit FairSemaphore(int permits) : available_(permits) {}
  void acquire();
  void release();
  int available() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int available_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// The process-wide limit of consented connections (4 permits).
FairSemaphore& consented_dial_permits();

// A connected TCP socket and the permit it holds; both go back when this is destroyed.
// release_fd() hands the socket to another owner (an Asio socket, for instance).
class ConsentedStream {
 public:
  ConsentedStream(int fd, FairSemaphore* permits) : fd_(fd), permits_(permits) {}
  ConsentedStream(ConsentedStream&& other) noexcept;
  ConsentedStream& operator=(ConsentedStream&& other) noexcept;
  ConsentedStream(const ConsentedStream&) = delete;
  ConsentedStream& operator=(const ConsentedStream&) = delete;
  ~ConsentedStream();

  int fd() const { return fd_; }
  int release_fd();

 private:
  void reset();
  int fd_ = -1;
  FairSemaphore* permits_ = nullptr;
};

inline constexpr std::chrono::milliseconds kConsentedDialTimeout{3000};

// Opens a connection on a consented channel: refused with ConsentedChannelDisabled when its
// switch is off, then waits for one of the 4 permits, then resolves and connects within the
// time limit. A failed connection is Io at "<consented-dial>".
Result<ConsentedStream> consented_dial(const ConsentSettings& settings, ConsentChannel channel,
                                       std::string_view host, std::uint16_t port,
                                       std::chrono::milliseconds limit = kConsentedDialTimeout);

// Without this token no AI translation client can be built.
class AiTranslationConsent {
 private:
  AiTranslationConsent() = default;
  friend Result<AiTranslationConsent> ai_translation_consent(const ConsentSettings& settings);
};

Result<AiTranslationConsent> ai_translation_consent(const ConsentSettings& settings);

}  // namespace quarnel::network

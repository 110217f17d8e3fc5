#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quarnel::testing {

// A private session bus with an unlocked GNOME Keyring in it, started with dbus-run-session for
// this test process. DBUS_SESSION_BUS_ADDRESS points at it (also for children the test starts)
// while the object lives; the keyring's files live in a throw-away home.
class KeyringSession {
 public:
  KeyringSession();
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  // False when the bus or the daemon did not come up; `problem()` says why.
  bool ready() const { return !address_.empty(); }
  const std::string& problem() const { return problem_; }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  std::filesystem::path home_;
  std::string address_;
  std::string problem_;
  std::string saved_address_;
  bool had_address_ = false;
};

}  // namespace quarnel::testing

namespace quarnel::testing {
// The one session of this process, started on first use: libsecret keeps its connection to the
// first bus it meets, so a process must not switch buses.
KeyringSession& shared_keyring_session();
}  // namespace quarnel::testing

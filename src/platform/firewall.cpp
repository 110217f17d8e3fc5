/*
 * Keeps the process-wide firewall in one slot that is copied or swapped under a mutex; a replaced
 * firewall lives on while a caller still holds its pointer.
 */
#include "platform/firewall.hpp"

#include <utility>

namespace quarnel::platform {

namespace {
std::mutex firewall_mutex;
// Returns a bare reference, so callers must hold firewall_mutex while they use it.
std::shared_ptr<Firewall>& firewall_slot() {
  static std::shared_ptr<Firewall> value = std::make_shared<NoFirewall>();
  return value;
}
}  // namespace

std::shared_ptr<Firewall> current_firewall() {
  std::lock_guard lock(firewall_mutex);
  return firewall_slot();
}

std::shared_ptr<Firewall> set_firewall(std::shared_ptr<Firewall> firewall) {
  std::lock_guard lock(firewall_mutex);
  return std::exchange(firewall_slot(), std::move(firewall));
}

}  // namespace quarnel::platform

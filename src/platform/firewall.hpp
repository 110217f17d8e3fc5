#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

// The host firewall's inbound allow rules for a server port, named so that ours are known.
namespace quarnel::platform {

class Firewall {
 public:
  virtual ~Firewall() = default;
  // Whether this host has a firewall whose rules we ask for at all.
  virtual bool applicable() = 0;
  virtual bool rule_exists(std::string_view name) = 0;
  // Asks for the rule (the user may still decline); the failure is the system's words.
  virtual tl::expected<void, std::string> request_add(std::string_view name, std::uint16_t port) = 0;
  virtual tl::expected<void, std::string> request_delete(std::string_view name) = 0;
};

// Linux: an unprivileged program can neither read the packet filter's rules nor lift another
// table's drop, so there is no rule to show or to ask for.
class NoFirewall final : public Firewall {
 public:
  bool applicable() override { return false; }
  bool rule_exists(std::string_view) override { return false; }
  tl::expected<void, std::string> request_add(std::string_view, std::uint16_t) override {
    return {};
  }
  tl::expected<void, std::string> request_delete(std::string_view) override { return {}; }
};

// A firewall whose requests are granted unless `decline` is set; records every request.
class FakeFirewall final : public Firewall {
 public:
  bool decline = false;
  bool applicable() override { return true; }
  bool rule_exists(std::string_view name) override {
    std::lock_guard lock(mutex_);
    return rules_.contains(std::string(name));
  }
  tl::expected<void, std::string> request_add(std::string_view name, std::uint16_t) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("add " + std::string(name));
    if (!decline) rules_.insert(std::string(name));
    return {};
  }
  tl::expected<void, std::string> request_delete(std::string_view name) override {
    std::lock_guard lock(mutex_);
    requests_.push_back("delete " + std::string(name));
    if (!decline) rules_.erase(std::string(name));
    return {};
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> rules_;
  std::vector<std::string> requests_;
};

// NoFirewall until replaced. Safe from any thread.
std::shared_ptr<Firewall> current_firewall();
std::shared_ptr<Firewall> set_firewall(std::shared_ptr<Firewall> firewall);

}  // namespace quarnel::platform

#pragma once

#include <memory>
#include <string>
#include <vector>

// The host's addresses as other machines on the LAN reach them.
namespace quarnel::platform {

class LanAddresses {
 public:
  virtual ~LanAddresses() = default;
  // Every IPv4 address of the host's interfaces, dotted decimal, in the system's order.
  virtual std::vector<std::string> ipv4_addresses() = 0;
};

// getifaddrs.
class SystemLanAddresses final : public LanAddresses {
 public:
  std::vector<std::string> ipv4_addresses() override;
};

// Answers the addresses it was given.
class FakeLanAddresses final : public LanAddresses {
 public:
  explicit FakeLanAddresses(std::vector<std::string> addresses)
      : addresses_(std::move(addresses)) {}
  std::vector<std::string> ipv4_addresses() override { return addresses_; }

 private:
  std::vector<std::string> addresses_;
};

// SystemLanAddresses until replaced. Safe from any thread.
std::shared_ptr<LanAddresses> current_lan_addresses();
std::shared_ptr<LanAddresses> set_lan_addresses(std::shared_ptr<LanAddresses> source);

// The private ones (10/8, 172.16/12, 192.168/16), each once, in first-seen order, written
// without leading zeros. Anything that is no dotted-decimal IPv4 address is dropped.
std::vector<std::string> private_ipv4(const std::vector<std::string>& addresses);

}  // namespace quarnel::platform

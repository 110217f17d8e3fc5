#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

#include "error/error.hpp"

// Secrets live in the desktop's credential store, never in our files. One secret is addressed by
// a service name (what kind of secret) and a user name (whose).
namespace quarnel::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text, or none when there is no such entry. Failures are the store's own words.
  virtual tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                                     std::string_view user) = 0;
  // Creates the entry or replaces its secret.
  virtual tl::expected<void, std::string> write(std::string_view service, std::string_view user,
                                                std::string_view secret) = 0;
  // Removes the entry; a missing entry counts as removed.
  virtual tl::expected<void, std::string> remove(std::string_view service,
                                                 std::string_view user) = 0;
};

// The freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret, in the default
// collection. Entries carry the attributes "service" and "user".
class SecretServiceStore final : public CredentialStore {
 public:
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view user) override;
  tl::expected<void, std::string> write(std::string_view service, std::string_view user,
                                        std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view service, std::string_view user) override;
};

// Keeps secrets in memory: for tests of code that only needs some store. A failure can be set
// per operation to stand for a locked or broken store.
class MemoryCredentialStore final : public CredentialStore {
 public:
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view user) override;
  tl::expected<void, std::string> write(std::string_view service, std::string_view user,
                                        std::string_view secret) override;
  tl::expected<void, std::string> remove(std::string_view service, std::string_view user) override;

  // Operations on entries of `service` fail with `message` from now on (empty: they work again).
  void fail_read(std::string service, std::string message);
  void fail_write(std::string service, std::string message);
  void fail_remove(std::string service, std::string message);
  std::size_t size() const;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  std::map<std::string, std::string> read_faults_, write_faults_, remove_faults_;
};

// The store every caller uses; the Secret Service until replaced. Safe from any thread.
std::shared_ptr<CredentialStore> current_credential_store();
// Replaces it (tests put a memory store in) and returns the previous one.
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store);

// The calls the program makes. One process-wide lock serialises them all, every service and
// subsystem, for the whole store call. A missing entry reads as none and deletes as success;
// every other failure is the Keyring error of the operation with the store's words as details.
Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view user);
Result<void> write_secret(std::string_view service, std::string_view user, std::string_view secret);
Result<void> delete_secret(std::string_view service, std::string_view user);

}  // namespace quarnel::platform

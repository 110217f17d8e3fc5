/*
 * Keeps secrets under a service and user name, in the desktop's Secret Service through libsecret
 * or in a map in memory. read_secret, write_secret and delete_secret take the current store from a
 * replaceable slot, call it under one process-wide lock and turn its message into a Keyring error.
 * SecretServiceStore checks the names first, which also opens the library, and only then calls
 * libsecret. MemoryCredentialStore offers the same operations and can be told to fail for a chosen
 * service.
 */
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include "platform/shared_library.hpp"

namespace quarnel::platform {

namespace {

// libsecret and the GLib stack under it (a dozen libraries) are opened on the first use of the
// store instead of at every program start: the headless server answers before anyone asks for a
// secret. The header gives the types; only these names are looked up.
#define QUARNEL_SECRET_FUNCTIONS(X) \
  X(secret_password_, lookup_sync)  \
  X(secret_password_, store_sync)   \
  X(secret_password_, clear_sync)   \
  X(secret_password_, free)         \
  X(g_, error_free)                 \
  X(g_, utf8_validate)

// The function slots may be called only when problem is empty; entry_problem makes that check for
// the store's methods.
struct Libsecret {
  QUARNEL_SECRET_FUNCTIONS(QUARNEL_LIBRARY_SLOT)
  std::string problem;  // why it could not be opened; empty once it is
};

// Opened once and kept for the life of the process.
const Libsecret& libsecret() {
  // The static is initialised once, even with several threads arriving together. A failed opening
  // is kept too, so later calls report the same problem without another try.
  static const Libsecret lib = [] {
    platform::SharedLibrary library("libsecret-1.so.0");
    Libsecret functions;
    QUARNEL_SECRET_FUNCTIONS(QUARNEL_LIBRARY_FIND)
    if (!library.usable()) {
      functions.problem = "Secret Service library unavailable: " + library.problem();
    }
    return functions;
  }();
  return lib;
}

// The attribute names here must match those passed to the lookup, store and clear calls. With
// DONT_MATCH_NAME libsecret finds items by their attributes alone, whatever schema name they were
// stored under.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"com.quarnel.app.Credential",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// The store's message; the GError is released.
std::string take_message(GError* error) {
  // The text is copied before the GError that owns it is freed. A null error gives the fallback
  // message, which write relies on when storing fails without a GError.
  std::string message = error && error->message ? error->message : "unknown Secret Service error";
  if (error) libsecret().error_free(error);
  return message;
}

// Attribute values must be text libsecret can hold; an embedded NUL cannot be passed. A library
// that cannot be opened is the first problem.
std::optional<std::string> entry_problem(std::string_view service, std::string_view user) {
  const Libsecret& lib = libsecret();
  // This has to come first, because the UTF-8 check below calls into the library.
  if (!lib.problem.empty()) return lib.problem;
  // Only the service must be non-empty; an empty user name is not refused here.
  if (service.empty()) return "entry: empty service name";
  // The names are later passed as C strings, which end at the first NUL, so a longer name could
  // otherwise reach the entry of its shortened form.
  if (service.find('\0') != std::string_view::npos || user.find('\0') != std::string_view::npos)
    return "entry: a name holds a NUL character";
  // The length is passed explicitly because a string_view need not end in a NUL.
  if (!lib.utf8_validate(service.data(), static_cast<gssize>(service.size()), nullptr) ||
      !lib.utf8_validate(user.data(), static_cast<gssize>(user.size()), nullptr))
    return "entry: a name is not valid UTF-8";
  return std::nullopt;
}

// Guards only the pointer in store_slot(), not the work done by the store.
std::mutex& store_slot_lock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<CredentialStore>& store_slot() {
  static std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

// Lets one secret operation run at a time across the process. It is separate from the slot's lock,
// so replacing the store does not wait for a slow keyring call.
std::mutex& keychain_lock() {
  static std::mutex lock;
  return lock;
}

Error keyring_error(error::KeyringOp op, std::string details) {
  return error::variants::Keyring{.op = op, .details = std::move(details)};
}

}  // namespace

tl::expected<std::optional<std::string>, std::string> SecretServiceStore::read(
    std::string_view service, std::string_view user) {
  if (auto problem = entry_problem(service, user)) return tl::unexpected(*problem);
  // The copies provide the NUL-terminated strings that libsecret expects.
  const std::string s(service), u(user);
  GError* error = nullptr;
  // The attributes are a variadic list of name and value pairs, and the final nullptr ends it. The
  // nullptr after the schema means the call cannot be cancelled.
  gchar* secret = libsecret().lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "user",
                                          u.c_str(), nullptr);
  if (error) return tl::unexpected(take_message(error));
  // Null without an error means there is no such entry, which is a successful read with an empty
  // optional.
  if (!secret) return std::optional<std::string>();
  std::string value(secret);
  // Memory from libsecret goes back through secret_password_free, which clears the secret before
  // releasing it.
  libsecret().free(secret);
  return std::optional<std::string>(std::move(value));
}

tl::expected<void, std::string> SecretServiceStore::write(std::string_view service,
                                                          std::string_view user,
                                                          std::string_view secret) {
  if (auto problem = entry_problem(service, user)) return tl::unexpected(*problem);
  // The secret is passed as a C string as well, so a NUL inside it would store only the part
  // before it.
  if (secret.find('\0') != std::string_view::npos)
    return tl::unexpected(std::string("the secret holds a NUL character"));
  const std::string s(service), u(user), value(secret);
  // The readable name of the item in keyring tools: service "svc" and user "u1" give "Quarnel: svc
  // (u1)". Lookups use the attributes, not this label.
  const std::string label = "Quarnel: " + s + " (" + u + ")";
  GError* error = nullptr;
  // An item with the same service and user in the default collection is replaced, so writing again
  // updates the secret.
  const gboolean stored =
      libsecret().store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                             nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (error || !stored) return tl::unexpected(take_message(error));
  return {};
}

tl::expected<void, std::string> SecretServiceStore::remove(std::string_view service,
                                                           std::string_view user) {
  if (auto problem = entry_problem(service, user)) return tl::unexpected(*problem);
  const std::string s(service), u(user);
  GError* error = nullptr;
  // False without an error: there was nothing to remove.
  libsecret().clear_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(),
                         nullptr);
  if (error) return tl::unexpected(take_message(error));
  return {};
}

tl::expected<std::optional<std::string>, std::string> MemoryCredentialStore::read(
    std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  // A planned fault wins over a stored entry and applies to every user of the service. The same
  // holds for write and remove, which return before they touch the entries.
  if (auto f = read_faults_.find(std::string(service)); f != read_faults_.end())
    return tl::unexpected(f->second);
  auto it = entries_.find({std::string(service), std::string(user)});
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

tl::expected<void, std::string> MemoryCredentialStore::write(std::string_view service,
                                                             std::string_view user,
                                                             std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto f = write_faults_.find(std::string(service)); f != write_faults_.end())
    return tl::unexpected(f->second);
  // Overwrites an existing secret for the same pair.
  entries_[{std::string(service), std::string(user)}] = std::string(secret);
  return {};
}

tl::expected<void, std::string> MemoryCredentialStore::remove(std::string_view service,
                                                              std::string_view user) {
  std::lock_guard lock(mutex_);
  if (auto f = remove_faults_.find(std::string(service)); f != remove_faults_.end())
    return tl::unexpected(f->second);
  // Erasing a pair that is not there does nothing and still succeeds, as in SecretServiceStore.
  entries_.erase({std::string(service), std::string(user)});
  return {};
}

namespace {
// The caller must hold the store's mutex_. An empty message removes the fault; another message
// replaces the one set before.
void set_fault(std::map<std::string, std::string>& faults, std::string service,
               std::string message) {
  if (message.empty()) {
    faults.erase(service);
  } else {
    faults[std::move(service)] = std::move(message);
  }
}
}  // namespace

// The fault stays in force for each read of the service until it is cleared with an empty message.
void MemoryCredentialStore::fail_read(std::string service, std::string message) {
  std::lock_guard lock(mutex_);
  set_fault(read_faults_, std::move(service), std::move(message));
}
void MemoryCredentialStore::fail_write(std::string service, std::string message) {
  std::lock_guard lock(mutex_);
  set_fault(write_faults_, std::move(service), std::move(message));
}
void MemoryCredentialStore::fail_remove(std::string service, std::string message) {
  std::lock_guard lock(mutex_);
  set_fault(remove_faults_, std::move(service), std::move(message));
}
// Counts pairs of service and user, so two users of one service are two entries.
std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::shared_ptr<CredentialStore> current_credential_store() {
  std::lock_guard lock(store_slot_lock());
  return store_slot();
}

std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(store_slot_lock());
  // The old store goes back to the caller, who can put it in again later, as after a test.
  return std::exchange(store_slot(), std::move(store));
}

Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view user) {
  // The shared_ptr held here keeps the store alive for the whole call even if another thread
  // replaces it. The slot's lock is already released when the keychain lock is taken, so the two
  // are not held together.
  auto store = current_credential_store();
  std::lock_guard lock(keychain_lock());
  auto value = store->read(service, user);
  if (!value) return error::fail(keyring_error(error::KeyringOp::Read, std::move(value.error())));
  // A missing entry arrives here as an empty optional and is passed on as success; only a store
  // failure becomes an error.
  return std::move(*value);
}

Result<void> write_secret(std::string_view service, std::string_view user,
                          std::string_view secret) {
  auto store = current_credential_store();
  std::lock_guard lock(keychain_lock());
  auto done = store->write(service, user, secret);
  if (!done) return error::fail(keyring_error(error::KeyringOp::Write, std::move(done.error())));
  return {};
}

Result<void> delete_secret(std::string_view service, std::string_view user) {
  auto store = current_credential_store();
  std::lock_guard lock(keychain_lock());
  // Both stores report success when there was nothing to remove, so deleting twice is not an
  // error.
  auto done = store->remove(service, user);
  if (!done) return error::fail(keyring_error(error::KeyringOp::Delete, std::move(done.error())));
  return {};
}

}  // namespace quarnel::platform

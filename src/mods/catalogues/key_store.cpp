#include "mods/catalogues/key_store.hpp"

#include <fmt/format.h>

#include <mutex>

#include "diag/diag.hpp"
#include "mods/catalogues/platform.hpp"
#include "platform/credential_store.hpp"

namespace quarnel::mods {

namespace {

// Outer none: not read yet this run; inner none: this run knows of no usable key.
struct SessionKey {
  std::mutex mutex;
  std::optional<std::optional<std::string>> state;
};

SessionKey& session_key() {
  static SessionKey key;
  return key;
}

}  // namespace

Result<std::optional<std::string>> read_curseforge_key() {
  return platform::read_secret(kCurseForgeKeyService, kCurseForgeKeyUser);
}

std::optional<std::string> curseforge_key() {
  auto& session = session_key();
  std::lock_guard lock(session.mutex);
  if (session.state) return *session.state;
  auto read = read_curseforge_key();
  if (read) {
    session.state = std::move(*read);
  } else {
    session.state = std::optional<std::string>();
    diag::write(fmt::format("curseforge key: keyring read failed, no personal key this session: {}",
                            read.error().message()));
  }
  return *session.state;
}

KeyStatus curseforge_key_status() {
  auto& session = session_key();
  std::lock_guard lock(session.mutex);
  auto read = read_curseforge_key();
  if (!read) {
    diag::write(fmt::format("curseforge key: status read failed: {}", read.error().message()));
    return KeyStatus::Unknown;
  }
  const bool present = read->has_value();
  session.state = std::move(*read);
  return present ? KeyStatus::Set : KeyStatus::Missing;
}

Result<void> store_curseforge_key(std::string_view key) {
  auto& session = session_key();
  std::lock_guard lock(session.mutex);
  if (auto written = platform::write_secret(kCurseForgeKeyService, kCurseForgeKeyUser, key);
      !written)
    return written;
  session.state = std::optional<std::string>(std::string(key));
  return {};
}

Result<void> clear_curseforge_key() {
  auto& session = session_key();
  std::lock_guard lock(session.mutex);
  if (auto deleted = platform::delete_secret(kCurseForgeKeyService, kCurseForgeKeyUser); !deleted)
    return deleted;
  session.state = std::optional<std::string>();
  return {};
}

void use_curseforge_key_store() {
  set_curseforge_key_source({.current = [] { return curseforge_key(); },
                             .clear = [] { return clear_curseforge_key(); }});
}

void forget_curseforge_session_key() {
  auto& session = session_key();
  std::lock_guard lock(session.mutex);
  session.state.reset();
}

}  // namespace quarnel::mods

#include "servers_runtime/server_registry.hpp"

#include "process/tree_kill.hpp"

namespace quarnel::servers_runtime {

void ServerRegistry::add_running(std::string_view server_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  running_.insert_or_assign(std::string(server_id), pid);
}

bool ServerRegistry::remove_running(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(server_id);
  if (it == running_.end()) return false;
  running_.erase(it);
  return true;
}

void ServerRegistry::clear_running() {
  std::lock_guard lock(mutex_);
  running_.clear();
}

bool ServerRegistry::begin_start(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  return starting_.emplace(server_id).second;
}

void ServerRegistry::end_start(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  if (auto it = starting_.find(server_id); it != starting_.end()) starting_.erase(it);
}

std::vector<std::pair<std::string, std::uint32_t>> ServerRegistry::running_servers() const {
  std::lock_guard lock(mutex_);
  return {running_.begin(), running_.end()};
}

std::vector<std::string> ServerRegistry::starting_servers() const {
  std::lock_guard lock(mutex_);
  return {starting_.begin(), starting_.end()};
}

bool ServerRegistry::any_server_starting() const {
  std::lock_guard lock(mutex_);
  return !starting_.empty();
}

ServerRegistry& servers() {
  static ServerRegistry registry;
  return registry;
}

void kill_all_servers(ServerRegistry& registry) {
  for (const auto& [id, pid] : registry.running_servers()) process::kill_process_tree(pid);
  registry.clear_running();
}

ServerClaims::Claim::Claim(ServerClaims* owner, std::string server_id)
    : owner_(owner), server_id_(std::move(server_id)) {}

ServerClaims::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), server_id_(std::move(other.server_id_)) {}

ServerClaims::Claim& ServerClaims::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    server_id_ = std::move(other.server_id_);
  }
  return *this;
}

ServerClaims::Claim::~Claim() { release(); }

void ServerClaims::Claim::release() {
  if (owner_) std::exchange(owner_, nullptr)->drop(server_id_);
}

ServerClaims::Claim ServerClaims::hold(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  ++held_[std::string(server_id)];
  return Claim(this, std::string(server_id));
}

void ServerClaims::drop(const std::string& server_id) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(server_id);
  if (it != held_.end() && --it->second == 0) held_.erase(it);
}

bool ServerClaims::any_active() const {
  std::lock_guard lock(mutex_);
  return !held_.empty();
}

ServerClaims& server_claims() {
  static ServerClaims claims;
  return claims;
}

bool Uploads::begin(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  return active_.emplace(server_id).second;
}

void Uploads::end(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  if (auto it = active_.find(server_id); it != active_.end()) active_.erase(it);
}

bool Uploads::any_active() const {
  std::lock_guard lock(mutex_);
  return !active_.empty();
}

Uploads& uploads() {
  static Uploads registry;
  return registry;
}

}  // namespace quarnel::servers_runtime

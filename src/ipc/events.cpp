#include "ipc/events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace quarnel::ipc {

std::vector<EventDesc> event_list(TypeCatalog& catalog, std::span<const TypedEvent> events) {
  // Insert in registration order so the refusal names the later of two equal names.
  std::map<std::string_view, const TypedEvent*> by_name;
  for (const TypedEvent& e : events) {
    if (!by_name.emplace(e.name, &e).second)
      throw std::logic_error(
          fmt::format("Another event with name {} is already registered!", e.name));
  }
  std::vector<EventDesc> out;
  out.reserve(by_name.size());
  for (const auto& [name, e] : by_name) out.push_back({std::string(name), e->describe(catalog)});
  return out;
}

std::vector<std::type_index> payload_types(std::span<const TypedEvent> events) {
  std::vector<std::type_index> out;
  out.reserve(events.size());
  for (const TypedEvent& e : events) out.push_back(e.payload);
  return out;
}

EventRegistry& EventRegistry::shared() {
  static EventRegistry registry;
  return registry;
}

void EventRegistry::install(std::span<const std::type_index> payload_types) {
  std::unique_lock lock(mutex_);
  installed_ = true;
  for (const std::type_index& type : payload_types)
    registrations_.insert_or_assign(type, Registration{});
}

bool EventRegistry::installed() const {
  std::shared_lock lock(mutex_);
  return installed_;
}

std::size_t EventRegistry::size() const {
  std::shared_lock lock(mutex_);
  return registrations_.size();
}

std::string EventRegistry::emit_name(std::type_index type, std::string_view event) const {
  std::shared_lock lock(mutex_);
  if (!installed_) {
    throw std::logic_error(
        "event registry not found in managed state: the registry was never installed");
  }
  const auto it = registrations_.find(type);
  if (it == registrations_.end())
    throw std::logic_error(fmt::format("Event {} not found in registry!", event));
  return it->second.prefix + std::string(event);
}

bool is_valid_event_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

namespace {

EmitResult check_name(const std::string& name) {
  if (is_valid_event_name(name)) return {};
  return tl::unexpected(
      fmt::format("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name));
}

}  // namespace

EmitResult deliver_batch(EventHub& hub, const std::string& name,
                         std::span<const std::string> payloads_json) {
  if (auto ok = check_name(name); !ok) return ok;
  hub.emit_all(name, payloads_json);
  return {};
}

EmitResult deliver(EventHub& hub, const std::string& name,
                   const std::function<std::string()>& payload_json) {
  if (auto ok = check_name(name); !ok) return ok;
  std::string text;
  try {
    text = payload_json();
  } catch (const std::exception& e) {
    return tl::unexpected(fmt::format("failed to serialize event payload: {}", e.what()));
  }
  hub.emit(name, text);
  return {};
}

}  // namespace quarnel::ipc

#pragma once

#include <cstddef>
#include <functional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/type_desc.hpp"

// Typed events: each payload type carries its event name (`kEvent`) and travels as its JSON
// form; a type emitted at high rates may write that text itself (`static wire_text`). Each
// subsystem owns its payload types and emits them with `emit`; the table of every event lives
// in the composition layer (commands/events.hpp). Emitting consults the installed
// registry, so a payload type nobody registered, or an emit before set-up installed the
// registry, is caught as the programming error it is.

namespace quarnel::ipc {

// What the bindings know of one event.
struct EventDesc {
  std::string name;
  TypeDesc payload;
};

// One typed event: its name, its payload type's identity and how to describe that type.
struct TypedEvent {
  std::string_view name;
  std::type_index payload;
  TypeDesc (*describe)(TypeCatalog&);
};

template <class P>
TypedEvent typed_event() {
  return {P::kEvent, std::type_index(typeid(P)), &ipc::describe<P>};
}

// Describes every payload into `catalog` and returns the events ordered by name. A name given
// twice throws std::logic_error: the list is fixed when the program is built.
std::vector<EventDesc> event_list(TypeCatalog& catalog, std::span<const TypedEvent> events);

// The identities of the payload types, in the order given.
std::vector<std::type_index> payload_types(std::span<const TypedEvent> events);

// Installed once by the set-up hook, read by every emit afterwards.
class EventRegistry {
 public:
  // The application's registry.
  static EventRegistry& shared();

  // Records each payload type (no prefix), replacing an earlier record of the same type.
  void install(std::span<const std::type_index> payload_types);
  bool installed() const;
  std::size_t size() const;

  // The name a payload of `type` goes out under. Throws std::logic_error when the registry was
  // never installed or the type is not registered.
  std::string emit_name(std::type_index type, std::string_view event) const;

 private:
  struct Registration {
    std::string prefix;  // empty for every event of this program
  };
  mutable std::shared_mutex mutex_;
  bool installed_ = false;
  std::unordered_map<std::type_index, Registration> registrations_;
};

// Success, or the shell's error text; the emitting code decides what a failure means.
using EmitResult = tl::expected<void, std::string>;

// Letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view name);

// Sends one event whose payload text `payload_json` makes, outside the registry: for the few
// events whose payload is no record. A bad name or a payload that cannot be written is an
// error, and nothing is sent.
EmitResult deliver(EventHub& hub, const std::string& name,
                   const std::function<std::string()>& payload_json);

template <class P>
EmitResult emit(EventHub& hub, const EventRegistry& registry, const P& payload) {
  const std::string name = registry.emit_name(std::type_index(typeid(P)), P::kEvent);
  if constexpr (requires { P::wire_text(payload); }) {
    return deliver(hub, name, [&payload] { return P::wire_text(payload); });
  } else {
    return deliver(hub, name, [&payload] { return util::dump_compact(to_wire(payload)); });
  }
}

template <class P>
EmitResult emit(EventHub& hub, const P& payload) {
  return emit(hub, EventRegistry::shared(), payload);
}

// Several events of one name whose payload texts are already written, in order, in one pass
// over the listeners. A bad name is an error, and nothing is sent.
EmitResult deliver_batch(EventHub& hub, const std::string& name,
                         std::span<const std::string> payloads_json);

// A burst of payloads of type P that the caller wrote in P's wire form (`P::wire_text`'s),
// for sources that emit many at once: one name lookup and one hub pass for the lot.
template <class P>
EmitResult emit_batch(EventHub& hub, const EventRegistry& registry,
                      std::span<const std::string> payloads_json) {
  return deliver_batch(hub, registry.emit_name(std::type_index(typeid(P)), P::kEvent),
                       payloads_json);
}

template <class P>
EmitResult emit_batch(EventHub& hub, std::span<const std::string> payloads_json) {
  return emit_batch<P>(hub, EventRegistry::shared(), payloads_json);
}

// Registers just these payload types in the shared registry: for tests and tools that emit a
// few events without the application's table.
template <class... P>
void install_events() {
  const std::vector<std::type_index> types{std::type_index(typeid(P))...};
  EventRegistry::shared().install(types);
}

}  // namespace quarnel::ipc

#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace quarnel::ipc {

// The one answer of a call: resolved with the JSON text of the value, or rejected with the
// JSON text of the rejection (an error object or a failure string).
struct Answer {
  bool ok = false;
  std::string json;
};

// Takes exactly one answer per call; may be called from any thread.
using Responder = std::function<void(Answer)>;

// What a transport hands every call to. Returns false when the name is no command; the
// transport then answers "Command {} not found" itself.
class Invoker {
 public:
  virtual ~Invoker() = default;
  virtual bool invoke(std::string_view name, util::Json payload, Responder responder) = 0;
};

// The rejection a transport sends when no command has the name.
inline std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Calls and waits for the one answer, as a transport would give it (an unknown name answers
// the "not found" rejection). For tests, benchmarks and other blocking callers.
Answer invoke_and_wait(Invoker& invoker, std::string_view name, util::Json payload);

}  // namespace quarnel::ipc

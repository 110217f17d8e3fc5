#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.hpp"
#include "ipc/invoke.hpp"

namespace quarnel::ipc {

// The commands the front end can call, in registry order.
class CommandRegistry {
 public:
  void add(CommandEntry entry);
  const CommandEntry* find(std::string_view name) const;
  const std::vector<CommandEntry>& entries() const { return entries_; }
  // Every command's description, registering named types into the catalog.
  std::vector<CommandDesc> describe(TypeCatalog& catalog) const;

 private:
  std::vector<CommandEntry> entries_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

// Matches a call to its command, decodes its arguments, runs it and answers once.
// Synchronous commands answer within the call; asynchronous ones run on the worker pool, and
// those that wait on a remote peer on a pool of their own.
class Dispatcher final : public Invoker {
 public:
  Dispatcher(const CommandRegistry& registry, CallContext context, std::size_t workers = 4,
             std::size_t waiting_workers = 4);
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  bool invoke(std::string_view name, util::Json payload, Responder responder) override;

  // Waits for every running asynchronous command; used at exit.
  void drain();

 private:
  struct Pool;
  const CommandRegistry& registry_;
  CallContext context_;
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<Pool> waiting_pool_;
};

}  // namespace quarnel::ipc

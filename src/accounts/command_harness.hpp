#pragma once

// For the account tests: the commands behind a dispatcher on a temporary data root, with the
// credential store replaced by one in memory.
#include <functional>
#include <memory>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/invoke.hpp"
#include "platform/credential_store.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::accounts::test {

class CommandHarness {
 public:
  explicit CommandHarness(const std::function<void(ipc::CommandRegistry&)>& register_commands)
      : app(data_root::DataRoot(dir.path()), events) {
    register_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    previous = platform::set_credential_store(memory);
  }
  ~CommandHarness() { platform::set_credential_store(previous); }

  ipc::Answer invoke(const char* command, const util::Json& args) {
    return ipc::invoke_and_wait(*dispatcher, command, args);
  }

  testing::TempDir dir;
  ipc::EventHub events;
  core::App app;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  std::shared_ptr<platform::MemoryCredentialStore> memory =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous;
};

}  // namespace quarnel::accounts::test

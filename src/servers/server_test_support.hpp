#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/invoke.hpp"
#include "servers/commands.hpp"
#include "servers/install/world_datapacks.hpp"
#include "servers/records/server_file.hpp"

// What the servers tests share: the stand-in server's record and the server commands on a
// dispatcher.
namespace quarnel::servers::test {

inline constexpr const char* kStandInJava = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";

// A vanilla server on the stand-in jar with real Java and a small heap.
inline records::ServerFile stand_in_record(const std::string& id, bool eula = true) {
  return {.id = id,
          .name = id,
          .mc_version = "1.20.4",
          .loader = servers_runtime::ServerCore::Vanilla,
          .max_heap_mb = 64,
          .extra_jvm_args = "-Xss1m -XX:TieredStopAtLevel=1",
          .created_unix_ms = 1,
          .eula_accepted = eula,
          .java_component = "java-runtime-gamma",
          .java_major = 17,
          .java = instances::JavaChoice::custom(kStandInJava)};
}

// The server commands answering on their own dispatcher.
class ServerCommandCalls {
 public:
  explicit ServerCommandCalls(core::App& app) {
    register_server_commands(registry_);
    world_packs::register_vt_server_command(registry_);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher_ = std::make_unique<ipc::Dispatcher>(registry_, ctx);
  }
  ipc::Answer call(std::string_view name, nlohmann::json args) {
    return ipc::invoke_and_wait(*dispatcher_, name, std::move(args));
  }
  // "ok", or the error's kind.
  static std::string tag(const ipc::Answer& a) {
    return a.ok ? "ok" : nlohmann::json::parse(a.json).value("kind", a.json);
  }
  // Waits for the asynchronous commands still at work.
  void drain() { dispatcher_.reset(); }

 private:
  ipc::CommandRegistry registry_;
  std::unique_ptr<ipc::Dispatcher> dispatcher_;
};

}  // namespace quarnel::servers::test

#include "servers/creation/core_switch.hpp"

#include <system_error>
#include <variant>

#include "core/app.hpp"
#include "servers/backups/backup.hpp"
#include "servers/creation/core_api.hpp"
#include "servers/creation/create.hpp"
#include "servers/running/log_status.hpp"
#include "servers/running/runtime.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using servers_runtime::ServerCore;

bool core_switch_allowed(ServerCore current, ServerCore target) {
  return (current == ServerCore::Vanilla && (target == ServerCore::Paper || target == ServerCore::Purpur)) ||
         (current == ServerCore::Paper && target == ServerCore::Purpur) ||
         (current == ServerCore::Purpur && target == ServerCore::Paper);
}

namespace {

using servers_runtime::servers;

// A start under way counts as running: its Java may already read server.jar.
Result<void> refuse_if_running(const std::string& id) {
  if (servers().is_running(id) || servers().is_starting(id)) return error::fail(v::ServerAlreadyRunning{.id = id});
  return {};
}

Error unsupported() { return v::ServerCoreUnsupported{.reason = "unsupported core switch"}; }

// A stopped server whose jar is about to be replaced, with the claim held for the whole command.
struct JarWork {
  servers_runtime::ServerClaims::Claim claim;
  data_root::ServerPaths paths;
  records::ServerFile record;
};

Result<JarWork> begin_jar_work(core::App& app, const std::string& id) {
  auto claim = servers_runtime::server_claims().claim_content_write(id);
  if (!claim) return error::fail(std::move(claim.error()));
  if (auto idle = refuse_if_running(id); !idle) return error::fail(std::move(idle.error()));
  auto server = records::read_existing_server(app.data_root(), id);
  if (!server) return error::fail(std::move(server.error()));
  return JarWork{.claim = std::move(*claim), .paths = std::move(server->paths), .record = std::move(server->record)};
}

Result<std::monostate> server_switch_core(core::App& app, std::string id, ServerCore target) {
  auto work = begin_jar_work(app, id);
  if (!work) return error::fail(std::move(work.error()));
  const data_root::ServerPaths& paths = work->paths;
  const records::ServerFile& record = work->record;
  if (!core_switch_allowed(record.loader, target)) return error::fail(unsupported());
  if (util::trim_white_space(record.mc_version).empty()) return error::fail(v::ServerSavedMcVersionMissing{});

  auto snapshot = create_server_snapshot(app.data_root().app_dir(), *util::SafeName::from(id),
                                         utc_stamp(std::chrono::system_clock::now()), std::nullopt);
  if (!snapshot) return error::fail(std::move(snapshot.error()));
  auto artifact = target == ServerCore::Paper ? resolve_paper_artifact(record.mc_version)
                                              : resolve_purpur_artifact(record.mc_version);
  if (!artifact) return error::fail(std::move(artifact.error()));
  // Fetched beside the old jar and moved over it only once the checks after the download pass, so
  // a refusal there never leaves the new jar under the old record.
  const fs::path jar = paths.runtime / "server.jar";
  const fs::path staged = paths.runtime / ".server.jar.switch";
  if (auto got = network::download_to_file(artifact->url, staged, artifact->checksum, "servers", {}); !got)
    return error::fail(std::move(got.error()));
  const auto drop_staged = [&] {
    std::error_code ignored;
    fs::remove(staged, ignored);
  };
  if (auto idle = refuse_if_running(id); !idle) {
    drop_staged();
    return error::fail(std::move(idle.error()));
  }
  auto written = records::update_server_record_at(paths.server_json, [&](records::ServerFile& r) -> Result<void> {
    if (!core_switch_allowed(r.loader, target)) return error::fail(unsupported());
    std::error_code ec;
    fs::rename(staged, jar, ec);
    if (ec) return error::fail(error::io_error(jar.string(), ec));
    r.loader = target;
    r.loader_version = artifact->build;
    return {};
  });
  if (!written) {
    drop_staged();
    return error::fail(std::move(written.error()));
  }
  return std::monostate{};
}

Result<std::monostate> server_redownload_jar(core::App& app, std::string id) {
  auto work = begin_jar_work(app, id);
  if (!work) return error::fail(std::move(work.error()));
  if (auto done = server_create_body(app, work->record); !done) return error::fail(std::move(done.error()));
  mark_log_handled(work->paths);
  return std::monostate{};
}

}  // namespace

void register_server_redownload_jar_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_redownload_jar>(
      "server_redownload_jar", ipc::Mode::Async, {"app", "id"},
      " Downloads the server's jar again for its stored core and versions; refused while it runs."));
}

void register_server_switch_core_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_switch_core>(
      "server_switch_core", ipc::Mode::Async, {"app", "id", "target"},
      " Moves a stopped vanilla, Paper or Purpur server to Paper or Purpur: a snapshot first, then\n"
      " the new jar, then the record."));
}

}  // namespace quarnel::servers

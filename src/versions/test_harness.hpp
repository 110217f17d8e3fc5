/*
 * Replaces process-wide state in the constructor (log observer, Java hooks) and puts it back in
 * the destructor, so two harnesses must not overlap in one process. Events reach `events` through
 * a hub subscription and log lines reach `log` through the observer, both under `mutex`. Member
 * order matters: the override variables are set before the app is built.
 */
#pragma once

// The setting shared by the install, verify and repair tests: the synthetic mirror reached
// through the override variables, a data root in a temporary folder, every event and log line
// recorded, and a managed Java runtime that counts as installed.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "instances/settings/gpu_pref_applied.hpp"
#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/download_progress.hpp"
#include "network/test_support.hpp"
#include "support/game_mirror.hpp"
#include "support/temp_dir.hpp"
#include "verify/verify_progress.hpp"
#include "versions/install_progress.hpp"
#include "versions/java_hooks.hpp"
#include "versions/loaders.hpp"
#include "versions/log.hpp"
#include "versions/manifest.hpp"
#include "versions/progress.hpp"

namespace quarnel::versions::test {

using network::test::ScopedEnv;

class InstallHarness {
 public:
  struct Recorded {
    std::string event;
    nlohmann::json payload;
  };

  InstallHarness() {
    ipc::install_events<InstallProgress, network::DownloadProgress, verify::VerifyProgress,
                        instances::GpuPrefApplied>();
    // Payloads arrive as text and are parsed here, so tests compare JSON values and not spelling.
    hub.subscribe([this](std::string_view event, const std::string& payload) {
      std::lock_guard lock(mutex);
      events.push_back({std::string(event), nlohmann::json::parse(payload)});
    });
    previous_log = diag::set_observer([this](std::string_view line) {
      // Only this subsystem's lines; the network layer logs too.
      for (std::string_view prefix : {"install: ", "versions: ", "assets: ", "verify: "}) {
        if (line.starts_with(prefix)) {
          std::lock_guard lock(mutex);
          log.emplace_back(line);
          return;
        }
      }
    });
    // Starts from the hooks in force, so only the two set below differ from them.
    JavaHooks fake = java_hooks();
    fake.install_runtime = [](core::App& a, const std::string& id, const std::string&,
                              std::atomic<std::uint64_t>& bytes) -> Result<void> {
      // Zero bytes makes install_version_files report the runtime as unchanged and without a size.
      bytes = 0;
      emit_install_phase(a, id, InstallPhase::Jre, 1, 1);
      return {};
    };
    fake.runtime_present = [](core::App&, const std::string&) { return true; };
    previous_java = replace_java_hooks(fake);
  }
  ~InstallHarness() {
    // The observer holds `this`, so it is taken out before the members it writes to are destroyed.
    diag::set_observer(previous_log);
    replace_java_hooks(previous_java);
  }
  // The callbacks keep this object's address; a copy would not receive their records.
  InstallHarness(const InstallHarness&) = delete;
  InstallHarness& operator=(const InstallHarness&) = delete;

  // Answers copies in arrival order, taken under the lock, so they stay valid after clear().
  std::vector<nlohmann::json> payloads(std::string_view event) {
    std::lock_guard lock(mutex);
    std::vector<nlohmann::json> out;
    for (const auto& e : events)
      if (e.event == event) out.push_back(e.payload);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex);
    events.clear();
    log.clear();
  }

  // Comes first because the initialisers below take their hosts and URLs from it.
  testing::GameMirror& m = testing::GameMirror::shared();
  ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv map{network::kTestHostMapVar, m.host_map()};
  ScopedEnv manifest{kManifestUrlVar, m.manifest_url()};
  ScopedEnv fabric{kFabricMetaVar, m.fabric_base()};
  ScopedEnv quilt{kQuiltMetaVar, m.quilt_base()};
  testing::TempDir dir;
  // Declared before `app`, which is built with it.
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path()), hub};
  std::mutex mutex;
  std::vector<Recorded> events;
  std::vector<std::string> log;
  diag::Observer previous_log;
  JavaHooks previous_java;
};

}  // namespace quarnel::versions::test

// A server's files leaving and entering the program, each against the standard tool:
// - the SFTP upload of 2,000 files of 64 KiB and four of 100 MiB to a local OpenSSH sshd at
//   N = 1, 4 and 16 workers, against OpenSSH's `sftp -b` (`put -r`) over the same sshd;
//   goal at N = 4: at least 0.7 of its throughput;
// - the import's unpacking of a 1 GiB server zip (prescan, extraction under the caps, detection)
//   against `unzip -q`; goal at least 0.9 of its throughput;
// - the export of the same tree into a zip against `zip -r -6 -q`; goal at least 0.9.
// Ratios are throughput ratios (theirs / ours in time), medians of three runs each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "core/app.hpp"
#include "ipc/events.hpp"
#include "platform/credential_store.hpp"
#include "servers/import/import.hpp"
#include "servers/records/server_file.hpp"
#include "servers/upload/upload.hpp"
#include "servers/upload/upload_auth.hpp"
#include "servers/upload/upload_run.hpp"
#include "servers_runtime/server_upload_progress.hpp"
#include "support/sshd_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarnel;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::seconds_since;

constexpr int kRuns = 3;
constexpr std::size_t kSmall = 64 * 1024;
constexpr std::size_t kBig = 100u * 1024 * 1024;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// 2,000 small files in 20 folders and `big` files of 100 MiB.
void make_tree(const fs::path& runtime, int big) {
  run("mkdir -p '" + runtime.string() + "'");
  for (int i = 0; i < 2000; ++i)
    bench::write_pattern_file(runtime / ("world/region" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".mca"),
                              kSmall, i);
  for (int i = 0; i < big; ++i) bench::write_pattern_file(runtime / ("big" + std::to_string(i) + ".bin"), kBig, 100 + i);
  bench::write_file(runtime / "server.properties", "server-port=25565\n");
  bench::write_file(runtime / "eula.txt", "eula=true\n");
}

void clear(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
}

void BM_ServersTransfer(benchmark::State& state) {
  for (auto _ : state) {
    ipc::install_events<servers_runtime::ServerUploadProgress>();
    auto previous = platform::set_credential_store(std::make_shared<platform::MemoryCredentialStore>());
    testing::TempDir dir;
    testing::SshdFixture sshd;
    ipc::EventHub hub;
    core::App app{data_root::DataRoot(dir.path() / "data"), hub};
    const fs::path srv = dir.path() / "data/servers/srv";
    const fs::path runtime = srv / "runtime";
    const fs::path remote = dir.path() / "remote";
    make_tree(runtime, 4);
    const double upload_bytes = static_cast<double>(2000 * kSmall + 4 * kBig);
    if (!servers::write_upload_auth(srv, {.method = servers::UploadAuthMethod::Key,
                                          .private_key_path = sshd.client_key().string()}))
      throw std::runtime_error("upload-auth.json");
    servers::records::ServerFile record;
    record.id = "srv";
    record.name = "Server";
    record.mc_version = "1.20.4";
    record.upload = servers::records::UploadConfig{.host = "127.0.0.1", .port = sshd.port(), .user = sshd.user(),
                                          .remote_path = remote.string(), .known_host_fp = sshd.fingerprint(),
                                          .last_upload = std::nullopt};
    if (!servers::records::write_server_file(srv / "server.json", record)) throw std::runtime_error("server.json");

    // Baseline: OpenSSH's client putting the same tree.
    std::vector<double> theirs;
    const fs::path batch = dir.path() / "batch";
    bench::write_file(batch, "put -r " + runtime.string() + " " + remote.string() + "/up\n");
    for (int r = 0; r < kRuns; ++r) {
      clear(remote);
      const auto t = Clock::now();
      run("sftp -q -b '" + batch.string() + "' -i '" + sshd.client_key().string() + "' -P " +
          std::to_string(sshd.port()) +
          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes " + sshd.user() +
          "@127.0.0.1 >/dev/null");
      theirs.push_back(seconds_since(t));
    }
    const double sftp_s = median(theirs);
    state.counters["sftp_MiBps"] = upload_bytes / sftp_s / 1048576.0;
    for (int n : {1, 4, 16}) {
      bench::write_file(dir.path() / "data/app.json", "{\"general\":{\"sftp_upload_concurrency\":" + std::to_string(n) + "}}");
      std::vector<double> ours;
      for (int r = 0; r < kRuns; ++r) {
        clear(remote);
        const auto t = Clock::now();
        auto done = servers::upload_server(app, {.server_id = "srv",
                                                  .accept_new_host_key = false,
                                                  .skip_worlds = false,
                                                  .password = std::nullopt,
                                                  .resume = false});
        ours.push_back(seconds_since(t));
        if (!done) throw std::runtime_error("upload: " + done.error().message());
      }
      const std::string key = "upload_n" + std::to_string(n);
      state.counters[key + "_MiBps"] = upload_bytes / median(ours) / 1048576.0;
      if (n == 4) {
        quarnel::bench::at_least(state, key + "_ratio", sftp_s / median(ours), 0.7);
      } else {
        state.counters[key + "_ratio"] = sftp_s / median(ours);
      }
    }
    clear(remote);

    // The 1 GiB tree: five more large files.
    for (int i = 4; i < 9; ++i) bench::write_pattern_file(runtime / ("big" + std::to_string(i) + ".bin"), kBig, 100 + i);
    const double tree_bytes = static_cast<double>(2000 * kSmall + 9 * kBig);
    state.counters["tree_GiB"] = tree_bytes / 1073741824.0;

    // Export against zip -r -6 -q.
    const fs::path zip_ours = dir.path() / "ours.zip", zip_theirs = dir.path() / "theirs.zip";
    std::vector<double> export_ours, export_theirs;
    for (int r = 0; r < kRuns; ++r) {
      fs::remove(zip_theirs);
      auto t = Clock::now();
      run("cd '" + runtime.string() + "' && zip -r -6 -q '" + zip_theirs.string() + "' .");
      export_theirs.push_back(seconds_since(t));
      fs::remove(zip_ours);
      t = Clock::now();
      auto written = servers::write_runtime_zip(runtime, zip_ours);
      export_ours.push_back(seconds_since(t));
      if (!written) throw std::runtime_error("export: " + written.error().message());
    }
    state.counters["export_s"] = median(export_ours);
    state.counters["zip_s"] = median(export_theirs);
    quarnel::bench::at_least(state, "export_ratio", median(export_theirs) / median(export_ours), 0.9);

    // Import extraction against unzip -q, both from the same archive (zip's own).
    std::vector<double> extract_ours, extract_theirs;
    const fs::path data = dir.path() / "data";
    for (int r = 0; r < kRuns; ++r) {
      const fs::path out = dir.path() / "unzipped";
      clear(out);
      auto t = Clock::now();
      run("unzip -q '" + zip_theirs.string() + "' -d '" + out.string() + "'");
      extract_theirs.push_back(seconds_since(t));
      fs::remove_all(out);
      t = Clock::now();
      auto preview = servers::inspect_server_source(data, zip_theirs.string());
      extract_ours.push_back(seconds_since(t));
      if (!preview) throw std::runtime_error("inspect: " + preview.error().message());
      // The whole tree came out: the preview's size is what the staging folder holds.
      if (preview->size_bytes < tree_bytes) throw std::runtime_error("the import unpacked less than the tree");
      fs::remove_all(data / "servers" / (".tmp-import-" + preview->token));
    }
    state.counters["extract_s"] = median(extract_ours);
    state.counters["unzip_s"] = median(extract_theirs);
    quarnel::bench::at_least(state, "extract_ratio", median(extract_theirs) / median(extract_ours), 0.9);
    state.SetIterationTime(median(extract_ours));
    platform::set_credential_store(previous);
  }
}
BENCHMARK(BM_ServersTransfer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

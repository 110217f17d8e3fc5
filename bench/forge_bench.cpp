// A modern Forge-style install whose one processor copies a 20 MB client jar, against running
// the same processor jar directly with `java -cp proc.jar Main` over the same inputs. The
// installer is already cached and the game files present, so what is measured is the install's
// own work around the processor: reading the installer, checking, spawning, verifying the
// output. Reports forge_ratio = install / direct (goal: at most 1.3).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_goal.hpp"
#include "bench_support.hpp"
#include "forge/install.hpp"
#include "forge/processors.hpp"
#include "ipc/events.hpp"
#include "jre/install.hpp"
#include "network/digest.hpp"
#include "network/download_progress.hpp"
#include "util/record_reader.hpp"
#include "versions/install_progress.hpp"
#include "versions/java_hooks.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;
using nlohmann::json;
using quarnel::network::DigestKind;
using quarnel::network::hex_digest;

constexpr std::size_t kClientSize = 20 * 1024 * 1024;
// The profile, version document, installer name and output path below spell these two out joined,
// as in 1.20.1-47.1.0, so a change here has to be repeated there.
constexpr const char* kMc = "1.20.1";
constexpr const char* kFv = "47.1.0";

std::string read_all(const fs::path& file) {
  std::string out;
  // A truthy result from read_file_bytes means failure, so the bytes are returned only when it is
  // falsy.
  if (quarnel::util::read_file_bytes(file, out)) throw std::runtime_error("read " + file.string());
  return out;
}

void write_all(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds the processor with the machine's own javac and jar, which must be on the PATH. The
// program takes its paths by position: a[1] follows --client and a[3] follows --output, matching
// the argument order in the profile and in the direct run.
std::string processor_jar(const fs::path& dir) {
  write_all(dir / "Main.java",
            "import java.nio.file.*;\n"
            "public class Main {\n"
            "  public static void main(String[] a) throws Exception {\n"
            "    Path out = Path.of(a[3]);\n"
            "    Files.createDirectories(out.getParent());\n"
            "    Files.copy(Path.of(a[1]), out, StandardCopyOption.REPLACE_EXISTING);\n"
            "  }\n"
            "}\n");
  const std::string cmd = "cd '" + dir.string() +
                          "' && javac -d classes Main.java && jar cfe proc.jar Main -C classes .";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not build the processor");
  return read_all(dir / "proc.jar");
}

std::string make_zip(const fs::path& file,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(file.parent_path());
  int code = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves the buffer with the caller: libzip keeps the pointer and reads the bytes
    // at zip_close, so the entries must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, 0) < 0) throw std::runtime_error("zip add");
  }
  // The archive is written to disk here, so reading the file back has to come after it.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  return read_all(file);
}

void BM_ForgeProcessorInstall(benchmark::State& state) {
  const fs::path base =
      fs::temp_directory_path() / ("quarnel-forge-bench-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path root = base / "root";
  const std::string client = quarnel::bench::pattern(kClientSize, 3);
  // One digest serves twice: as the installed client's sha1 and as the processor's expected
  // output, because the processor copies the jar byte for byte.
  const std::string client_sha = hex_digest(DigestKind::Sha1, client);
  const std::string jar = processor_jar(base / "src");

  // The game version and its client jar are installed; Quarnel's runtime is the system JVM.
  write_all(root / "versions" / kMc / (std::string(kMc) + ".jar"), client);
  write_all(
      root / "versions" / kMc / (std::string(kMc) + ".json"),
      json{{"id", kMc},
           {"mainClass", "net.minecraft.client.main.Main"},
           {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
           {"downloads",
            {{"client",
              {{"url", "http://127.0.0.1:1/c.jar"}, {"sha1", client_sha}, {"size", kClientSize}}}}},
           {"libraries", json::array()}}
          .dump());
  quarnel::ipc::install_events<quarnel::versions::InstallProgress,
                               quarnel::network::DownloadProgress>();
  quarnel::ipc::EventHub hub;
  quarnel::core::App app{quarnel::data_root::DataRoot(root), hub};
  const fs::path java = quarnel::jre::managed_java_path(app.data_root(), "java-runtime-gamma");
  fs::create_directories(java.parent_path());
  // canonical follows the system's chain of links to the real binary and throws if there is none.
  // The parent directory is made first, since creating a link does not create it.
  fs::create_symlink(fs::canonical("/usr/bin/java"), java);
  auto hooks = quarnel::versions::java_hooks();
  // Reports success with zero bytes, so this step downloads nothing and the symlink above serves
  // as the runtime. The edited hooks take effect only once they are handed to replace_java_hooks.
  hooks.install_runtime = [](auto&, const auto&, const auto&,
                             auto& bytes) -> quarnel::Result<void> {
    bytes = 0;
    return {};
  };
  quarnel::versions::replace_java_hooks(hooks);

  const std::string patched = "net.minecraftforge:forge:1.20.1-47.1.0:client";
  // Square brackets mark a Maven coordinate that stands for a library path, while single quotes
  // mark a literal, here the expected sha1. With the placeholders filled in, the processor gets
  // --client, the client jar, --output and the patched jar's path, in that order.
  const json profile = {
      {"spec", 1},
      {"profile", "forge"},
      {"version", "1.20.1-forge-47.1.0"},
      {"minecraft", kMc},
      {"data", {{"PATCHED", {{"client", "[" + patched + "]"}, {"server", ""}}}}},
      {"processors",
       json::array({{{"jar", "com.example:proc:1.0"},
                     {"args", {"--client", "{MINECRAFT_JAR}", "--output", "{PATCHED}"}},
                     {"outputs", {{"{PATCHED}", "'" + client_sha + "'"}}}}})},
      {"libraries", json::array()}};
  const json version = {{"id", "1.20.1-forge-47.1.0"},
                        {"inheritsFrom", kMc},
                        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                        {"libraries", json::array()}};
  // The processor jar sits under maven/ in repository layout: com.example:proc:1.0 becomes
  // com/example/proc/1.0/proc-1.0.jar, the same relative path that proc has under libraries.
  make_zip(root / "forge" / "installers" / "1.20.1-47.1.0.jar",
           {{"install_profile.json", profile.dump()},
            {"version.json", version.dump()},
            {"maven/com/example/proc/1.0/proc-1.0.jar", jar}});
  // The digest is not reachable: the cached installer serves as it does offline.
  setenv("QUARNEL_FORGE_INSTALLER_OVERRIDE", "http://127.0.0.1:1", 1);
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  // The path of the PATCHED coordinate: dots in the group become directories, then come artifact
  // and version, and the classifier client ends the file name. It must agree with the coordinate,
  // or the removals in the loop would miss the real output.
  const fs::path output = root /
                          "libraries/net/minecraftforge/forge/1.20.1-47.1.0/"
                          "forge-1.20.1-47.1.0-client.jar";
  const fs::path proc = root / "libraries/com/example/proc/1.0/proc-1.0.jar";

  double install = 0, direct = 0;
  for (auto _ : state) {
    // Both runs start without the output file, and both removals fall outside the timed spans.
    fs::remove(output);
    auto start = Clock::now();
    auto record = quarnel::forge::install_forge(app, quarnel::forge::ForgeFlavor::Forge, kMc, kFv);
    if (!record) throw std::runtime_error("install failed: " + record.error().message());
    install += seconds_since(start);

    // The direct run comes second because it uses the processor jar under libraries, which nothing
    // in this function writes there; the install has to have put it in place.
    fs::remove(output);
    const std::string cmd = "java -cp '" + proc.string() + "' Main --client '" +
                            (root / "versions" / kMc / (std::string(kMc) + ".jar")).string() +
                            "' --output '" + output.string() + "'";
    start = Clock::now();
    // system waits for the command to end, so the span covers starting the shell and the JVM as
    // well as the copy.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("direct run failed");
    direct += seconds_since(start);
  }
  fs::remove_all(base);
  // The counters are means per iteration, while the ratio divides the totals, where n would
  // cancel. Totals of 6 s and 5 s over five iterations give 1.2 s, 1.0 s and a ratio of 1.2,
  // within the goal.
  const double n = static_cast<double>(state.iterations());
  state.counters["install_s"] = install / n;
  state.counters["direct_java_s"] = direct / n;
  quarnel::bench::at_most(state, "forge_ratio", install / direct, 1.3);
}

// Real time is reported because much of the work runs in child processes, whose CPU time the
// benchmark's own thread does not show.
BENCHMARK(BM_ForgeProcessorInstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

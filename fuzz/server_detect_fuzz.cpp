// What server folder detection reads from a folder it was handed: version_history.json, the
// launcher properties, a jar's install.properties and the console log's version line, each
// given the same bytes, then the whole detection over that folder. It never fails or throws.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "scratch.hpp"
#include "servers/import/import_detect.hpp"
#include "servers/running/launch_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace quarnel::servers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = version_history_candidate(text); v && v->empty()) __builtin_trap();
  if (auto v = log_version_line(text); v && (v->empty() || v->find_first_of(" \r\n") != std::string::npos))
    __builtin_trap();
  (void)properties_value(text, "game-version");
  (void)properties_value(text, "serverJar");
  (void)mc_version_prefix(text);
  const fs::path root = quarnel::fuzz::scratch_dir() / std::to_string(::getpid());
  fs::remove_all(root);
  fs::create_directories(root / "logs");
  for (const char* name : {"version_history.json", "fabric-server-launcher.properties",
                           "quilt-server-launcher.properties", "logs/latest.log", "purpur.yml"}) {
    if (std::string_view(name) == "purpur.yml" && size % 2 == 0) continue;
    std::ofstream(root / name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  (void)detect_server_folder(root);
  for (auto core : {quarnel::servers_runtime::ServerCore::Quilt, quarnel::servers_runtime::ServerCore::Fabric})
    (void)can_launch_as_is(root, core);
  return 0;
}

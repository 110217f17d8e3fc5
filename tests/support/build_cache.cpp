#include "support/build_cache.hpp"

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include "network/digest.hpp"
#include "quarnel/test_cache_dir.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::testing {
namespace fs = std::filesystem;

namespace {

// SHA-256 over the script and every file's name and content, each with its length first.
std::string key_of(const std::map<std::string, std::string>& files, const std::string& script) {
  network::Hasher hasher(network::DigestKind::Sha256);
  auto add = [&](const std::string& s) {
    hasher.update(std::to_string(s.size()) + ":");
    hasher.update(s);
  };
  add(script);
  for (const auto& [name, content] : files) add(name), add(content);
  return hasher.finish_hex();
}

void build_in(const fs::path& dir, const std::map<std::string, std::string>& files,
              const std::string& script) {
  for (const auto& [name, content] : files) write_file(dir / name, content);
  const std::string cmd = "cd '" + dir.string() + "' && { " + script + "; } 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not build: " + script);
}

}  // namespace

fs::path built_folder(const std::map<std::string, std::string>& files, const std::string& script) {
  const fs::path cache = QUARNEL_TEST_CACHE_DIR;
  const fs::path done = cache / key_of(files, script);
  if (fs::is_directory(done)) return done;
  // Built aside and renamed into place, so a process running beside this one sees the whole
  // folder or none; when both build it, the first rename wins and the other copy goes.
  fs::create_directories(cache);
  const fs::path aside = cache / ("building-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(std::random_device{}()));
  fs::create_directory(aside);
  try {
    build_in(aside, files, script);
  } catch (...) {
    fs::remove_all(aside);
    throw;
  }
  std::error_code ec;
  fs::rename(aside, done, ec);
  if (ec) fs::remove_all(aside);
  if (!fs::is_directory(done)) throw std::runtime_error("could not keep " + done.string());
  return done;
}

std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      out[fs::relative(entry.path(), dir).generic_string()] = read_file(entry.path());
  return out;
}

}  // namespace quarnel::testing

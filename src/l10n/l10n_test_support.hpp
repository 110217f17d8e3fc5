/*
 * Gives the localisation tests a throwaway data root holding one instance, "inst", and plain
 * helpers to write and read whole files. A test derives from or creates L10nInstance, adds jars to
 * its mods folder and then calls the code under test with the app or the paths.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "ipc/event_hub.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"

// A data root with one instance whose mods folder the test fills with jars.
namespace quarnel::l10n::test {

// Creates missing parent folders and replaces an existing file. Binary mode keeps line endings and
// invalid UTF-8 exactly as given.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class L10nInstance {
 public:
  L10nInstance() : app(data_root::DataRoot(home.path() / "root"), events) {
    std::filesystem::create_directories(mods_dir());
  }
  std::filesystem::path dir() const { return app.data_root().instances_dir() / "inst"; }
  std::filesystem::path game_dir() const { return dir() / ".minecraft"; }
  std::filesystem::path mods_dir() const { return game_dir() / "mods"; }
  std::filesystem::path l10n_dir() const { return app.data_root().l10n_dir(); }
  void add_jar(const std::string& file, const std::vector<mods::test::JarEntry>& entries) {
    write_file(mods_dir() / file, mods::test::make_jar(entries));
  }

  // The order matters: app is built from home's path and from events, so both must be declared
  // before it. They are also destroyed after it.
  testing::TempDir home;
  ipc::EventHub events;
  core::App app;
};

}  // namespace quarnel::l10n::test

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::testing {

// A fresh folder under the system temp dir, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A TempDir that stands in for the user's home: HOME and the XDG folders point inside it for
// the object's lifetime, so the program's default data root lands here too.
// Layout mirrors the XDG defaults, so clearing XDG_DATA_HOME in a test still resolves inside.
class TempDataRoot : public TempDir {
 public:
  TempDataRoot();
  ~TempDataRoot();

  std::filesystem::path home() const { return path() / "home"; }
  std::filesystem::path data_home() const { return home() / ".local" / "share"; }
  std::filesystem::path config_home() const { return home() / ".config"; }
  std::filesystem::path state_home() const { return home() / ".local" / "state"; }
  std::filesystem::path cache_home() const { return home() / ".cache"; }
  // Not created: the program under test makes it.
  std::filesystem::path default_data_root() const { return data_home() / "com.quarnel.app"; }

 private:
  struct SavedVar {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<SavedVar> saved_;
};

// Writes `content` as-is, creating parent folders. Throws on failure.
void write_file(const std::filesystem::path& path, std::string_view content);
// Reads the whole file. Throws when it cannot be opened.
std::string read_file(const std::filesystem::path& path);

// Every file under an instance folder by relative path, but the program's own bookkeeping (the
// journal and reports, the content transactions, the hash cache): what an undo must restore.
std::map<std::string, std::string> instance_files(const std::filesystem::path& dir);

}  // namespace quarnel::testing

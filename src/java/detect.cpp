/*
 * Finds installed Java homes by looking at folders and reading text, without starting any of them.
 * The environment becomes a search plan, and its entries go through one Scan in a fixed order:
 * JAVA_HOME, then PATH, then the folders to list. Scan resolves links, drops managed runtimes and
 * repeats, and fills in what the release file tells.
 */
#include "java/detect.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <set>
#include <system_error>

#include "data_root/log.hpp"
#include "instances/instance_file.hpp"
#include "java/paths.hpp"
#include "java/probe.hpp"
#include "java/text.hpp"
#include "util/utf8.hpp"

namespace quarnel::java {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> canonical_form(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Compares whole path components, so /data/jres-old is not within /data/jres. A path is within
// itself.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

class Scan {
 public:
  Scan(fs::path exclude) : exclude_(std::move(exclude)) {}

  void add(const fs::path& folder, DetectSource source) {
    const auto home = canonical_form(folder);
    // The check uses the resolved home, so a link from elsewhere into the excluded folder is left
    // out as well.
    if (!home || within(*home, exclude_)) return;
    // The first place to reach a home decides its source, so the order of the calls matters.
    if (!seen_.insert(home->string()).second) return;
    const auto exe = java_exe_in_home(*home);
    if (!exe) return;
    DetectedJava found;
    found.path = exe->string();
    found.home = home->string();
    found.source = source;
    std::string text;
    // A missing or unreadable release file does not drop the Java. It stays in the list without
    // version, vendor, architecture and major.
    const std::error_code ec = instances::read_file_bytes(*home / "release", text);
    if (ec || !util::valid_utf8(text)) {
      data_root::log_line(fmt::format("java detect: no release file in {}: {}", home->string(),
                                      ec ? ec.message() : "stream did not contain valid UTF-8"));
    } else {
      ReleaseInfo info = parse_release_file(text);
      found.version = std::move(info.version);
      found.vendor = std::move(info.vendor);
      found.arch = std::move(info.arch);
      if (found.version) found.major = java_major_from_version(*found.version);
    }
    found_.push_back(std::move(found));
  }

  std::vector<DetectedJava> take() { return std::move(found_); }

 private:
  fs::path exclude_;
  std::set<std::string> seen_;
  std::vector<DetectedJava> found_;
};

}  // namespace

DetectEnvironment current_detect_environment() {
  DetectEnvironment env;
  env.java_home = env_value("JAVA_HOME");
  env.path = env_value("PATH");
  env.home = env_value("HOME");
  // The system folders keep the defaults of the struct, as no variable sets them.
  return env;
}

JavaSearchPlan java_search_plan(const DetectEnvironment& env) {
  JavaSearchPlan plan;
  if (env.java_home) plan.homes.emplace_back(*env.java_home, DetectSource::JavaHome);
  if (env.path) {
    std::string_view rest = *env.path;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      // Empty parts are skipped: "/a::/b" gives /a and /b.
      if (!part.empty()) plan.path_dirs.emplace_back(std::string(part));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (env.home) {
    const fs::path home(*env.home);
    plan.scan_dirs.emplace_back(home / ".jdks", DetectSource::UserDir);
    plan.scan_dirs.emplace_back(home / ".sdkman" / "candidates" / "java", DetectSource::UserDir);
  }
  for (const auto& dir : env.system_dirs) plan.scan_dirs.emplace_back(dir, DetectSource::KnownDir);
  return plan;
}

// Splits at the first equals sign, so JAVA_VERSION="17.0.2" gives 17.0.2 without quotes. An empty
// value leaves its field unset, and a repeated key takes the last value that is not empty.
ReleaseInfo parse_release_file(std::string_view text) {
  ReleaseInfo info;
  for (const std::string_view line : split_lines(text)) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_unicode(line.substr(0, eq));
    const std::string_view value = strip_quotes(trim_unicode(line.substr(eq + 1)));
    if (value.empty()) continue;
    if (key == "JAVA_VERSION") info.version = std::string(value);
    if (key == "IMPLEMENTOR") info.vendor = std::string(value);
    if (key == "OS_ARCH") info.arch = std::string(value);
  }
  return info;
}

std::vector<DetectedJava> detect_javas(const fs::path& exclude, const DetectEnvironment& env) {
  // The excluded folder may not exist yet and then has no resolved form, so the path is used as
  // given.
  Scan scan(canonical_form(exclude).value_or(exclude));
  const JavaSearchPlan plan = java_search_plan(env);
  for (const auto& [home, source] : plan.homes) scan.add(home, source);
  for (const auto& dir : plan.path_dirs) {
    std::error_code ec;
    const fs::path java = dir / "java";
    if (!fs::is_regular_file(java, ec)) continue;
    const auto real = canonical_form(java);  // follows /etc/alternatives to the installation
    if (!real || !real->parent_path().has_parent_path()) continue;
    // The home is two levels above the resolved executable: /opt/jdk/bin/java gives /opt/jdk.
    scan.add(real->parent_path().parent_path(), DetectSource::Path);
  }
  for (const auto& [dir, source] : plan.scan_dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
      // A folder that does not exist is normal and passed over silently; other errors are logged.
      // Either way the search goes on with the next folder.
      if (ec != std::errc::no_such_file_or_directory) {
        data_root::log_line(
            fmt::format("java detect: cannot read {}: {}", dir.string(), ec.message()));
      }
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // An error while listing ends this folder only, and the homes already found are kept.
      if (ec) break;
      for (const auto& layout : home_layouts(it->path())) {
        // The first layout with an executable wins, so one entry adds at most one home.
        if (java_exe_in_home(layout)) {
          scan.add(layout, source);
          break;
        }
      }
    }
  }
  return scan.take();
}

}  // namespace quarnel::java

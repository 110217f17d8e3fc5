#include "app/integration/url_scheme.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "diag/diag.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMime = "x-scheme-handler/quarnel";

// An empty result has two meanings, told apart by missing: true when nothing has that name, false
// when something is there but can't be opened. A dangling link falls in the second group, since
// symlink_status sees the link itself.
std::optional<std::string> read_text(const fs::path& p, bool& missing) {
  std::error_code ec;
  missing = !fs::exists(fs::symlink_status(p, ec));
  if (missing) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The value of a "x-scheme-handler/quarnel=" line; nothing for any other line, including
// another scheme that merely begins with ours.
std::optional<std::string_view> our_scheme_value(std::string_view line) {
  line = trim(line);
  if (!line.starts_with(kMime)) return std::nullopt;
  std::string_view rest = trim(line.substr(kMime.size()));
  // For x-scheme-handler/quarnelbeta=beta.desktop the rest starts with "beta", not with an equals
  // sign, so the line isn't ours.
  if (!rest.starts_with('=')) return std::nullopt;
  return trim(rest.substr(1));
}

// The handler named for our scheme in [Default Applications].
std::optional<std::string> handler_name(const std::string& mimeapps) {
  std::istringstream in(mimeapps);
  bool defaults = false;
  for (std::string line; std::getline(in, line);) {
    const std::string_view l = trim(line);
    if (l.starts_with('[')) {
      defaults = l == "[Default Applications]";
      continue;
    }
    if (!defaults) continue;
    // The list may name several handlers; the first counts, so "quarnel-url.desktop;" gives
    // "quarnel-url.desktop". An empty value gives an empty name, which callers must tell from no
    // line at all.
    if (auto value = our_scheme_value(l)) return std::string(value->substr(0, value->find(';')));
  }
  return std::nullopt;
}

// The program of an Exec value: the first argument, quoted or not.
std::optional<std::string> exec_program(std::string_view exec) {
  exec = trim(exec);
  if (exec.starts_with('"')) {
    std::string program;
    for (std::size_t i = 1; i < exec.size(); ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) {
        program += exec[++i];
      } else if (exec[i] == '"') {
        return program.empty() ? std::nullopt : std::optional(program);
      } else {
        program += exec[i];
      }
    }
    return std::nullopt;  // no closing quote
  }
  const std::string program(exec.substr(0, exec.find(' ')));
  return program.empty() ? std::nullopt : std::optional(program);
}

}  // namespace

std::optional<SchemeLocations> scheme_locations() {
  const char* home = std::getenv("HOME");
  auto xdg = [&](const char* name, const char* fallback) -> std::optional<fs::path> {
    // A relative value is ignored, as an unset one is. HOME matters only for a variable that falls
    // back, so with both variables set it isn't needed.
    if (const char* v = std::getenv(name); v && *v == '/') return fs::path(v);
    if (!home || *home != '/') return std::nullopt;
    return fs::path(home) / fallback;
  };
  auto config = xdg("XDG_CONFIG_HOME", ".config");
  auto data = xdg("XDG_DATA_HOME", ".local/share");
  if (!config || !data) return std::nullopt;
  return SchemeLocations{*config / "mimeapps.list", *data / "applications"};
}

SchemeRegistration registered_scheme_command(const SchemeLocations& at,
                                             const fs::path& executable) {
  bool missing = false;
  auto mimeapps = read_text(at.mimeapps, missing);
  if (missing) return SchemeRegistration::Absent;
  if (!mimeapps) return SchemeRegistration::Unreadable;
  auto name = handler_name(*mimeapps);
  if (!name) return SchemeRegistration::Absent;
  // A slash would lead to a path that isn't directly in the applications folder, so such a name is
  // not looked up; delete_scheme_registration applies the same test.
  if (name->empty() || name->find('/') != std::string::npos) return SchemeRegistration::Foreign;
  auto entry = read_text(at.applications / *name, missing);
  // A handler line whose entry file is gone is still a registration, hence Foreign rather than
  // Absent.
  if (!entry) return missing ? SchemeRegistration::Foreign : SchemeRegistration::Unreadable;
  std::istringstream in(*entry);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("Exec=")) continue;
    auto program = exec_program(std::string_view(line).substr(5));
    // Exact: two different files on Linux may differ only in letter case.
    return program && *program == executable.string() ? SchemeRegistration::Ours
                                                      : SchemeRegistration::Foreign;
  }
  return SchemeRegistration::Foreign;
}

std::optional<std::string> delete_scheme_registration(const SchemeLocations& at) {
  bool missing = false;
  auto mimeapps = read_text(at.mimeapps, missing);
  if (missing) return std::nullopt;
  if (!mimeapps) return fmt::format("{}: cannot be read", at.mimeapps.string());
  if (auto name = handler_name(*mimeapps);
      name && !name->empty() && name->find('/') == std::string::npos) {
    std::error_code ec;
    // The entry goes before the line that names it: if this fails, the line stays and a later call
    // finds the entry again. An entry that is already gone sets no error.
    fs::remove(at.applications / *name, ec);
    if (ec) return fmt::format("{}: {}", (at.applications / *name).string(), ec.message());
  }
  std::istringstream in(*mimeapps);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // Drops our lines from every section, not just from [Default Applications], where the handler
    // was looked up.
    if (our_scheme_value(line)) continue;
    kept += line + "\n";
  }
  // The new text goes to a file beside the old one, so that the rename replaces it in one step
  // within one folder; a failed write leaves the old list intact.
  const fs::path temp = at.mimeapps.string() + ".quarnel-tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << kept;
    // Flushed here because a buffered write may show its failure only now, and the old list must
    // not be replaced after one.
    if (!out.flush()) return fmt::format("{}: cannot be written", temp.string());
  }
  std::error_code ec;
  fs::rename(temp, at.mimeapps, ec);
  if (ec) {
    fs::remove(temp, ec);
    return fmt::format("{}: {}", at.mimeapps.string(), ec.message());
  }
  return std::nullopt;
}

UrlSchemeOutcome clear_legacy_url_scheme_flag(const fs::path& app_file, instances::AppFile record,
                                              bool key_removed) {
  using K = UrlSchemeOutcome::Kind;
  record.general.register_url_scheme = false;
  Result<void> written;
  {
    std::lock_guard lock(instances::app_file_lock());
    written = instances::write_app_file(app_file, record);
  }
  if (!written) return {K::ClearFailed, key_removed, written.error().message(), std::nullopt};
  return {key_removed ? K::Removed : K::Cleared, key_removed, {}, std::nullopt};
}

UrlSchemeOutcome url_scheme_retire(const fs::path& app_file, SchemeRegistration registration,
                                   const std::function<std::optional<std::string>()>& remove) {
  using K = UrlSchemeOutcome::Kind;
  std::optional<std::string> read_error;
  auto record = instances::read_app_json(app_file);
  if (!record) read_error = record.error().message();
  // An app.json that can't be read counts as no consent, and its error travels with whatever
  // outcome follows.
  const bool consent = record && record->general.register_url_scheme;
  auto with_read_error = [&](UrlSchemeOutcome o) {
    o.read_error = read_error;
    return o;
  };
  const bool ours = registration == SchemeRegistration::Ours;
  // Our own registration goes regardless of consent; one that starts another program goes only if
  // the consent is set. Unreadable matches neither branch and changes nothing.
  if (ours || (registration == SchemeRegistration::Foreign && consent)) {
    if (auto failed = remove()) return with_read_error({K::RemoveFailed, false, *failed, {}});
    if (consent) return with_read_error(clear_legacy_url_scheme_flag(app_file, *record, true));
    return with_read_error({K::Removed, true, {}, {}});
  }
  if (registration == SchemeRegistration::Absent && consent) {
    return with_read_error(clear_legacy_url_scheme_flag(app_file, *record, false));
  }
  return with_read_error({});
}

void log_url_scheme_outcome(const UrlSchemeOutcome& outcome) {
  using K = UrlSchemeOutcome::Kind;
  // A read error adds a line of its own before the one for the kind, so an outcome can write two
  // lines, and NotOptedIn without a read error writes none.
  if (outcome.read_error) {
    diag::write(fmt::format("[url-scheme] app.json unreadable, treated as not opted in: {}",
                            *outcome.read_error));
  }
  switch (outcome.kind) {
    case K::NotOptedIn:
      break;
    case K::Removed:
      diag::write("[url-scheme] removed the retired quarnel:// registration");
      break;
    case K::Cleared:
      diag::write("[url-scheme] cleared the retired quarnel:// setting (no key present)");
      break;
    case K::RemoveFailed:
      diag::write(fmt::format(
          "[url-scheme] could not remove the quarnel:// registration, will retry next start: {}",
          outcome.error));
      break;
    case K::ClearFailed:
      diag::write(
          fmt::format("[url-scheme] could not clear the quarnel:// setting (key removed: "
                      "{}), will retry next start: {}",
                      outcome.key_removed ? "true" : "false", outcome.error));
      break;
  }
}

}  // namespace quarnel::app

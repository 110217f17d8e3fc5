/*
 * Runs one installer processor, either as a Java child process or, for the task that fetches
 * Mojang's mappings, inside this program. The processor's coordinate and arguments decide which.
 * The Java route takes the main class from the first jar's manifest, joins the class path and
 * reports both output streams when the process fails. The mappings route reads the arguments,
 * checks the output path, finds the download through the version manifest and stores the file,
 * converting it first when asked. Both routes answer with the same result type.
 */
#include "forge/patcher.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "diag/diag.hpp"
#include "forge/proguard.hpp"
#include "network/download.hpp"
#include "process/child.hpp"
#include "util/libzip_open.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"
#include "versions/acquire.hpp"
#include "versions/fetch.hpp"
#include "versions/manifest.hpp"
#include "versions/paths.hpp"

namespace quarnel::forge {

namespace fs = std::filesystem;

namespace {

Error mojmaps_failed(std::string details) {
  return error::variants::ForgePatcherFailed{.processor = kMojmapsLabel,
                                             .details = std::move(details)};
}

Error patcher_failed(const std::string& jar, std::string details) {
  return error::variants::ForgePatcherFailed{.processor = jar, .details = std::move(details)};
}

// Cleanup must not change the caller's result, so a failure is only logged. A file that is already
// gone is not logged.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    diag::write(fmt::format("mojmaps: could not remove {}: {}", path.string(), ec.message()));
}

// Adds to the whole file name instead of replacing the extension: "a/map.txt" with ".part" gives
// "a/map.txt.part". The result stays in the same folder, so a later rename does not cross file
// systems.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return path.parent_path() / (path.filename().string() + std::string(suffix));
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\v\f");
  return std::string(s.substr(first, last - first + 1));
}

// The output must lie inside one of the run's folders; the processor's arguments come from the
// installer.
bool output_allowed(const fs::path& output, const std::vector<fs::path>& roots) {
  if (!output.is_absolute()) return false;
  for (const auto& root : roots) {
    // Compares text only, so the output need not exist yet. With root /w/lib, "/w/lib/a/../b.txt"
    // is first normalised and gives "b.txt". An empty result means no relative path can be formed,
    // and "." is the root itself; neither counts as inside.
    const fs::path rel = output.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || rel == ".") continue;
    if (versions::sanitize_relative(rel.generic_string())) return true;
  }
  return false;
}

Result<void> run_java(const ProcessorRun& run) {
  // front() needs a non-empty class path, which run_processor checks before it calls this.
  auto main_class = jar_main_class(run.classpath.front());
  if (!main_class) return error::fail(patcher_failed(run.jar, main_class.error()));
  const fs::path program = run.java.empty() ? fs::path("java") : run.java;
  std::string cp;
  for (const auto& entry : run.classpath) {
    if (!cp.empty()) cp += kClassPathSeparator;
    cp += entry.string();
  }
  // The main class is named explicitly because java ignores -cp when started with -jar. The
  // processor's arguments must follow the class name, or java would read them as its own options.
  std::vector<std::string> args{"-cp", cp, *main_class};
  args.insert(args.end(), run.args.begin(), run.args.end());
  diag::write(fmt::format("process: spawning {} ({}) with {} classpath entries", program.string(),
                          run.jar, run.classpath.size()));
  auto outcome = process::run_to_end(program, args);
  if (auto* not_started = std::get_if<process::ChildNotStarted>(&outcome))
    return error::fail(patcher_failed(run.jar, "spawn java: " + not_started->details));
  if (auto* failed = std::get_if<process::ChildFailed>(&outcome))
    return error::fail(patcher_failed(run.jar, "spawn java: " + failed->text));
  const auto& done = std::get<process::ChildFinished>(outcome);
  if (done.succeeded()) return {};
  // Both streams go into the message, since a tool may report its error on either. They are
  // decoded leniently first because a child's output need not be valid UTF-8.
  return error::fail(patcher_failed(
      run.jar,
      fmt::format("java exit {}: stderr={} stdout={}", process::exit_status_text(done.wait_status),
                  trimmed(process::lossy_utf8(done.err)), trimmed(process::lossy_utf8(done.out)))));
}

}  // namespace

bool is_download_mojmaps(const std::string& jar, const std::vector<std::string>& args) {
  std::vector<std::string_view> parts;
  // Splits at each colon and keeps empty pieces, so "a::b" gives three parts with an empty one in
  // the middle, which the test below refuses. The views point into jar.
  for (std::size_t start = 0;;) {
    const std::size_t colon = jar.find(':', start);
    parts.push_back(std::string_view(jar).substr(
        start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Group, artifact and version are required; further parts, such as a classifier, are allowed and
  // not looked at.
  if (parts.size() < 3 || std::any_of(parts.begin(), parts.end(), [](auto p) { return p.empty(); }))
    return false;
  if ((parts[0] != "net.minecraftforge" && parts[0] != "net.neoforged.installertools") ||
      parts[1] != "installertools")
    return false;
  // The task name must directly follow "--task". Writing the bound as i + 1 avoids the unsigned
  // wrap that size() - 1 would give for an empty list.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--task" && args[i + 1] == "DOWNLOAD_MOJMAPS") return true;
  return false;
}

Result<MojmapsArgs> parse_mojmaps_args(const std::string& jar,
                                       const std::vector<std::string>& args) {
  std::optional<std::string> version, side, output;
  bool sanitize = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i forward, so the value is not read again as an option. At the end of the list it
    // yields nothing, and a trailing "--version" is then reported as missing. When an option is
    // repeated, the last one counts.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // The value is consumed and dropped; is_download_mojmaps has already matched the task.
    if (a == "--task") {
      (void)value();
    } else if (a == "--version") {
      version = value();
    } else if (a == "--side") {
      side = value();
    } else if (a == "--output") {
      output = value();
    } else if (a == "--sanitize") {
      sanitize = true;
    } else {
      // An option not handled here stops the run instead of being ignored, and the error names it
      // after the processor's coordinate.
      return error::fail(error::variants::ForgeUnsupportedProcessor{
          .coord = fmt::format("{} DOWNLOAD_MOJMAPS {}", jar, a)});
    }
  }
  if (!version) return error::fail(mojmaps_failed("missing --version"));
  if (!side) return error::fail(mojmaps_failed("missing --side"));
  if (*side != "client" && *side != "server")
    return error::fail(
        mojmaps_failed(fmt::format("unknown side `{}` (expected client|server)", *side)));
  if (!output) return error::fail(mojmaps_failed("missing --output"));
  return MojmapsArgs{*version, *side, *output, sanitize};
}

// Errors are plain text, and run_java adds the processor's name to them. The entry must be closed
// before the archive is discarded, and every path after a successful open does discard it.
tl::expected<std::string, std::string> jar_main_class(const fs::path& jar) {
  auto opened = util::open_zip_file(jar);
  if (!opened) return tl::unexpected(fmt::format("open {}: {}", jar.string(), opened.error().message()));
  zip_t* archive = *opened;
  zip_file_t* file = zip_fopen(archive, "META-INF/MANIFEST.MF", 0);
  if (!file) {
    zip_discard(archive);
    return tl::unexpected(fmt::format("{} has no META-INF/MANIFEST.MF", jar.string()));
  }
  std::string manifest;
  char chunk[16384];
  zip_int64_t n = 0;
  // The size is tested after each read, so reading ends once about 1 MiB has been gathered; with
  // full chunks, 64 are kept and a 65th is read but dropped.
  while ((n = zip_fread(file, chunk, sizeof chunk)) > 0 && manifest.size() < (1u << 20))
    manifest.append(chunk, static_cast<std::size_t>(n));
  // Copied before zip_fclose, because the message belongs to the open entry and is gone after it.
  std::string failure = n < 0 ? zip_file_strerror(file) : "";
  zip_fclose(file);
  zip_discard(archive);
  if (n < 0)
    return tl::unexpected(fmt::format("read the manifest of {}: {}", jar.string(), failure));
  // Header lines, each continued by lines that begin with one space.
  std::vector<std::string> headers;
  std::size_t start = 0;
  while (start < manifest.size()) {
    std::size_t end = manifest.find_first_of("\r\n", start);
    if (end == std::string::npos) end = manifest.size();
    std::string line = manifest.substr(start, end - start);
    // The format limits line length, so a long class name may be split: "Main-Class: a.b.Lo"
    // followed by " ng" joins to "a.b.Long", with the single leading space removed.
    if (line.starts_with(' ') && !headers.empty()) {
      headers.back() += line.substr(1);
    } else {
      headers.push_back(std::move(line));
    }
    // Steps over "\r\n" as one line break and over a lone "\r" or "\n" as one character. Counting
    // the pair as two breaks would put an empty line in between, and a continuation would be
    // joined to that instead of its header.
    start = end + ((end < manifest.size() && manifest[end] == '\r' && end + 1 < manifest.size() &&
                    manifest[end + 1] == '\n')
                       ? 2
                       : 1);
  }
  for (const auto& h : headers) {
    if (h.starts_with("Main-Class:")) {
      // 11 is the length of "Main-Class:". A header with a blank value is passed over, and the
      // search goes on.
      std::string value = trimmed(std::string_view(h).substr(11));
      if (!value.empty()) return value;
    }
  }
  return tl::unexpected(fmt::format("{} does not have a Main-Class", jar.string()));
}

Result<void> download_mojmaps(const ProcessorRun& run) {
  auto parsed = parse_mojmaps_args(run.jar, run.args);
  if (!parsed) return error::fail(std::move(parsed.error()));
  const MojmapsArgs& a = *parsed;
  const fs::path output(a.output);
  // Done before any request or folder creation, so a refused path leaves nothing behind.
  if (!output_allowed(output, run.output_roots))
    return error::fail(mojmaps_failed(
        fmt::format("--output {} is outside the libraries and work folders", a.output)));
  auto list = versions::fetch_version_manifest();
  if (!list) return error::fail(std::move(list.error()));
  const auto* entry = versions::find_version_entry(*list, a.version);
  if (!entry)
    return error::fail(
        mojmaps_failed(fmt::format("MC version `{}` not present in Mojang manifest", a.version)));
  auto record = versions::fetch_value(entry->url, "forge-mojmaps");
  if (!record) return error::fail(std::move(record.error()));
  // Side "client" gives the key "client_mappings". mapping then points into record, which must
  // stay alive while url and sha1 are read.
  const std::string key = a.side + "_mappings";
  const util::Json* mapping = nullptr;
  if (auto d = record->find("downloads"); d != record->end() && d->is_object())
    if (auto m = d->find(key); m != d->end()) mapping = &*m;
  if (!mapping || !mapping->is_object())
    return error::fail(mojmaps_failed(fmt::format(
        "version JSON has no downloads.{} (vanilla MC {} may predate Mojang mapping publishing)",
        key, a.version)));
  auto url = mapping->find("url");
  if (url == mapping->end() || !url->is_string())
    return error::fail(
        mojmaps_failed(fmt::format("downloads.{}.url missing or not a string", key)));
  auto sha1 = mapping->find("sha1");
  if (sha1 == mapping->end() || !sha1->is_string() || sha1->get<std::string>().empty())
    return error::fail(mojmaps_failed(fmt::format(
        "downloads.{}.sha1 missing or empty — refusing to install an unverified Mojang mapping "
        "(the published digest is required)",
        key)));
  std::error_code ec;
  if (output.has_parent_path()) {
    fs::create_directories(output.parent_path(), ec);
    if (ec)
      return error::fail(
          error::variants::Io{.path = output.parent_path().string(), .details = ec.message()});
  }
  const std::string address = url->get<std::string>();
  const std::string digest = sha1->get<std::string>();
  // Without --sanitize the published file is the wanted output, so it is downloaded straight to
  // its place and checked against the digest.
  if (!a.sanitize) return network::download_file(address, output, digest, "forge-mojmaps");

  // The digest belongs to the published file, not to the converted text, so the raw mappings go to
  // a sibling file and are checked there before conversion.
  const fs::path proguard = with_suffix(output, ".proguard.part");
  if (auto got = network::download_file(address, proguard, digest, "forge-mojmaps"); !got)
    return got;
  // Wrapped in a lambda so that each early return still reaches the removal of the raw file below.
  Result<void> outcome = [&]() -> Result<void> {
    std::string text;
    if (auto failure = util::read_file_bytes(proguard, text))
      return error::fail(
          error::variants::Io{.path = proguard.string(), .details = failure.message()});
    if (!util::valid_utf8(text))
      return error::fail(error::variants::Io{.path = proguard.string(),
                                             .details = "stream did not contain valid UTF-8"});
    auto converted = parse_proguard_mappings(text);
    if (!converted) return error::fail(mojmaps_failed(converted.error()));
    const fs::path part = with_suffix(output, ".part");
    {
      // The inner block closes the stream before the rename, since Windows may refuse to rename an
      // open file. A failed open or write leaves the stream in a failed state, so the one flush
      // test catches both.
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out.write(converted->data(), static_cast<std::streamsize>(converted->size()));
      if (!out.flush()) {
        out.close();
        remove_quietly(part);
        return error::fail(error::variants::Io{.path = part.string(), .details = "write failed"});
      }
    }
    // The output name appears only when the converted text is complete; if the rename fails, the
    // partial file is removed.
    fs::rename(part, output, ec);
    if (ec) {
      remove_quietly(part);
      return error::fail(error::variants::Io{.path = output.string(), .details = ec.message()});
    }
    return {};
  }();
  remove_quietly(proguard);
  return outcome;
}

Result<void> run_processor(const ProcessorRun& run) {
  // Tested before the class path, because the built-in route starts no jar and works with an empty
  // one.
  if (is_download_mojmaps(run.jar, run.args)) return download_mojmaps(run);
  if (run.classpath.empty()) return error::fail(patcher_failed(run.jar, "no processor jar"));
  return run_java(run);
}

}  // namespace quarnel::forge

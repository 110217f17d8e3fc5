#include "java/probe.hpp"

#include <fmt/format.h>

#include <system_error>

#include "data_root/log.hpp"
#include "java/text.hpp"
#include "process/child.hpp"

namespace quarnel::java {

namespace fs = std::filesystem;

namespace {

JavaUnusableReason probe_failed(std::string details) {
  return JavaUnusableReason{JavaUnusableReason::ProbeFailed{std::move(details)}};
}

// The seconds of a limit as the message shows them: 15, or 0.2 for a test's short limit.
std::string seconds_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}", limit.count() / 1000);
  return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

std::optional<std::uint32_t> java_major_from_version(std::string_view version) {
  std::string_view t = strip_quotes(trim_unicode(version));
  if (t.size() >= 2 && t.starts_with("1.")) t.remove_prefix(2);
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
    ++digits;
  }
  if (digits == 0 || value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::variant<ProbeFacts, std::string> parse_java_properties(std::string_view text) {
  std::optional<std::string> version, vendor, arch;
  for (std::string_view line : split_lines(text)) {
    line = trim_unicode(line);
    const auto eq = line.find(" = ");
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_unicode(line.substr(0, eq));
    const std::string value(trim_unicode(line.substr(eq + 3)));
    if (key == "java.version") version = value;
    if (key == "java.vendor") vendor = value;
    if (key == "os.arch") arch = value;
  }
  if (!version) return std::string("no java.version in its answer");
  const auto major = java_major_from_version(*version);
  if (!major) return "unrecognised java.version \"" + *version + "\"";
  if (!arch) return std::string("no os.arch in its answer");
  ProbeFacts facts;
  facts.version = *version;
  if (vendor && !vendor->empty()) facts.vendor = vendor;
  facts.arch = parse_java_arch(*arch);
  facts.major = *major;
  return facts;
}

ProbeOutcome probe_java(const fs::path& java, std::optional<std::uint32_t> required,
                        std::chrono::milliseconds limit) {
  std::error_code ec;
  const auto status = fs::status(java, ec);
  if (ec || !fs::exists(status)) {
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
      return JavaUnusableReason{JavaUnusableReason::NotFound{}};
    }
    return JavaUnusableReason{JavaUnusableReason::Unreadable{ec.message()}};
  }
  if (fs::is_directory(status))
    return JavaUnusableReason{JavaUnusableReason::Unreadable{"not a file"}};

  data_root::log_line(fmt::format("process: probing {}", java.string()));
  const auto run =
      process::run_with_timeout(java, {"-XshowSettings:properties", "-version"}, limit);
  if (const auto* not_started = std::get_if<process::ChildNotStarted>(&run)) {
    return probe_failed("could not start it: " + not_started->details);
  }
  if (std::holds_alternative<process::ChildTimedOut>(run)) {
    return probe_failed("no answer within " + seconds_text(limit) + " s");
  }
  if (const auto* failed = std::get_if<process::ChildFailed>(&run))
    return probe_failed(failed->text);

  auto parsed = parse_java_properties(std::get<process::ChildOutput>(run).text);
  if (auto* problem = std::get_if<std::string>(&parsed)) return probe_failed(std::move(*problem));
  ProbeFacts& facts = std::get<ProbeFacts>(parsed);

  auto judged = judge_java(facts.major, facts.arch, required, host_java_arch());
  if (auto* reason = std::get_if<JavaUnusableReason>(&judged)) return std::move(*reason);
  JavaReport report;
  report.path = process::lossy_utf8(java.string());
  report.version = std::move(facts.version);
  report.major = facts.major;
  report.vendor = std::move(facts.vendor);
  report.arch = java_arch_text(facts.arch);
  report.verdict = std::get<JavaVerdict>(std::move(judged));
  report.gpu_choice_ignored = true;
  return report;
}

}  // namespace quarnel::java

/*
 * Gathers what is known about a game version and decides from it whether that version may sync.
 * Reading combines the release type in the version's JSON record with the data version in its jar
 * into one state, which the gate turns into a data version or a refusal. A record that cannot be
 * read is no error here: the release flag stays unknown, and the gate then refuses. The history
 * check stands apart and compares only the version text.
 */
#include "settings_sync/engine/facts.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "diag/diag.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "worlds/client_version.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;

namespace {

// Unknown is kept apart from No, so "cannot tell" is never taken for "not a release". A missing
// record is ordinary and stays quiet; other read errors and bad JSON are logged.
ReleaseFlag release_flag(const fs::path& record) {
  std::string bytes;
  if (const auto ec = util::read_file_bytes(record, bytes)) {
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      diag::write(fmt::format("settings sync: could not read {} ({})", record.string(), ec.message()));
    return ReleaseFlag::Unknown;
  }
  // With exceptions turned off, text that does not parse gives a discarded value instead of
  // throwing.
  const auto json = util::Json::parse(bytes, nullptr, false);
  if (json.is_discarded()) {
    diag::write(fmt::format("settings sync: {} does not parse ({})", record.string(), "not JSON"));
    return ReleaseFlag::Unknown;
  }
  const auto type = json.is_object() ? json.find("type") : json.end();
  if (!json.is_object() || type == json.end() || !type->is_string()) return ReleaseFlag::Unknown;
  return type->get<std::string_view>() == "release" ? ReleaseFlag::Yes : ReleaseFlag::No;
}

}  // namespace

GameVersionFacts read_game_version_facts(const fs::path& versions_dir, std::string_view version,
                                         LoaderKind loader) {
  GameVersionFacts facts;
  facts.version = std::string(version);
  facts.loader = loader;
  facts.release = release_flag(versions_dir / facts.version / (facts.version + ".json"));
  const auto jar = worlds::jar_world_version(versions_dir, version);
  using J = worlds::JarWorldVersion::Kind;
  if (jar.kind == J::NoJar) {
    facts.state = FactsState::NotInstalled;
  } else if (jar.kind == J::NoWorldVersion) {
    facts.state = FactsState::NoDataVersion;
  } else {
    facts.data_version = jar.data_version;
    // An unknown release flag gives NotInstalled even though the jar was read, so the gate refuses
    // rather than guesses.
    facts.state = facts.release == ReleaseFlag::Yes  ? FactsState::Release
                  : facts.release == ReleaseFlag::No ? FactsState::NotRelease
                                                     : FactsState::NotInstalled;
  }
  return facts;
}

// The refusal has meaning only when the number is empty; beside a number, NotInstalled is just a
// filler.
VersionGate sync_version_gate(const GameVersionFacts& facts) {
  const auto by_data_version = [](std::int32_t d) -> VersionGate {
    // Both limits are inclusive: 1519 and 5023 pass, 1518 and 5024 do not.
    if (d < 1519) return {std::nullopt, GateRefusal::TooOld};
    if (d > 5023) return {std::nullopt, GateRefusal::TooNew};
    return {d, GateRefusal::NotInstalled};
  };
  switch (facts.state) {
    case FactsState::Release:
      return by_data_version(facts.data_version);
    case FactsState::NoDataVersion:
      // Clients before 1.14 record no DataVersion; the three 1.13 releases are known.
      if (facts.release == ReleaseFlag::Unknown) return {std::nullopt, GateRefusal::NotInstalled};
      if (facts.release == ReleaseFlag::No) return {std::nullopt, GateRefusal::NotRelease};
      if (facts.version == "1.13") return {1519, GateRefusal::NotInstalled};
      if (facts.version == "1.13.1") return {1628, GateRefusal::NotInstalled};
      if (facts.version == "1.13.2") return {1631, GateRefusal::NotInstalled};
      return {std::nullopt, GateRefusal::TooOld};
    case FactsState::NotInstalled:
      return {std::nullopt, GateRefusal::NotInstalled};
    case FactsState::NotRelease:
      return {std::nullopt, GateRefusal::NotRelease};
  }
  return {std::nullopt, GateRefusal::NotInstalled};
}

// Accepts two or three plain numbers between optional outer spaces; "24w14a" and "1.20.2-pre1" are
// Unknown.
ReleaseOrder compare_release_version(std::string_view text, std::uint32_t major, std::uint32_t minor,
                                     std::uint32_t patch) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == text.npos ? text.npos : dot - start);
    // Catches empty text, a doubled dot and a dot at either end.
    if (part.empty()) return ReleaseOrder::Unknown;
    for (char c : part)
      if (c < '0' || c > '9') return ReleaseOrder::Unknown;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The part is all digits by now, so what fails here is a number too large for 32 bits.
    if (ec != std::errc() || end != part.data() + part.size()) return ReleaseOrder::Unknown;
    parts.push_back(value);
    if (dot == text.npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return ReleaseOrder::Unknown;
  // "1.21" counts as 1.21.0.
  if (parts.size() == 2) parts.push_back(0);
  const std::vector<std::uint32_t> wanted{major, minor, patch};
  // Vectors compare number by number from the left, so 1.20.10 ranks above 1.20.2, which a text
  // comparison would get wrong.
  return parts >= wanted ? ReleaseOrder::AtLeast : ReleaseOrder::Below;
}

// Unknown is not AtLeast, so a version name that cannot be ordered is refused just like an old
// one.
bool history_gate(const GameVersionFacts& facts) {
  return compare_release_version(facts.version, 1, 20, 2) == ReleaseOrder::AtLeast;
}

}  // namespace quarnel::settings_sync

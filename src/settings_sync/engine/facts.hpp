#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/loader_kind.hpp"

// What the version gates know of an instance's game version, and the gates themselves.
namespace quarnel::settings_sync {

using instances::LoaderKind;

enum class FactsState { Release, NoDataVersion, NotInstalled, NotRelease };
enum class ReleaseFlag { Yes, No, Unknown };

struct GameVersionFacts {
  std::string version;  // the instance's game version id
  FactsState state = FactsState::NotInstalled;
  std::int32_t data_version = 0;  // meaningful whenever the jar records one
  ReleaseFlag release = ReleaseFlag::Unknown;
  LoaderKind loader = LoaderKind::Vanilla;
};

// Never fails: what cannot be read counts as unknown (logged when it exists but is unreadable).
GameVersionFacts read_game_version_facts(const std::filesystem::path& versions_dir,
                                         std::string_view version, LoaderKind loader);

enum class GateRefusal { TooOld, TooNew, NotRelease, NotInstalled };
struct VersionGate {
  std::optional<std::int32_t> data_version;  // the DataVersion the options catalog is read for
  GateRefusal refusal = GateRefusal::NotInstalled;  // when there is none
};
VersionGate sync_version_gate(const GameVersionFacts& facts);

enum class ReleaseOrder { AtLeast, Below, Unknown };
// Plain "a.b" or "a.b.c" release ids only; anything else (snapshots, pre-releases) is Unknown.
ReleaseOrder compare_release_version(std::string_view text, std::uint32_t major, std::uint32_t minor,
                                     std::uint32_t patch);

// command_history.txt exists from 1.20.2 on.
bool history_gate(const GameVersionFacts& facts);

}  // namespace quarnel::settings_sync

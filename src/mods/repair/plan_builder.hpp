#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "mods/repair/repair_plan.hpp"
#include "mods/repair/services.hpp"

// The concrete repair plan of a diagnosed log, built from what the log parsers found. The plan
// changes nothing; carrying it out is a separate, confirmed step.
namespace quarnel::mods::repair {

// What the log parsers took from the log text.
struct LogFacts {
  std::optional<std::string> corrupt_jar = {};   // file name of the jar reported corrupt
  std::vector<std::string> conflict_names = {};  // the mods a conflict report lists, in order
  std::vector<CitedMod> cited = {};              // mods named as missing or mismatched
  std::vector<std::string> mismatched_ids = {};  // ids of a server's "mismatched mod list"
};

// A jar's mandatory dependency ids as the jar writes them, once each (ASCII case ignored), in
// declaration order, without the game, Java and the loaders. A jar with both toml descriptors
// counts only the NeoForge one.
Result<std::vector<std::string>> read_jar_dependency_ids(std::string_view jar);

// SHA-1 (lower case) -> mandatory dependency ids of each enabled row's jar. Rows whose file name
// is not one plain segment, links, non-regular files and unreadable jars are left out.
using DependencyMap = std::map<std::string, std::vector<std::string>>;
DependencyMap jar_dependency_map(const std::filesystem::path& instance_dir,
                                 std::span<const InstalledMod> rows);

// One entry per enabled installed row a cited id finds (first match wins, each row once), with
// the names of the other installed mods whose jars require it.
std::vector<BlockingMod> installed_rows_for_cited(std::span<const std::string> ids,
                                                  std::span<const InstalledMod> rows,
                                                  const DependencyMap& dependencies);

// The heap to raise to: three quarters of the machine's memory, never above all of it, in steps
// of 256 MiB and at least 1024; 8192 when the memory size is not known.
std::uint32_t repair_heap_target(std::optional<std::uint64_t> total_mb);

// The plan of `kind` for the instance, or none when no safe fix can be built. Fails only when
// the instance's own records (its id, instance.json, the installed list) cannot be read.
Result<std::optional<RepairPlan>> build_repair_plan_for(
    const data_root::DataRoot& root, std::string_view instance_id, RepairKind kind,
    std::string_view pattern_id, const LogFacts& facts, const RepairServices& services = {});

}  // namespace quarnel::mods::repair

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "model/placement.hpp"
#include "network/fetched.hpp"
#include "util/token_enum.hpp"

// Per-file rows of a task report: what a file is, where it went, where its bytes came from
// and what the task did with it.
namespace quarnel::instances {

// Where a file's bytes came from. Its own type rather than more ModSource values: ModSource
// picks a catalogue client, and archive or local files have none.
enum class TaskOrigin { Modrinth, Curseforge, Ftb, Atlauncher, Archive, Local, Game };

inline constexpr util::EnumName<TaskOrigin> task_origin_names[] = {
    {TaskOrigin::Modrinth, "modrinth", "Modrinth"},
    {TaskOrigin::Curseforge, "curseforge", "Curseforge"},
    {TaskOrigin::Ftb, "ftb", "Ftb"},
    {TaskOrigin::Atlauncher, "atlauncher", "Atlauncher"},
    {TaskOrigin::Archive, "archive", "Archive"},
    {TaskOrigin::Local, "local", "Local"},
    {TaskOrigin::Game, "game", "Game"},
};
inline constexpr std::string_view task_origin_docs[] = {
    "",
    "",
    "",
    "",
    " Extracted from a modpack or another archive, such as an entry of a pack's `overrides/`.",
    " A file the user supplied, or one from a source without a report-worthy platform\n"
    " identity (Hangar and VanillaTweaks content).",
    " A file of the game's own distribution: its download service, a loader's Maven\n"
    " repository, the Java runtime mirror.",
};

constexpr std::span<const util::EnumName<TaskOrigin>> enum_names(TaskOrigin) {
  return task_origin_names;
}
constexpr std::span<const std::string_view> variant_docs(TaskOrigin) { return task_origin_docs; }
constexpr ipc::TypeMeta type_meta(TaskOrigin) {
  return {"quarnel_lib::tasks", "TaskOrigin", " Where a file's bytes came from."};
}

QUARNEL_TOKEN_ENUM_JSON(TaskOrigin)

using network::Fetched;

}  // namespace quarnel::instances

namespace quarnel::instances {

// What a task did with one file.
struct DetailOutcome {
  struct Installed {
    static constexpr const char* tag = "installed";
    static constexpr const char* name = "Installed";
    Fetched fetched;
    mods::Placement placement;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("fetched", self.fetched);
      f("placement", self.placement);
    }
    friend bool operator==(const Installed&, const Installed&) = default;
  };
  // The destination already held a byte-identical file; no store call was made.
  struct Unchanged : ipc::UnitValue<"unchanged", "Unchanged"> {};
  struct Skipped {
    static constexpr const char* tag = "skipped";
    static constexpr const char* name = "Skipped";
    std::string reason;  // a sentence for the user
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const Skipped&, const Skipped&) = default;
  };
  struct Failed {
    static constexpr const char* tag = "failed";
    static constexpr const char* name = "Failed";
    std::string reason;  // the error's text
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("reason", self.reason);
    }
    friend bool operator==(const Failed&, const Failed&) = default;
  };

  using Value = std::variant<Installed, Unchanged, Skipped, Failed>;
  Value value;
  friend bool operator==(const DetailOutcome&, const DetailOutcome&) = default;

  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::tasks", "DetailOutcome", "kind",
                                         " What the task did with the file."};
};

struct TaskDetail {
  std::string name;
  std::string install_path;  // forward slashes, relative to the producer's folder
  TaskOrigin origin = TaskOrigin::Local;
  std::optional<std::string> host;
  std::optional<double> bytes;
  std::optional<std::string> sha1;
  DetailOutcome outcome;

  friend bool operator==(const TaskDetail&, const TaskDetail&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::tasks", "TaskDetail",
      " One file's provenance and outcome — a row in a per-file install report."};
  static constexpr auto kFields = std::tuple(
      ipc::field("name", &TaskDetail::name), ipc::field("install_path", &TaskDetail::install_path),
      ipc::field("origin", &TaskDetail::origin), ipc::field("host", &TaskDetail::host),
      ipc::field("bytes", &TaskDetail::bytes), ipc::field("sha1", &TaskDetail::sha1),
      ipc::field("outcome", &TaskDetail::outcome));
};

// The catalogue a build came from as a row's origin. Hangar and VanillaTweaks content has no
// platform identity worth reporting, so it counts as local; Archive and Game are set directly.
constexpr TaskOrigin task_origin_from(mods::ModSource source) {
  switch (source) {
    case mods::ModSource::Modrinth:
      return TaskOrigin::Modrinth;
    case mods::ModSource::Curseforge:
      return TaskOrigin::Curseforge;
    case mods::ModSource::Ftb:
      return TaskOrigin::Ftb;
    case mods::ModSource::Atlauncher:
      return TaskOrigin::Atlauncher;
    case mods::ModSource::Hangar:
    case mods::ModSource::VanillaTweaks:
      return TaskOrigin::Local;
  }
  return TaskOrigin::Local;
}

// A row's `sha1` from a verified hash text: white space around it removed, absent when nothing
// is left.
std::optional<std::string> detail_sha1(std::string_view verified);

// A row's `host`: the host of a download URL ("https://user@cdn.example:443/x" gives
// "cdn.example"), absent when the text has no scheme and authority or the host is empty.
std::optional<std::string> detail_host(std::string_view url);

}  // namespace quarnel::instances

/*
 * Defines the build identity that the commands return and the description the IPC codec needs to
 * write it. BuildInfo wraps a BuildKind, a variant whose alternatives supply the value of `kind`
 * and, where they have one, a payload. build_kind_of makes that choice from a tag and a flag
 * passed as arguments, so it can be tested apart from the values compiled into the program.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/app.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"

// Which build is running, for the About page and bug reports, and the way to the launcher's log.
namespace quarnel::app {

struct BuildKind {
  struct Tagged {
    static constexpr const char* tag = "tagged";
    static constexpr const char* name = "Tagged";
    static constexpr const char* doc = " Made from the release tag `tag`.";
    // Holds the tag as given, with or without its leading `v`, and is sent under the key `tag`.
    std::string tag_name;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("tag", self.tag_name);
    }
  };
  struct Unrecognised {
    static constexpr const char* tag = "unrecognised";
    static constexpr const char* name = "Unrecognised";
    static constexpr const char* doc = " Made from a tag `raw` that does not read as a release.";
    // build_kind_of copies the tag here unchanged, so v1.2 gives
    // {"kind":"unrecognised","raw":"v1.2"}.
    std::string raw;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("raw", self.raw);
    }
  };
  // This and Development carry no payload, so `kind` is the only key they send. Both come from an
  // empty tag; the debug flag decides between them.
  struct Local : ipc::UnitValue<"local", "Local", " Built from a checkout without a tag."> {};
  struct Development
      : ipc::UnitValue<"development", "Development", " A development (debug) build."> {};
  using Value = std::variant<Tagged, Unrecognised, Local, Development>;
  // Default construction picks the first alternative, Tagged with an empty name.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::commands::update", "BuildKind", "kind",
                                         " How the running build was made."};
};
QUARNEL_TAGGED_JSON(BuildKind)

struct BuildInfo {
  std::string version;
  BuildKind build;
  std::optional<std::string> commit;
  std::string os;
  std::string arch;
  // Stays last here because app_build_info fills the members in declaration order.
  std::optional<std::string> fork;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::update", "BuildInfo",
                                         " The running build's identity."};
  // Pairs a wire key with a member pointer, so renaming a member leaves the key the front end
  // reads unchanged.
  static constexpr auto kFields = std::tuple(
      ipc::field("version", &BuildInfo::version).doc(" The program's version."),
      ipc::field("build", &BuildInfo::build).doc(" How the build was made."),
      ipc::field("commit", &BuildInfo::commit).doc(" The commit; null when not known."),
      ipc::field("os", &BuildInfo::os).doc(" The operating system (\"linux\" on Linux)."),
      ipc::field("arch", &BuildInfo::arch).doc(" The processor architecture."),
      ipc::field("fork", &BuildInfo::fork)
          .doc(" The repository a fork build was made from; null for the program's own builds."));
};

// The kind a build tag gives: three dot-separated numbers (after an optional "v") are a release.
BuildKind build_kind_of(std::string_view tag, bool debug_build);

BuildInfo app_build_info();
std::string app_version();
Result<std::monostate> open_rorodozu_log_folder(core::App& app);

// In the order of the command table: the version pair, and later the log folder.
void register_version_commands(ipc::CommandRegistry& registry);
void register_launcher_log_folder_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::app

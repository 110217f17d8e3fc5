/*
 * Models the identity of a build in a form the IPC codec can write as JSON, and declares the
 * functions that work it out. BuildInputs holds the raw facts, identify_build turns them into a
 * BuildInfo, and the BuildKind inside it says which of four alternatives applies. Because
 * identify_build takes its facts as an argument, it can be run over combinations the current build
 * does not have. The commands are added to a registry that the caller passes in.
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
    static constexpr const char* doc =
        " Built by the release workflow from the version tag `tag`, given exactly as it was.";
    // Written under the key `tag`; the member needs another name because the static `tag` above
    // already holds the value of `kind`. A build from v1.2.3 becomes
    // {"kind":"tagged","tag":"v1.2.3"}.
    std::string tag_name;
    // Self is deduced, so one listing works for a const value as well as a mutable one.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("tag", self.tag_name);
    }
  };
  struct Unrecognised {
    static constexpr const char* tag = "unrecognised";
    static constexpr const char* name = "Unrecognised";
    static constexpr const char* doc =
        " Built from a tag that is not a version tag; `raw` is that tag with everything but"
        " printable ASCII removed, cut to 40 characters.";
    // Spaces are removed too: the tests expect `release 1.2` to come out as `release1.2`.
    std::string raw;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("raw", self.raw);
    }
  };
  struct Local : ipc::UnitValue<"local", "Local",
                                " A release build without a tag: built on someone's own machine,"
                                " or by a fork's workflow that sets none."> {};
  struct Development
      : ipc::UnitValue<"development", "Development", " A debug (development) build."> {};
  using Value = std::variant<Tagged, Unrecognised, Local, Development>;
  // Tagged comes first in the variant, so a default-constructed BuildKind is Tagged with an empty
  // name until a value is assigned.
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::commands::update", "BuildKind", "kind",
                                         " Which kind of build this is."};
};
QUARNEL_TAGGED_JSON(BuildKind)

struct BuildInfo {
  std::string version;
  BuildKind build;
  std::optional<std::string> commit;
  std::optional<std::string> fork;
  std::string os;
  std::string arch;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::update", "BuildInfo",
                                         " The running build's identity."};
  // The order of these entries is the key order on the wire, which a test checks; keep `fork`
  // between `commit` and `os`.
  static constexpr auto kFields = std::tuple(
      ipc::field("version", &BuildInfo::version).doc(" The program's version, such as \"0.28.0\"."),
      ipc::field("build", &BuildInfo::build).doc(" Which kind of build this is."),
      ipc::field("commit", &BuildInfo::commit)
          .doc(" The short commit (7 hexadecimal characters); null when the build recorded no"
               " valid commit."),
      ipc::field("fork", &BuildInfo::fork)
          .doc(" `owner/repo` when the build came from a repository other than the program's"
               " own; null otherwise."),
      ipc::field("os", &BuildInfo::os).doc(" The operating system the build targets."),
      ipc::field("arch", &BuildInfo::arch).doc(" The processor architecture the build targets."));
};

// What the build was given; fixed when it is compiled.
struct BuildInputs {
  std::string version;
  std::string os;
  std::string arch;
  // An empty string is expected to count as no tag, so both forms give Local when `debug` is
  // false.
  std::optional<std::string> tag;
  std::optional<std::string> commit;
  std::optional<std::string> repository;
  bool debug = false;
};

// The tag "v" + major.minor.patch with an optional "-rc.N"; digits only, any length.
bool is_version_tag(std::string_view tag);
BuildInfo identify_build(const BuildInputs& inputs);
BuildInputs this_build_inputs();

BuildInfo app_build_info();
std::string app_version();
Result<std::monostate> open_rorodozu_log_folder(core::App& app);

// In the order of the command table: the version pair, and later the log folder.
void register_version_commands(ipc::CommandRegistry& registry);
void register_launcher_log_folder_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::app

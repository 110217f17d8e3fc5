#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "ipc/codec.hpp"
#include "model/java_verdict.hpp"
#include "util/debug_text.hpp"

// The typed answers about a Java the user chose, and the rule that gives them.
namespace quarnel::java {

// A usable Java's standing against what the Minecraft version needs.
struct JavaVerdict {
  struct Matches : ipc::UnitValue<"matches", "Matches", " The major the version names."> {};
  struct Newer {
    static constexpr const char* tag = "newer";
    static constexpr const char* name = "Newer";
    static constexpr const char* doc = " Newer than the version names. Allowed; the UI says so.";
    std::uint32_t found = 0;
    std::uint32_t required = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("found", self.found);
      f("required", self.required);
    }
    friend bool operator==(const Newer&, const Newer&) = default;
  };
  struct RequirementUnknown : ipc::UnitValue<"requirement_unknown", "RequirementUnknown",
                                             " The instance is not installed, so its need cannot "
                                             "be read yet; the launch checks it."> {};

  using Value = std::variant<Matches, Newer, RequirementUnknown>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::java::verdict", "JavaVerdict", "kind",
      " A usable Java's standing against what the Minecraft version needs."};
  friend bool operator==(const JavaVerdict&, const JavaVerdict&) = default;
};
QUARNEL_TAGGED_JSON_DEBUG(JavaVerdict)

// What the UI and the log are told about a usable Java.
struct JavaReport {
  std::string path;
  std::string version;
  std::uint32_t major = 0;
  std::optional<std::string> vendor;
  std::string arch;
  JavaVerdict verdict;
  bool gpu_choice_ignored = true;

  friend bool operator==(const JavaReport&, const JavaReport&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::java::verdict", "JavaReport",
                                         " What the UI and the log are told about a usable Java."};
  static constexpr auto kFields = std::tuple(
      ipc::field("path", &JavaReport::path).doc(" The executable that is stored and run."),
      ipc::field("version", &JavaReport::version), ipc::field("major", &JavaReport::major),
      ipc::field("vendor", &JavaReport::vendor), ipc::field("arch", &JavaReport::arch),
      ipc::field("verdict", &JavaReport::verdict),
      ipc::field("gpu_choice_ignored", &JavaReport::gpu_choice_ignored)
          .doc(" True where the Settings GPU choice does not reach this Java: Quarnel applies it\n"
               " only to its own runtime."));
};

// The processor architecture of a Java; `other` holds its lower-cased text.
struct JavaArch {
  enum class Kind { X64, Aarch64, X86, Other };
  Kind kind = Kind::Other;
  std::string other;
  friend bool operator==(const JavaArch&, const JavaArch&) = default;
};

JavaArch parse_java_arch(std::string_view text);
std::string java_arch_text(const JavaArch& arch);
// The launcher's own architecture, expected of every chosen Java.
JavaArch host_java_arch();

using Judgement = std::variant<JavaVerdict, JavaUnusableReason>;

// Too old first, then the architecture, then the verdict.
Judgement judge_java(std::uint32_t found_major, const JavaArch& found_arch,
                     std::optional<std::uint32_t> required, const JavaArch& expected);

}  // namespace quarnel::java

#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/mod_version.hpp"

namespace quarnel::logs {

// The repair the user confirmed on a crash card. Read only, never written back: the plan it
// came from already resolved every parameter, so the executor looks nothing up.
struct RepairChoice {
  struct RaiseHeap {
    static constexpr const char* tag = "raise_heap";
    static constexpr const char* name = "RaiseHeap";
    std::uint32_t to_mb;  // the new maximum heap in MiB
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("to_mb", self.to_mb);
    }
    friend bool operator==(const RaiseHeap&, const RaiseHeap&) = default;
  };
  struct ReinstallLoader : ipc::UnitValue<"reinstall_loader", "ReinstallLoader"> {};
  // Uninstall the jar `old_sha1` and install `target`: the same build again for a damaged
  // jar, a new one for a conflict swap.
  struct Reinstall {
    static constexpr const char* tag = "reinstall";
    static constexpr const char* name = "Reinstall";
    std::string old_sha1;
    mods::VersionRef target;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("old_sha1", self.old_sha1);
      f("target", self.target);
    }
    friend bool operator==(const Reinstall&, const Reinstall&) = default;
  };
  struct DisableMod {
    static constexpr const char* tag = "disable_mod";
    static constexpr const char* name = "DisableMod";
    std::string sha1;  // of the installed jar
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("sha1", self.sha1);
    }
    friend bool operator==(const DisableMod&, const DisableMod&) = default;
  };
  // The curated, pinned fix mod; the three fields of the plan's `install`.
  struct InstallFixMod {
    static constexpr const char* tag = "install_fix_mod";
    static constexpr const char* name = "InstallFixMod";
    mods::ModSource source;
    std::string project_id;
    std::string version_id;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("source", self.source);
      f("project_id", self.project_id);
      f("version_id", self.version_id);
    }
    friend bool operator==(const InstallFixMod&, const InstallFixMod&) = default;
  };

  using Value = std::variant<RaiseHeap, ReinstallLoader, Reinstall, DisableMod, InstallFixMod>;
  Value value;
  friend bool operator==(const RepairChoice&, const RepairChoice&) = default;

  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::logs::diagnose::repair", "RepairChoice", "kind",
      " The user's confirmed choice, sent back to `execute_repair`. `build_repair_plan`\n"
      " produced it with every parameter filled in."};
};

}  // namespace quarnel::logs

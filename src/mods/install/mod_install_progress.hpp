#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ipc/codec.hpp"

namespace quarnel::mods {

// Streamed progress of one mod install, tagged by `phase` so the page can switch between a
// progress bar and a spinner. `current` is the 1-based jar being installed, `total` the jars
// of the operation (0 while the set is still being resolved). No default member initializers
// in the values: they would make the variant not default-constructible.
struct ModInstallProgress {
  struct Downloading {
    static constexpr const char* tag = "downloading";
    static constexpr const char* name = "Downloading";
    std::string instance_id;
    std::string project_id;
    double bytes_done;
    std::optional<double> bytes_total;  // none when the server announced no size
    std::uint32_t current;
    std::uint32_t total;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("instance_id", self.instance_id);
      f("project_id", self.project_id);
      f("bytes_done", self.bytes_done);
      f("bytes_total", self.bytes_total);
      f("current", self.current);
      f("total", self.total);
    }
  };
  struct Verifying {
    static constexpr const char* tag = "verifying";
    static constexpr const char* name = "Verifying";
    std::string instance_id;
    std::string project_id;
    double bytes_done;
    std::uint32_t current;
    std::uint32_t total;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("instance_id", self.instance_id);
      f("project_id", self.project_id);
      f("bytes_done", self.bytes_done);
      f("current", self.current);
      f("total", self.total);
    }
  };
  // The commit; `current` equals `total` by then.
  struct Copying {
    static constexpr const char* tag = "copying";
    static constexpr const char* name = "Copying";
    std::string instance_id;
    std::string project_id;
    std::uint32_t current;
    std::uint32_t total;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("instance_id", self.instance_id);
      f("project_id", self.project_id);
      f("current", self.current);
      f("total", self.total);
    }
  };

  using Value = std::variant<Downloading, Verifying, Copying>;
  Value value;

  static constexpr std::string_view kEvent = "mod-install-progress";
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::commands", "ModInstallProgress", "phase",
                                         " Streamed progress of one mod install operation."};
};

}  // namespace quarnel::mods

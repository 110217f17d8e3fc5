#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "forge/build_list.hpp"
#include "forge/installer_files.hpp"
#include "verify/install_profile.hpp"

// The client-side processors of a transitional or modern installer: what they must produce,
// the environment they run in, and the run itself with every output checked by SHA-1. The game's
// jar they read is checked while the first of them starts, and settled before anything it built
// is checked or kept.
namespace quarnel::forge {

// One processor phase at a time in the process; launches read the counter and refuse while it
// is above zero.
std::mutex& processor_run_lock();
std::uint64_t processor_runs_in_flight();

// Raises the counter for its lifetime.
class InFlight {
 public:
  InFlight();
  ~InFlight();
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

// Whether a game runs or a launch holds its start slot.
bool game_running_or_starting();

struct DeclaredOutput {
  std::string processor;
  std::filesystem::path path;
  std::string sha1;
};

// All client-side processors' outputs, in profile order.
tl::expected<std::vector<DeclaredOutput>, std::string> client_side_outputs(
    const verify::InstallProfile& profile, const std::filesystem::path& libraries_root);
// The profile's patched client jar ("PATCHED" data), relative to the libraries folder.
std::optional<std::string> patched_client_path(const verify::InstallProfile& profile);

// True when an output is missing or differs, or the patched jar is not a regular file.
Result<bool> outputs_need_run(const std::vector<DeclaredOutput>& outputs,
                              const std::optional<std::filesystem::path>& patched);

// Runs every client-side processor in profile order: all prepared first, then each run unless
// its outputs are current, and each output verified afterwards.
Result<void> run_client_processors(std::string_view installer,
                                   const verify::InstallProfile& profile, const ProcessorEnv& env);

struct ProcessorRequest {
  std::string version_id;
  ForgeFlavor flavor = ForgeFlavor::Forge;
  std::string loader_version;
  std::string game_version;
};

// Brings the libraries folder to what the profile's client processors produce, for an
// installer already read and verified. Nothing runs when the outputs are current; processors
// never run while a game runs or starts.
Result<void> ensure_processor_outputs(core::App& app, const ProcessorRequest& request,
                                      std::string_view installer,
                                      const verify::InstallProfile& profile);

// The install pipeline's step for an installed Forge or NeoForge version.
Result<void> run_forge_processors(core::App& app, const ProcessorRequest& request,
                                  const std::string& main_class);

}  // namespace quarnel::forge

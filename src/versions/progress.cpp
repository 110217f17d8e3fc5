/*
 * Builds progress records and hands them to the app's event hub. The result of the send is
 * discarded, so a failed event cannot stop an install.
 */
#include "versions/progress.hpp"

#include "ipc/events.hpp"

namespace quarnel::versions {

void emit_install_progress(core::App& app, const InstallProgress& progress) {
  (void)ipc::emit(app.events(), progress);
}

void emit_install_phase(core::App& app, std::string_view version_id, InstallPhase phase,
                        std::uint32_t done, std::uint32_t total, double bytes_done) {
  emit_install_progress(
      app, InstallProgress{std::string(version_id), phase, done, total, bytes_done, std::nullopt});
}

}  // namespace quarnel::versions

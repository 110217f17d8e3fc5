#pragma once

#include <cstdint>
#include <string_view>

#include "core/app.hpp"
#include "versions/install_progress.hpp"

namespace quarnel::versions {

// Sends "install-progress"; a failed send is dropped.
void emit_install_progress(core::App& app, const InstallProgress& progress);

// The same with no sub-step label.
void emit_install_phase(core::App& app, std::string_view version_id, InstallPhase phase,
                        std::uint32_t done, std::uint32_t total, double bytes_done = 0);

}  // namespace quarnel::versions

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "error/error.hpp"

// The version the user chose to skip, kept in app.json, and the skip still worth mentioning.
namespace quarnel::update {

// The stored text itself while it names a release newer than `running`; otherwise none.
std::optional<std::string> effective_skip(const std::optional<std::string>& stored,
                                          std::string_view running);

Result<std::optional<std::string>> update_dismiss(core::App& app, std::string version);
Result<std::optional<std::string>> update_clear_dismissed(core::App& app);
Result<std::optional<std::string>> update_skipped_version(core::App& app);

}  // namespace quarnel::update

#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/command.hpp"
#include "l10n/prefill/estimate.hpp"
#include "l10n/prefill/glossary.hpp"
#include "l10n/prefill/plan.hpp"
#include "l10n/prefill/provider.hpp"
#include "l10n/prefill/records.hpp"

// The pre-fill run: one per instance, from the scan of missing keys through the free answers and
// the model phases to the rebuilt pack.
namespace quarnel::l10n::prefill {

// Every key of the enabled mods with neither a translation in the mod nor an override, for one
// language (one namespace when given), namespace by namespace, keys ascending.
Result<std::vector<MissingKey>> scan_missing_units(const std::filesystem::path& instance_dir,
                                                   const std::filesystem::path& l10n_dir, std::string_view code,
                                                   const std::optional<std::string>& namespace_);

struct RunInputs {
  ProviderConfig provider;
  std::filesystem::path instance_dir;
  std::filesystem::path l10n_dir;
  std::string lang;
  std::optional<std::string> namespace_;
  Glossary glossary;
  std::filesystem::path cache_file;
};
Result<RunInputs> prefill_run_inputs(const data_root::DataRoot& root, std::string_view instance_id, std::string lang,
                                     std::optional<std::string> namespace_);

using ProgressSink = std::function<void(const PrefillProgress&)>;
// The run itself; errors before the free answers are the result, later ones land in `failed`.
Result<RunSummary> run_prefill(core::App& app, std::string instance_id, std::string lang,
                               std::optional<std::string> namespace_, const ProgressSink& progress);

Result<PrefillEstimate> l10n_prefill_estimate(core::App& app, std::string instance_id, std::string lang,
                                              std::optional<std::string> namespace_);
Result<RunSummary> l10n_prefill_start(core::App& app, std::string instance_id, std::string lang,
                                      std::optional<std::string> namespace_, ipc::Channel<PrefillProgress> on_progress);

}  // namespace quarnel::l10n::prefill

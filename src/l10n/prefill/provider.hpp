#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/settings/settings.hpp"
#include "ipc/command.hpp"

// The AI translation providers: default models, keys in the credential store, and the short
// texts a failed request may leave in logs and errors.
namespace quarnel::l10n::prefill {

inline constexpr std::string_view kKeyService = "quarnel-ai-api-key";

// The cloud providers' default models; the local provider has none and is never listed.
std::vector<instances::ProviderDefault> provider_defaults();
std::optional<std::string> default_model(instances::AiProvider provider);

// The details of a refused request: every occurrence of the key replaced by "<redacted>", then
// the first 800 bytes read as UTF-8 (invalid bytes replaced) and cut to 200 characters. A
// provider's error body can echo the key.
std::string provider_error_details(std::string_view body, std::string_view key);

// For log lines: never a provider's details, which may hold the key.
std::string prefill_failure_summary(const Error& error);

// The trimmed stored key; none when absent or blank.
Result<std::optional<std::string>> read_ai_key(instances::AiProvider provider);

Result<bool> l10n_prefill_key_status(core::App& app, instances::AiProvider provider);
Result<std::monostate> l10n_prefill_set_key(core::App& app, instances::AiProvider provider, std::string key);
Result<std::monostate> l10n_prefill_cancel(core::App& app, std::string instance_id);
std::vector<instances::ProviderDefault> l10n_prefill_provider_defaults();

// The pre-fill commands whose bodies exist, in registry order.
void register_prefill_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::l10n::prefill

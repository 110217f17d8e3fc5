#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/settings/settings.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"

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

// ConsentedChannelDisabled {"ai_translation"} unless the user allowed AI translation.
Result<void> check_ai_consent(const data_root::DataRoot& root);

struct ProviderConfig {
  instances::AiProvider provider = instances::AiProvider::Anthropic;
  std::string model;
  std::optional<std::string> key;  // cloud providers only
  std::uint16_t local_port = 0;
  std::string endpoint;  // cloud providers: the user's setting
};
// From app.json and the credential store. A cloud provider without an endpoint fails before its
// key is read; without a key it fails before anything is sent.
Result<ProviderConfig> resolve_prefill_provider(const data_root::DataRoot& root);

inline constexpr std::chrono::seconds kProviderTimeout{180};
// One chat-completions POST; the body of a 2xx answer, else L10nPrefillProvider with the
// redacted details. The local provider goes to 127.0.0.1 only, without a key.
Result<std::string> prefill_http_request(const ProviderConfig& config, std::string body);

Result<std::monostate> l10n_prefill_test_key(core::App& app);

Result<bool> l10n_prefill_key_status(core::App& app, instances::AiProvider provider);
Result<std::monostate> l10n_prefill_set_key(core::App& app, instances::AiProvider provider, std::string key);
Result<std::monostate> l10n_prefill_cancel(core::App& app, std::string instance_id);
std::vector<instances::ProviderDefault> l10n_prefill_provider_defaults();

// The pre-fill commands whose bodies exist, in registry order.
void register_prefill_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::l10n::prefill

/*
 * Turns the user's AI settings and stored key into chat requests, and exposes this to the page as
 * commands. A request goes through a fixed chain: consent is checked, app.json and the credential
 * store are resolved into a ProviderConfig, and the POST goes either to loopback or through the
 * gated network client. Each step returns a Result, and the first failure is passed on, so nothing
 * is sent once a check has failed. Error bodies are stripped of the key before they enter an
 * error. The resolving and sending functions do not check consent themselves, so a caller must do
 * that first.
 */
#include "l10n/prefill/provider.hpp"

#include <fmt/format.h>

#include "data_root/blockers/prefill_check.hpp"
#include "instances/settings/app_file.hpp"
#include "l10n/prefill/run.hpp"
#include "l10n/prefill/verify.hpp"
#include "network/request.hpp"
#include "platform/credential_store.hpp"
#include "util/lossy_utf8.hpp"
#include "util/token_enum.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n::prefill {

using instances::AiProvider;
namespace v = error::variants;

// None for the local provider, since only the user knows which models their server offers. The
// switch has no default branch, which lets a compiler warn when a new provider is not handled; the
// final return covers a value outside the enumerators.
std::optional<std::string> default_model(AiProvider provider) {
  switch (provider) {
    case AiProvider::Anthropic: return "claude-haiku-4-5-20251001";
    case AiProvider::Gemini: return "gemini-3.6-flash";
    case AiProvider::Groq: return "llama-3.3-70b-versatile";
    case AiProvider::Local: return std::nullopt;
  }
  return std::nullopt;
}

// Tries the providers in a fixed order and keeps those with a default model, so a provider given a
// default in default_model appears here as long as it is in this list.
std::vector<instances::ProviderDefault> provider_defaults() {
  std::vector<instances::ProviderDefault> out;
  for (const auto p : {AiProvider::Anthropic, AiProvider::Gemini, AiProvider::Groq, AiProvider::Local})
    if (auto model = default_model(p)) out.push_back({p, *model});
  return out;
}

// The order matters: the key is replaced in the full body first, because cutting first could leave
// part of a key that no longer matches. An empty key skips the replacement, as an empty search
// text would match at every position. The search resumes 10 characters on, the length of
// "<redacted>", so a key that occurs inside that word cannot match its own replacement forever.
std::string provider_error_details(std::string_view body, std::string_view key) {
  std::string redacted(body);
  if (!key.empty())
    for (std::size_t at = redacted.find(key); at != std::string::npos; at = redacted.find(key, at + 10))
      redacted.replace(at, key.size(), "<redacted>");
  // The byte cut may fall inside a multi-byte character; the lossy conversion turns such a
  // remainder into valid text.
  const std::string text = util::lossy_utf8(std::string_view(redacted).substr(0, 800));
  std::size_t i = 0;
  // Steps over whole characters, so the final cut never splits one. The minimum step of 1 keeps
  // the loop moving even if a sequence length of 0 is returned.
  for (std::size_t chars = 0; i < text.size() && chars < 200; ++chars)
    i += std::max<std::size_t>(1, util::utf8_sequence_length(text, i));
  return text.substr(0, i);
}

// Provider failures are reduced to name and status, for example "provider groq, HTTP 401", and
// network failures to the URL. Any other error gives its own message, so a new error type that can
// hold provider text needs its own branch here.
std::string prefill_failure_summary(const Error& error) {
  if (const auto* p = error.get<v::L10nPrefillProvider>()) return fmt::format("provider {}, HTTP {}", p->provider, p->status);
  if (const auto* n = error.get<v::Network>()) return fmt::format("network failure for {}", n->url);
  return error.message();
}

// Keeps three outcomes apart: a store that could not be read is an error, an absent or blank entry
// is a success holding no key, and otherwise the trimmed key is returned.
Result<std::optional<std::string>> read_ai_key(AiProvider provider) {
  auto stored = platform::read_secret(kKeyService, util::to_token(provider));
  if (!stored) return error::fail(std::move(stored.error()));
  if (!*stored) return std::optional<std::string>{};
  // A view into the stored string, so the key has to be copied before that string goes away.
  const std::string_view trimmed = util::trim_white_space(**stored);
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(trimmed));
}

// Reads app.json on every call, so withdrawn consent takes effect at the next check. An unreadable
// file is an error too and never counts as consent.
Result<void> check_ai_consent(const data_root::DataRoot& root) {
  auto app = instances::read_app_json(root.app_file());
  if (!app) return error::fail(std::move(app.error()));
  if (!app->general.allow_ai_translation) return error::fail(v::ConsentedChannelDisabled{.channel = "ai_translation"});
  return {};
}

// Settles the model first, then the endpoint, then the key, and reports the first one that is
// missing. For example, Groq with an empty model setting gets the built-in default, but with a
// blank endpoint it fails before the credential store is touched.
Result<ProviderConfig> resolve_prefill_provider(const data_root::DataRoot& root) {
  auto app = instances::read_app_json(root.app_file());
  if (!app) return error::fail(std::move(app.error()));
  const auto& general = app->general;
  ProviderConfig out;
  out.provider = general.ai_provider;
  out.local_port = general.ai_local_port;
  const std::string id(util::to_token(out.provider));
  const std::string_view model = util::trim_white_space(general.ai_model);
  if (!model.empty()) out.model = std::string(model);
  else if (auto fallback = default_model(out.provider)) out.model = *fallback;
  else
    return error::fail(v::L10nPrefillProvider{
        .provider = id,
        .status = 0,
        .details = "No model name configured. Set Settings → Integrations → AI translation → Model to a model "
                   "your local server serves."});
  // The local provider is complete with a model and a port, so its endpoint stays empty and its
  // key unset.
  if (out.provider == AiProvider::Local) return out;
  out.endpoint = std::string(util::trim_white_space(general.ai_endpoints.of(out.provider)));
  if (out.endpoint.empty())
    return error::fail(v::L10nPrefillProvider{
        .provider = id,
        .status = 0,
        .details = "No endpoint configured. Set Settings → Integrations → AI translation → Endpoint."});
  auto key = read_ai_key(out.provider);
  if (!key) return error::fail(std::move(key.error()));
  if (!*key) return error::fail(v::L10nPrefillKeyMissing{.provider = id});
  out.key = std::move(*key);
  return out;
}

// The lambda gives both routes one result type, and the body is moved in whichever branch runs.
// Transport errors are passed on unchanged; a status outside 200 to 299 becomes a provider error.
Result<std::string> prefill_http_request(const ProviderConfig& config, std::string body) {
  const std::string id(util::to_token(config.provider));
  auto answer = [&]() -> Result<network::GatedResponse> {
    if (config.provider == AiProvider::Local)
      return network::loopback_post(config.local_port, "/v1/chat/completions", {{"content-type", "application/json"}},
                                    std::move(body), "l10n/prefill", kProviderTimeout);
    // Repeats the key check of the resolver for configurations built some other way, so an empty
    // bearer token is never sent.
    if (!config.key || config.key->empty()) return error::fail(v::L10nPrefillKeyMissing{.provider = id});
    return network::network_post(config.endpoint,
                                 {{"authorization", "Bearer " + *config.key}, {"content-type", "application/json"}},
                                 std::move(body), "l10n-prefill", kProviderTimeout);
  }();
  if (!answer) return error::fail(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    return error::fail(v::L10nPrefillProvider{.provider = id,
                                              .status = answer->status,
                                              .details = provider_error_details(answer->body, config.key.value_or(""))});
  // The explicit move avoids a copy, as returning a member of a local object does not move it by
  // itself.
  return std::move(answer->body);
}

// Success means that the provider answered with a 2xx status; the reply itself is not parsed or
// compared with "OK".
Result<std::monostate> l10n_prefill_test_key(core::App& app) {
  // Without consent nothing is read and nothing is sent: the request carries the user's key.
  if (auto ok = check_ai_consent(app.data_root()); !ok) return error::fail(std::move(ok.error()));
  auto config = resolve_prefill_provider(app.data_root());
  if (!config) return error::fail(std::move(config.error()));
  auto sent = prefill_http_request(*config, chat_request_body(config->model, "Reply with the single word OK.", "OK"));
  if (!sent) return error::fail(std::move(sent.error()));
  return std::monostate{};
}

// Reports only whether a key exists, never the key. The app is unused because keys are stored per
// provider, not per instance.
Result<bool> l10n_prefill_key_status(core::App&, AiProvider provider) {
  auto key = read_ai_key(provider);
  if (!key) return error::fail(std::move(key.error()));
  return key->has_value();
}

Result<std::monostate> l10n_prefill_set_key(core::App&, AiProvider provider, std::string key) {
  // Trimmed before it is stored as after it is read: a pasted line break never goes out.
  const std::string_view trimmed = util::trim_white_space(key);
  // A blank key such as " \t" trims to nothing and deletes the entry instead of storing an empty
  // one.
  auto done = trimmed.empty() ? platform::delete_secret(kKeyService, util::to_token(provider))
                              : platform::write_secret(kKeyService, util::to_token(provider), trimmed);
  if (!done) return error::fail(std::move(done.error()));
  return std::monostate{};
}

// Succeeds whether or not the instance has a run, and does not wait for one to stop.
Result<std::monostate> l10n_prefill_cancel(core::App&, std::string instance_id) {
  data_root::prefill_runs().cancel(instance_id);
  return std::monostate{};
}

std::vector<instances::ProviderDefault> l10n_prefill_provider_defaults() { return provider_defaults(); }

// The argument names are those the page uses, in camelCase and in the order of the function's
// parameters, so a changed signature needs its list changed too.
void register_prefill_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&l10n_prefill_estimate>(
      "l10n_prefill_estimate", Mode::Async, {"app", "instanceId", "lang", "namespace"},
      " What a pre-fill run would do, before committing to it: missing keys, units answered for\n"
      " free, units for the model and their approximate tokens. Goes through the same checks as\n"
      " a run, so a missing key or model name shows here first."));
  registry.add(ipc::def_command<&l10n_prefill_start>(
      "l10n_prefill_start", Mode::Async, {"app", "instanceId", "lang", "namespace", "onProgress"},
      " Fills the instance's missing translations for the language (one namespace, or all when\n"
      " null) from the cache, vanilla Minecraft and the configured AI provider, every answer\n"
      " checked, then rebuilds the pack. A failure part-way is reported in `failed` beside what\n"
      " was saved before it."));
  // Synchronous, as it only asks the run to stop; commands that use the credential store or the
  // network are registered as Async.
  registry.add(ipc::def_command<&l10n_prefill_cancel>(
      "l10n_prefill_cancel", Mode::Sync, {"app", "instanceId"},
      " Asks the instance's pre-fill run to stop; it answers with what it had done. Nothing\n"
      " happens when no run is in progress."));
  registry.add(ipc::def_command<&l10n_prefill_set_key>(
      "l10n_prefill_set_key", Mode::Async, {"app", "provider", "key"},
      " Stores the provider's API key in the credential store, trimmed; an empty key clears it.\n"
      " A stored key is never sent back to the page."));
  registry.add(ipc::def_command<&l10n_prefill_key_status>(
      "l10n_prefill_key_status", Mode::Async, {"app", "provider"},
      " Whether a non-blank API key is stored for the provider."));
  registry.add(ipc::def_command<&l10n_prefill_provider_defaults>("l10n_prefill_provider_defaults", Mode::Sync, ""));
  registry.add(ipc::def_command<&l10n_prefill_test_key>(
      "l10n_prefill_test_key", Mode::Async, {"app"},
      " Sends the configured provider the smallest chat request with the stored key: success\n"
      " when it was accepted; authentication, endpoint and model failures come back as errors."));
}

}  // namespace quarnel::l10n::prefill

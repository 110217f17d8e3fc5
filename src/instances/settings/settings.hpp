/*
 * Declares the application-wide preferences as one record, the enums and small records it is built
 * from, and a patch record with an optional for each setting. Enums carry a name table and a type
 * description; records carry a kSpec and a kFields tuple that pairs JSON names with member
 * pointers. A block read from app.json goes through resolved and is changed through
 * merge_general_patch, and both keep the legacy tray switch in step with the window action. The
 * codec specialization at the end must be declared before anything instantiates Codec for
 * StoredStartWindow.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "instances/settings/gpu_preference.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The settings vocabulary, the general settings block of app.json and the patch the front end
// changes it with.
namespace quarnel::instances {

// ---- vocabulary ----

enum class ThemePreference { System, Light, Dark };
// Each row joins an enumerator to its token and its identifier. The token is the word the settings
// JSON carries, so changing one leaves files written earlier with a word the table no longer
// holds.
inline constexpr util::EnumName<ThemePreference> theme_preference_names[] = {
    {ThemePreference::System, "system", "System"},
    {ThemePreference::Light, "light", "Light"},
    {ThemePreference::Dark, "dark", "Dark"},
};
// The argument's value is ignored; its type selects the overload, and an unqualified call finds it
// through the enum's own namespace. The span stays valid because the array has static storage.
constexpr std::span<const util::EnumName<ThemePreference>> enum_names(ThemePreference) {
  return theme_preference_names;
}
constexpr ipc::TypeMeta type_meta(ThemePreference) {
  return {"quarnel_lib::instances::schema", "ThemePreference",
          " Colour theme of the interface; `system` follows the operating system."};
}
QUARNEL_TOKEN_ENUM_JSON(ThemePreference)

enum class GameStartWindow { Keep, Minimise, HideToTray };
// The legacy switch can express two of these rows: true stands for hide_to_tray and false for
// keep. Minimise has no counterpart there, which is why the merge treats it separately when the
// switch is turned off.
inline constexpr util::EnumName<GameStartWindow> game_start_window_names[] = {
    {GameStartWindow::Keep, "keep", "Keep"},
    {GameStartWindow::Minimise, "minimise", "Minimise"},
    {GameStartWindow::HideToTray, "hide_to_tray", "HideToTray"},
};
constexpr std::span<const util::EnumName<GameStartWindow>> enum_names(GameStartWindow) {
  return game_start_window_names;
}
constexpr ipc::TypeMeta type_meta(GameStartWindow) {
  return {"quarnel_lib::instances::schema", "GameStartWindow",
          " What the launcher window does when the first game starts; it comes back when a game "
          "closes."};
}
// These strings name no enumerator, so position is the only link: entry 1, the minimised text,
// belongs to Minimise, which is 1 in the enum. Reordering the enum means reordering this array
// with it.
inline constexpr std::string_view game_start_window_docs[] = {
    " The window stays as it is.",
    " The window is minimised.",
    " The window is hidden and the tray icon shown.",
};
// Selected by type like enum_names; of the enums in this header, GameStartWindow alone has a text
// for each value.
constexpr std::span<const std::string_view> variant_docs(GameStartWindow) {
  return game_start_window_docs;
}
QUARNEL_TOKEN_ENUM_JSON(GameStartWindow)

enum class ExplanationLevel { Basic, Advanced };
inline constexpr util::EnumName<ExplanationLevel> explanation_level_names[] = {
    {ExplanationLevel::Basic, "basic", "Basic"},
    {ExplanationLevel::Advanced, "advanced", "Advanced"},
};
constexpr std::span<const util::EnumName<ExplanationLevel>> enum_names(ExplanationLevel) {
  return explanation_level_names;
}
constexpr ipc::TypeMeta type_meta(ExplanationLevel) {
  return {"quarnel_lib::instances::schema", "ExplanationLevel",
          " How verbose onboarding and help texts are: plain language or the technical wording."};
}
QUARNEL_TOKEN_ENUM_JSON(ExplanationLevel)

enum class AiProvider { Anthropic, Gemini, Groq, Local };
// The three hosted rows correspond to the members of AiEndpoints; local has none there because its
// address follows from ai_local_port. Another hosted provider needs a row here, a member and a
// field entry there, and a case in AiEndpoints::of.
inline constexpr util::EnumName<AiProvider> ai_provider_names[] = {
    {AiProvider::Anthropic, "anthropic", "Anthropic"},
    {AiProvider::Gemini, "gemini", "Gemini"},
    {AiProvider::Groq, "groq", "Groq"},
    {AiProvider::Local, "local", "Local"},
};
constexpr std::span<const util::EnumName<AiProvider>> enum_names(AiProvider) {
  return ai_provider_names;
}
constexpr ipc::TypeMeta type_meta(AiProvider) {
  return {"quarnel_lib::instances::schema", "AiProvider",
          " The translation backend of the AI pre-fill. `local` is an OpenAI-compatible server on\n"
          " 127.0.0.1 and needs no key."};
}
QUARNEL_TOKEN_ENUM_JSON(AiProvider)

// Opt-in clean-up of old game logs; latest.log and debug.log are always kept.
struct LogRetentionPolicy {
  bool enabled = false;  // never delete the user's logs without an explicit opt-in
  // The two limits are separate tests: 12 files of 5 MB make 60 MB, inside the limit of 100 MB,
  // yet are 2 over this one.
  std::uint32_t max_files = 10;
  std::uint32_t max_total_mb = 100;

  bool operator==(const LogRetentionPolicy&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "LogRetentionPolicy",
      " Opt-in automatic clean-up of old game logs. `latest.log` and `debug.log` are always kept;\n"
      " both limits apply together."};
  // A member pointer here can name only a member declared above it, so this tuple has to stay
  // below the data members.
  static constexpr auto kFields =
      std::tuple(ipc::field("enabled", &LogRetentionPolicy::enabled).defaulted(),
                 ipc::field("max_files", &LogRetentionPolicy::max_files)
                     .defaulted()
                     .doc(" Keep at most this many non-protected log files."),
                 ipc::field("max_total_mb", &LogRetentionPolicy::max_total_mb)
                     .defaulted()
                     .doc(" Keep the non-protected files under this many megabytes in all."));
};

// The model a hosted provider uses when the Model field is empty.
struct ProviderDefault {
  // The model text belongs to this provider alone, so whoever fills the record sets both members.
  AiProvider provider = AiProvider::Anthropic;
  std::string model;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "ProviderDefault",
      " The model a hosted provider uses when no model is set; shown as a placeholder."};
  static constexpr auto kFields = std::tuple(ipc::field("provider", &ProviderDefault::provider),
                                             ipc::field("model", &ProviderDefault::model));
};

// The Java one major version runs on, for every instance and server that names none.
struct JavaDefault {
  // Starts at 0, which is no Java major version, so a default-built row fits no game version until
  // it is filled in.
  std::uint32_t major = 0;
  std::string path;

  // Also used when two java_defaults lists are compared, where row order counts: 17 then 21
  // differs from 21 then 17.
  bool operator==(const JavaDefault&) const = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "JavaDefault",
      " One row of Settings → Game → Java: the Java every instance and server\n"
      " whose Minecraft version needs `major` uses, unless it chose another."};
  static constexpr auto kFields =
      std::tuple(ipc::field("major", &JavaDefault::major), ipc::field("path", &JavaDefault::path));
};

// The window action as app.json holds it: absent until `resolved` decides it. Read leniently,
// because older files may hold values this version never wrote (see the codec below).
struct StoredStartWindow {
  // The wrapper gives this field a type of its own, so the lenient codec at the end of the file
  // applies here alone. The patch holds a bare std::optional<GameStartWindow>, which that codec
  // does not cover, so leniency towards old files does not extend to changes.
  std::optional<GameStartWindow> value;
  bool operator==(const StoredStartWindow&) const = default;
};

// The chat-completions address the user entered for each cloud provider, by provider id; empty
// until set. The local provider is always 127.0.0.1 at `ai_local_port`.
struct AiEndpoints {
  std::string anthropic;
  std::string gemini;
  std::string groq;
  bool operator==(const AiEndpoints&) const = default;

  // The entry of a cloud provider; empty for the local one.
  const std::string& of(AiProvider provider) const {
    // The function returns a reference, so the fallback has to outlive the call; a non-static
    // local would leave the caller with a dangling one. The other results are members and live no
    // longer than this AiEndpoints object.
    static const std::string none;
    // There is no default case, so a compiler that checks switches over enums can point out a
    // provider added without one. Such a provider would otherwise fall through to the shared empty
    // entry.
    switch (provider) {
      case AiProvider::Anthropic: return anthropic;
      case AiProvider::Gemini: return gemini;
      case AiProvider::Groq: return groq;
      case AiProvider::Local: break;
    }
    return none;
  }

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "AiEndpoints",
                                         " The chat-completions address of each cloud provider."};
  static constexpr auto kFields = std::tuple(ipc::field("anthropic", &AiEndpoints::anthropic).defaulted(),
                                             ipc::field("gemini", &AiEndpoints::gemini).defaulted(),
                                             ipc::field("groq", &AiEndpoints::groq).defaulted());
};

// ---- the general block ----

struct GeneralSettings {
  // Derived data once the record is resolved: true exactly when the action is HideToTray. While an
  // action is present, changing this switch alone has no lasting effect, because resolved
  // overwrites it from the action.
  bool hide_to_tray_during_game = false;
  // Absent in a plain GeneralSettings{}; default_general_settings fills it with Keep, since the
  // switch above starts false.
  StoredStartWindow game_start_window;
  ThemePreference theme = ThemePreference::System;
  bool check_updates_on_startup = true;
  std::string language = "ru";
  ExplanationLevel explanation_level = ExplanationLevel::Basic;
  bool compact_mode = false;
  GpuPreference gpu_preference = GpuPreference::Auto;
  LogRetentionPolicy log_retention;
  // Unsigned, so a negative number cannot serve as a marker; 0 takes the role of "never expires".
  std::uint32_t mod_metadata_ttl_days = 7;
  // The merge stores a number such as 40 unchanged, and the limits apply only where the upload
  // uses it. Other code that reads this field has to apply the rules for 0 and for the cap of 16
  // itself.
  std::uint32_t sftp_upload_concurrency = 4;
  std::vector<std::string> hidden_sidebar_buttons;
  std::vector<JavaDefault> java_defaults;
  bool allow_server_ping = true;
  bool settings_sync_new_instances = false;
  bool register_url_scheme = false;
  bool allow_ai_translation = false;
  AiProvider ai_provider = AiProvider::Anthropic;
  std::string ai_model;
  // Sixteen bits cover exactly the port range, 0 to 65535.
  std::uint16_t ai_local_port = 11434;
  AiEndpoints ai_endpoints;
  bool discord_presence_enabled = true;
  // Independent of check_updates_on_startup in this record: merging either one leaves the other as
  // stored.
  bool auto_update_enabled = true;
  bool discord_presence_hide_server = false;

  // Compares the window fields as stored, not as resolved: GeneralSettings{} has no action and so
  // differs from default_general_settings(), which holds Keep, although window_action gives Keep
  // for both.
  bool operator==(const GeneralSettings&) const = default;

  using S = GeneralSettings;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::schema", "GeneralSettings",
                                         " The user's application-wide preferences."};
  // S only shortens the member pointers. The JSON name is a string separate from the member, so a
  // member can be renamed without changing the file format as long as its string stays.
  static constexpr auto kFields = std::tuple(
      ipc::field("hide_to_tray_during_game", &S::hide_to_tray_during_game)
          .defaulted()
          .doc(" The window switch of earlier versions; mirrors `game_start_window == "
               "hide_to_tray`\n"
               " so that an older version reading this file still follows the user's choice."),
      ipc::field("game_start_window", &S::game_start_window)
          .defaulted()
          .doc(" What the launcher window does when a game starts."),
      ipc::field("theme", &S::theme).defaulted(),
      ipc::field("check_updates_on_startup", &S::check_updates_on_startup)
          .defaulted()
          .doc(" Look for a newer release at start and show a notice; installing always takes a "
               "click."),
      ipc::field("language", &S::language)
          .defaulted()
          .doc(" \"system\" or a BCP-47 code; stored as given, the front end validates it."),
      ipc::field("explanation_level", &S::explanation_level).defaulted(),
      ipc::field("compact_mode", &S::compact_mode)
          .defaulted()
          .doc(" The launcher is in the compact launch pad."),
      ipc::field("gpu_preference", &S::gpu_preference)
          .defaulted()
          .doc(" The GPU the game should prefer; applied at launch and to every managed Java "
               "runtime."),
      ipc::field("log_retention", &S::log_retention).defaulted(),
      ipc::field("mod_metadata_ttl_days", &S::mod_metadata_ttl_days)
          .defaulted()
          .doc(" Days a cached mod summary stays fresh; 0 means it never expires."),
      ipc::field("sftp_upload_concurrency", &S::sftp_upload_concurrency)
          .defaulted()
          .doc(" Files a server upload sends at once; the upload reads 0 as 4 and caps it at 16."),
      ipc::field("hidden_sidebar_buttons", &S::hidden_sidebar_buttons)
          .defaulted()
          .doc(" Ids of the sidebar buttons the user hid; unknown ids are ignored by the front "
               "end."),
      ipc::field("java_defaults", &S::java_defaults)
          .defaulted()
          .doc(" The Java each major version runs on; empty means the managed runtime everywhere."),
      ipc::field("allow_server_ping", &S::allow_server_ping)
          .defaulted()
          .doc(" Consent to ping the user's saved multiplayer servers."),
      ipc::field("settings_sync_new_instances", &S::settings_sync_new_instances)
          .defaulted()
          .doc(" New instances join every settings-sync kind their game version supports."),
      ipc::field("register_url_scheme", &S::register_url_scheme)
          .defaulted()
          .doc(" A retired consent; only the start-up clean-up reads it, then clears it."),
      ipc::field("allow_ai_translation", &S::allow_ai_translation)
          .defaulted()
          .doc(" Consent for the translation pre-fill to reach a model provider."),
      ipc::field("ai_provider", &S::ai_provider).defaulted(),
      ipc::field("ai_model", &S::ai_model)
          .defaulted()
          .doc(" The model name sent to the provider; empty means the provider's default."),
      ipc::field("ai_local_port", &S::ai_local_port)
          .defaulted()
          .doc(" Port of the local OpenAI-compatible server on 127.0.0.1."),
      ipc::field("ai_endpoints", &S::ai_endpoints)
          .defaulted()
          .doc(" The chat-completions address of each cloud provider; none is set until the user\n"
               " enters one, and the allowlist still decides whether it may be reached."),
      ipc::field("discord_presence_enabled", &S::discord_presence_enabled).defaulted(),
      ipc::field("auto_update_enabled", &S::auto_update_enabled)
          .defaulted()
          .doc(" Download, verify and install newer versions without being asked."),
      ipc::field("discord_presence_hide_server", &S::discord_presence_hide_server)
          .defaulted()
          .doc(" Presence says only that the user is on a server, not which."));
};

// The window action of a record, decided the way `resolved` decides it.
GameStartWindow window_action(const GeneralSettings& settings);

// The record with the window action decided and the legacy switch mirrored: what every caller
// of the app.json reader receives.
GeneralSettings resolved(GeneralSettings settings);

// The record default: a fresh data root's settings.
GeneralSettings default_general_settings();

// ---- the patch ----

// A field-level change to GeneralSettings: absent and null leave a field as stored, lists and
// records are replaced whole, nothing is clamped. Every field of GeneralSettings has its member
// here, with the same name and value type.
struct GeneralSettingsPatch {
  // Counts only when game_start_window below is empty. From a stored Minimise, true gives
  // HideToTray, while false keeps Minimise.
  std::optional<bool> hide_to_tray_during_game;
  // Sets both stored fields: Minimise merged over a stored HideToTray gives Minimise and turns the
  // legacy switch to false.
  std::optional<GameStartWindow> game_start_window;
  std::optional<ThemePreference> theme;
  std::optional<bool> check_updates_on_startup;
  std::optional<std::string> language;
  std::optional<ExplanationLevel> explanation_level;
  std::optional<bool> compact_mode;
  std::optional<GpuPreference> gpu_preference;
  // Replaced as one value, so start from the stored policy when changing a single limit. A
  // LogRetentionPolicy built with just max_files = 20 carries enabled = false, and merging it
  // switches a stored clean-up off.
  std::optional<LogRetentionPolicy> log_retention;
  std::optional<std::uint32_t> mod_metadata_ttl_days;
  std::optional<std::uint32_t> sftp_upload_concurrency;
  // An empty list is a value, not a gap: it clears the stored ids, whereas an empty optional
  // leaves them.
  std::optional<std::vector<std::string>> hidden_sidebar_buttons;
  // The list has no merging by major: with rows for 17 and 21 stored, a patch holding only a row
  // for 21 drops the one for 17.
  std::optional<std::vector<JavaDefault>> java_defaults;
  std::optional<bool> allow_server_ping;
  std::optional<bool> settings_sync_new_instances;
  std::optional<bool> register_url_scheme;
  std::optional<bool> allow_ai_translation;
  // Changing the provider leaves ai_model as stored, since each of these members merges on its
  // own; a sender that wants another model with it includes both in the patch.
  std::optional<AiProvider> ai_provider;
  std::optional<std::string> ai_model;
  std::optional<std::uint16_t> ai_local_port;
  // The three addresses are overwritten together, so changing one means copying the other two from
  // the stored record first.
  std::optional<AiEndpoints> ai_endpoints;
  std::optional<bool> discord_presence_enabled;
  std::optional<bool> auto_update_enabled;
  std::optional<bool> discord_presence_hide_server;

  using P = GeneralSettingsPatch;
  // The stored block's kSpec does not set deny_unknown_fields, so this strictness is particular to
  // changes. A misspelt compact_mod is refused rather than passing for a patch that changed
  // nothing.
  static constexpr ipc::RecordSpec kSpec{
      .module_path = "quarnel_lib::instances::schema",
      .name = "GeneralSettingsPatch",
      .documentation =
          " A field-level change to `GeneralSettings`.\n"
          "\n"
          " Every member is optional; absent and `null` both leave the stored value unchanged.\n"
          " A member this back end does not know rejects the whole patch. Lists and\n"
          " `log_retention` are replaced whole; no value is clamped.",
      .deny_unknown_fields = true};
  // A new setting needs a member and a field entry in GeneralSettings, the same pair here, and a
  // take line in merge_general_patch. Without that last line the patch is read but the stored
  // setting does not move.
  static constexpr auto kFields = std::tuple(
      ipc::field("hide_to_tray_during_game", &P::hide_to_tray_during_game).defaulted(),
      ipc::field("game_start_window", &P::game_start_window).defaulted(),
      ipc::field("theme", &P::theme).defaulted(),
      ipc::field("check_updates_on_startup", &P::check_updates_on_startup).defaulted(),
      ipc::field("language", &P::language).defaulted(),
      ipc::field("explanation_level", &P::explanation_level).defaulted(),
      ipc::field("compact_mode", &P::compact_mode).defaulted(),
      ipc::field("gpu_preference", &P::gpu_preference).defaulted(),
      ipc::field("log_retention", &P::log_retention).defaulted(),
      ipc::field("mod_metadata_ttl_days", &P::mod_metadata_ttl_days).defaulted(),
      ipc::field("sftp_upload_concurrency", &P::sftp_upload_concurrency).defaulted(),
      ipc::field("hidden_sidebar_buttons", &P::hidden_sidebar_buttons).defaulted(),
      ipc::field("java_defaults", &P::java_defaults).defaulted(),
      ipc::field("allow_server_ping", &P::allow_server_ping).defaulted(),
      ipc::field("settings_sync_new_instances", &P::settings_sync_new_instances).defaulted(),
      ipc::field("register_url_scheme", &P::register_url_scheme).defaulted(),
      ipc::field("allow_ai_translation", &P::allow_ai_translation).defaulted(),
      ipc::field("ai_provider", &P::ai_provider).defaulted(),
      ipc::field("ai_model", &P::ai_model).defaulted(),
      ipc::field("ai_local_port", &P::ai_local_port).defaulted(),
      ipc::field("ai_endpoints", &P::ai_endpoints).defaulted(),
      ipc::field("discord_presence_enabled", &P::discord_presence_enabled).defaulted(),
      ipc::field("auto_update_enabled", &P::auto_update_enabled).defaulted(),
      ipc::field("discord_presence_hide_server", &P::discord_presence_hide_server).defaulted());
};

// The stored block with the patch applied. The window action and the legacy switch move
// together, so that afterwards the switch is true exactly for hide_to_tray.
GeneralSettings merge_general_patch(const GeneralSettings& stored,
                                    const GeneralSettingsPatch& patch);

// ---- log lines ----

// One line to the launcher log.
void settings_log(std::string line);

}  // namespace quarnel::instances

namespace quarnel::ipc {

// The window action in app.json. A value this version cannot understand is not a reason to
// refuse the whole file: it is logged once and left absent, and `resolved` then takes the
// action from the legacy switch. Described as a plain GameStartWindow, because every record
// the front end receives has been resolved.
template <>
struct Codec<instances::StoredStartWindow> {
  // Hands the optional on as it is, so an absent action is not replaced by Keep at this point;
  // resolving the record beforehand is what puts a real action in the output.
  static void write(util::OrderedJson& out, const instances::StoredStartWindow& v) {
    Codec<std::optional<instances::GameStartWindow>>::write(out, v.value);
  }
  // Each path returns without an error, and null is taken as absent with no log line. With an
  // unknown word in the file and the legacy switch on, resolved later yields HideToTray.
  static ReadError read(const util::Json& in, instances::StoredStartWindow& out);
  // The description has no absent state, so a record has to pass through resolved before it is
  // sent to a reader that relies on this type.
  static TypeDesc describe(TypeCatalog& catalog) {
    return Codec<instances::GameStartWindow>::describe(catalog);
  }
  static std::string expecting() { return Codec<instances::GameStartWindow>::expecting(); }
};

}  // namespace quarnel::ipc

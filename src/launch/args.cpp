/*
 * Builds the argument list the game is started with from a version record, an account and a set of
 * paths. build_game_arguments joins the classpath, fetches the token, fills a placeholder table
 * and expands the record's argument lists through the rules, or falls back to the older
 * single-string form. The heap and extra JVM arguments, the choice of version jar and the reading
 * of loader ids are separate functions that share no state with it. Strings are substituted one
 * argument at a time, so a value containing spaces stays a single argument.
 */
#include "launch/args.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quarnel/build_config.hpp"
#include "diag/diag.hpp"
#include "platform/credential_store.hpp"
#include "process/child.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"
#include "versions/ids.hpp"
#include "versions/libraries.hpp"
#include "versions/paths.hpp"

namespace quarnel::launch {

namespace fs = std::filesystem;
using versions::Argument;
using versions::Rule;

namespace {

constexpr std::string_view kMcAccessService = "quarnel-mc-access";

// A path need not be valid UTF-8 on each platform, but the arguments are handled as text; a path
// that is not valid goes through the lossy conversion.
std::string path_text(const fs::path& path) {
  return util::valid_utf8(path.native()) ? path.string() : process::lossy_utf8(path.native());
}

bool features_apply(const std::map<std::string, bool>& features,
                    const std::vector<std::string>& active) {
  // A rule that wants a feature to be off is treated as not matching, even when the feature is
  // indeed off. An empty map matches.
  for (const auto& [name, wanted] : features) {
    if (!wanted) return false;
    if (std::find(active.begin(), active.end(), name) == active.end()) return false;
  }
  return true;
}

bool rule_applies(const Rule& rule, std::string_view os, std::string_view arch,
                  const std::vector<std::string>& features) {
  // When a rule names features, they alone decide and its os part is not looked at. A rule with
  // neither matches everywhere.
  if (rule.features) return features_apply(*rule.features, features);
  if (!rule.os) return true;
  if (rule.os->name) {
    const std::string& name = *rule.os->name;
    // Version records may call macOS "osx" or "mac", so these names match when the target is
    // "macos". The other systems need the exact name.
    const bool mac_alias = os == "macos" && (name == "osx" || name == "mac" || name == "macos");
    if (name != os && !mac_alias) return false;
  }
  if (rule.os->arch && *rule.os->arch != arch) return false;
  return true;
}

// Splits at runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t at = 0; at < text.size();) {
    // A length of 0 marks a byte that starts no valid sequence. Stepping over it as one byte keeps
    // the loop moving, and it is copied into the token unchanged.
    std::size_t len = util::utf8_sequence_length(text, at);
    if (len == 0) len = 1;
    const bool space = len > 1 || static_cast<unsigned char>(text[at]) < 0x80
                           ? util::is_white_space(util::utf8_code_point(text, at, len))
                           : false;
    if (space) {
      // A moved-from string has no defined content, so the clear after it is what makes the next
      // token start empty.
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(at, len));
    }
    at += len;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool has_control_character(std::string_view token) {
  for (std::size_t at = 0; at < token.size();) {
    std::size_t len = util::utf8_sequence_length(token, at);
    if (len == 0) len = 1;
    const std::uint32_t cp = len == 1 ? static_cast<unsigned char>(token[at])
                                      : util::utf8_code_point(token, at, len);
    // Covers the control characters below the space, DEL, and the range 0x80 to 0x9F. A byte that
    // belongs to no valid sequence is judged by its raw value, so a stray 0x85 counts as one.
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
    at += len;
  }
  return false;
}

// Looks at the JVM arguments but not the game arguments, and counts a conditional entry whether or
// not its rules would let it through.
bool names_version_name(const versions::Arguments& arguments) {
  constexpr std::string_view kName = "${version_name}";
  for (const Argument& entry : arguments.jvm) {
    if (const auto* plain = std::get_if<std::string>(&entry.value)) {
      if (plain->find(kName) != std::string::npos) return true;
      continue;
    }
    const auto& value = std::get<versions::ConditionalArgument>(entry.value).value.value;
    if (const auto* one = std::get_if<std::string>(&value)) {
      if (one->find(kName) != std::string::npos) return true;
    } else {
      for (const auto& v : std::get<std::vector<std::string>>(value))
        if (v.find(kName) != std::string::npos) return true;
    }
  }
  return false;
}

// The token source used when the context supplies no reader. An empty optional means that nothing
// is stored, which is separate from a failed read.
Result<std::optional<std::string>> credential_token(std::string_view account_id) {
  return platform::read_secret(kMcAccessService, account_id);
}

}  // namespace

// Makes one pass and does not scan inserted values again, so a "${...}" inside a value stays as it
// is. An unknown name is copied through with its braces.
std::string substitute_placeholders(std::string_view text, const Placeholders& table) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("${", at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::size_t close = text.find('}', open + 2);
    // Without a closing brace the "${" is ordinary text: "${a" comes out as "${a".
    if (close == std::string_view::npos) {
      out.append("${");
      at = open + 2;
      continue;
    }
    const std::string_view name = text.substr(open + 2, close - open - 2);
    if (auto it = table.find(name); it != table.end()) {
      out.append(it->second);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

// The last matching rule wins, and with no match the answer is no, which includes an empty list.
// With "allow" followed by "disallow on osx", Linux gets true from the first rule and macOS gets
// false from the second.
bool rules_allow(const std::vector<Rule>& rules, std::string_view os, std::string_view arch,
                 const std::vector<std::string>& features) {
  bool allowed = false;
  for (const Rule& rule : rules)
    if (rule_applies(rule, os, arch, features))
      allowed = rule.action == versions::RuleAction::Allow;
  return allowed;
}

std::vector<std::string> expand_arguments(const std::vector<Argument>& entries,
                                          const Placeholders& table, std::string_view os,
                                          std::string_view arch,
                                          const std::vector<std::string>& features) {
  std::vector<std::string> out;
  for (const Argument& entry : entries) {
    if (const auto* plain = std::get_if<std::string>(&entry.value)) {
      out.push_back(substitute_placeholders(*plain, table));
      continue;
    }
    const auto& conditional = std::get<versions::ConditionalArgument>(entry.value);
    if (!rules_allow(conditional.rules, os, arch, features)) continue;
    // A conditional value is either one string or a list, and each element of a list becomes an
    // argument of its own.
    if (const auto* one = std::get_if<std::string>(&conditional.value.value)) {
      out.push_back(substitute_placeholders(*one, table));
    } else {
      for (const auto& v : std::get<std::vector<std::string>>(conditional.value.value))
        out.push_back(substitute_placeholders(v, table));
    }
  }
  return out;
}

// For records without argument lists, which say nothing about JVM options. A name missing from the
// table gives an empty string instead of a literal placeholder.
std::vector<std::string> legacy_jvm_arguments(const Placeholders& table) {
  auto value = [&](std::string_view name) {
    auto it = table.find(name);
    return it == table.end() ? std::string() : it->second;
  };
  return {"-Djava.library.path=" + value("natives_directory"), "-cp", value("classpath")};
}

// Keeps the record's library order and puts the version jar last. The order matters because the
// JVM takes a class from the first entry that has it.
Result<std::string> build_classpath(const std::vector<versions::Library>& libraries,
                                    const fs::path& libraries_dir, const fs::path& version_jar,
                                    std::string_view os, std::string_view arch) {
  std::vector<std::string> entries;
  for (const auto& library : libraries) {
    // Needs all of its conditions: no download data, a URL that is present but empty, and a Forge
    // client library. A library that merely lacks a URL is still added.
    if (!library.downloads && library.url && library.url->empty() &&
        versions::is_forge_client_library(library))
      continue;
    for (const auto& file : versions::library_downloads(library, os, arch)) {
      // A path that path_inside refuses fails the whole classpath; leaving the entry out would
      // start the game with a library missing.
      auto path = versions::path_inside(libraries_dir, file.path, "<libraries_dir>");
      if (!path) return error::fail(std::move(path.error()));
      entries.push_back(path_text(*path));
    }
  }
  entries.push_back(path_text(version_jar));
  // Must agree with the "classpath_separator" placeholder in build_game_arguments, since a
  // record's arguments may join further paths with it.
  const std::string_view separator = os == "windows" ? ";" : ":";
  return fmt::format("{}", fmt::join(entries, separator));
}

// Finds the native archive of a library for one system. Here a path that path_inside refuses gives
// no result, like a missing classifier, and not an error as in build_classpath.
std::optional<fs::path> native_artifact_path(const versions::Library& library,
                                             const fs::path& libraries_dir, std::string_view os,
                                             std::string_view arch) {
  if (!library.natives || !library.downloads || !library.downloads->classifiers) return std::nullopt;
  auto it = library.natives->find(std::string(os));
  if (it == library.natives->end()) return std::nullopt;
  // The classifier name may contain ${arch}, so it has to be expanded before the lookup; the arch
  // text goes in exactly as given.
  const std::string classifier =
      substitute_placeholders(it->second, Placeholders{{"arch", std::string(arch)}});
  const auto& classifiers = *library.downloads->classifiers;
  auto c = classifiers.find(classifier);
  if (c == classifiers.end()) return std::nullopt;
  auto path = versions::path_inside(libraries_dir, c->second.path, "<libraries_dir>");
  if (!path) return std::nullopt;
  return *path;
}

Result<VersionJarPlan> effective_version_paths(const versions::VersionDetails& record,
                                               const fs::path& versions_dir,
                                               std::string_view version_id,
                                               std::string_view base_id) {
  const fs::path client_jar = versions::version_jar_path(versions_dir, base_id);
  // A record whose JVM arguments mention ${version_name} expects a jar named after its id, so the
  // base version's jar will not do under its own name. Otherwise the base jar is used directly.
  if (!record.arguments || !names_version_name(*record.arguments)) return PlainJar{client_jar};
  // The id comes from the record and is about to become a file name, so it has to pass as a single
  // path segment first.
  if (auto refusal = util::validate_segment(record.id)) {
    return error::fail(error::variants::Io{
        .path = path_text(versions::version_json_path(versions_dir, version_id)),
        .details = fmt::format("the profile id {} cannot name a file: {}",
                               util::Json(record.id).dump(), *refusal)});
  }
  // An empty hash is treated like an absent one, so the plan does not carry a checksum that
  // nothing could match.
  std::optional<std::string> sha1;
  if (record.downloads && !record.downloads->client.sha1.empty())
    sha1 = record.downloads->client.sha1;
  // The folder comes from version_id and the file name from the record's own id: version_id "a"
  // with record id "b" gives a/b.jar. The base jar goes along as the second path.
  return DerivedJar{versions_dir / std::string(version_id) / (record.id + ".jar"), client_jar,
                    std::move(sha1)};
}

Result<std::vector<std::string>> build_game_arguments(const ArgumentContext& ctx) {
  // Record and account are dereferenced without a test, so the caller must set both pointers.
  const versions::VersionDetails& record = *ctx.record;
  const accounts::Account& account = *ctx.account;
  // Built before the token is read, so a bad library path fails without touching the credential
  // store.
  auto classpath = build_classpath(record.libraries, ctx.libraries_dir, ctx.version_jar, ctx.os,
                                   ctx.arch);
  if (!classpath) return error::fail(std::move(classpath.error()));

  // What a non-Microsoft account keeps. The Microsoft branch below replaces both values together.
  std::string token = "0";
  std::string user_type = "legacy";
  if (account.kind == accounts::AccountKind::Microsoft) {
    auto stored = ctx.read_token ? ctx.read_token(account.id) : credential_token(account.id);
    // Two layers are checked: the outer for a read that failed, the inner for a read that found no
    // token.
    if (!stored) return error::fail(std::move(stored.error()));
    if (!*stored)
      return error::fail(error::variants::AuthFailed{
          .stage = "launch", .details = "MC access token missing from keychain — sign in again"});
    token = std::move(**stored);
    user_type = "msa";
  }
  // Checked before the table is built, because the table dereferences it for "assets_index_name".
  if (!record.assets)
    return error::fail(error::variants::Io{
        .path = "<version_json>",
        .details = "merged JSON missing assets — upstream schema change?"});

  std::string uuid = account.uuid;
  // The placeholder takes the bare form: a UUID of 36 characters with dashes becomes 32 hex
  // digits.
  std::erase(uuid, '-');
  // The token stands under two names, so the expanded arguments can contain it and should be kept
  // out of logs. An empty game_assets path falls back to the general assets folder.
  Placeholders table{
      {"auth_player_name", account.name},
      {"auth_uuid", uuid},
      {"auth_access_token", token},
      {"auth_session", token},
      {"user_type", user_type},
      {"user_properties", "{}"},
      {"clientid", ""},
      {"auth_xuid", ""},
      {"version_name", record.id},
      {"version_type", "release"},
      {"game_directory", path_text(ctx.game_dir)},
      {"assets_root", path_text(ctx.assets_dir)},
      {"game_assets", path_text(ctx.game_assets.empty() ? ctx.assets_dir : ctx.game_assets)},
      {"assets_index_name", *record.assets},
      {"classpath", *classpath},
      {"natives_directory", path_text(ctx.natives_dir)},
      {"launcher_name", "Quarnel"},
      {"launcher_version", build::kVersion},
      {"classpath_separator", ctx.os == "windows" ? ";" : ":"},
      {"library_directory", path_text(ctx.libraries_dir)},
  };
  // Quick play needs both halves: the feature lets the rule-guarded arguments through, and the
  // table entry gives them their value. Without the feature those arguments are dropped.
  std::vector<std::string> features;
  if (ctx.quick_play) {
    std::visit(
        [&](const auto& target) {
          using T = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<T, QuickPlay::Singleplayer>) {
            table.insert_or_assign("quickPlaySingleplayer", target.world);
            features.push_back("is_quick_play_singleplayer");
          } else {
            // This branch takes every alternative other than Singleplayer, so a new kind of target
            // needs a branch of its own.
            table.insert_or_assign("quickPlayMultiplayer", target.address);
            features.push_back("is_quick_play_multiplayer");
          }
        },
        ctx.quick_play->value);
  }

  std::vector<std::string> jvm;
  std::vector<std::string> game;
  if (record.arguments) {
    jvm = expand_arguments(record.arguments->jvm, table, ctx.os, ctx.arch, features);
    game = expand_arguments(record.arguments->game, table, ctx.os, ctx.arch, features);
  } else {
    jvm = legacy_jvm_arguments(table);
    // The string is split first and substituted afterwards. A game directory such as "/home/My
    // Games" therefore stays one argument instead of breaking at its space.
    if (record.minecraft_arguments)
      for (const auto& token_text : split_white_space(*record.minecraft_arguments))
        game.push_back(substitute_placeholders(token_text, table));
  }
  // The order is fixed by the Java launcher: what stands before the main class goes to the JVM and
  // what follows it goes to the game. The logging argument therefore has to come before the main
  // class.
  std::vector<std::string> out = std::move(jvm);
  if (ctx.logging_argument) out.push_back(*ctx.logging_argument);
  out.push_back(record.main_class);
  out.insert(out.end(), std::make_move_iterator(game.begin()), std::make_move_iterator(game.end()));
  return out;
}

std::vector<std::string> heap_arguments(std::optional<std::uint32_t> min_mb, std::uint32_t max_mb) {
  std::vector<std::string> out;
  // The JVM refuses to start with an initial heap above the maximum, so the minimum is capped:
  // 4096 with a maximum of 2048 gives -Xms2048m. A missing or zero minimum leaves the option out.
  if (min_mb && *min_mb != 0) out.push_back(fmt::format("-Xms{}m", std::min(*min_mb, max_mb)));
  out.push_back(fmt::format("-Xmx{}m", max_mb));
  return out;
}

std::vector<std::string> sanitize_extra_jvm_args(std::string_view text) {
  constexpr std::size_t kCap = 4096;
  std::vector<std::string> kept;
  std::size_t total = 0;
  std::size_t dropped = 0;
  for (auto& token : split_white_space(text)) {
    // Each kept token counts one more than its length, for a separator. A first token of 4095
    // bytes still fits and one of 4096 does not. A token that is too long is skipped without
    // ending the loop, so a shorter one after it may still be kept.
    if (has_control_character(token) || total + token.size() > kCap - 1) {
      ++dropped;
      continue;
    }
    total += token.size() + 1;
    kept.push_back(std::move(token));
  }
  // Logs how many tokens were dropped, not their text.
  if (dropped > 0)
    diag::write(fmt::format(
        "launch: dropped {} extra_jvm_args token(s) (control chars or {}-byte cap)", dropped, kCap));
  return kept;
}

// Splits an id of the form prefix, loader version, dash, game version. With game version 1.20.1,
// "fabric-loader-0.15.0-1.20.1" gives "fabric" and "0.15.0".
std::optional<LoaderIdMatch> parse_loader_version_id(std::string_view id,
                                                     std::string_view mc_version) {
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"fabric-loader-", "fabric"},
      {"quilt-loader-", "quilt"},
      {"forge-", "forge"},
      {"neoforge-", "neoforge"},
  };
  // The shortest prefix, "forge-", has six characters, so a shorter id cannot match.
  if (id.size() < 6) return std::nullopt;
  for (const auto& [prefix, kind] : kPrefixes) {
    // The prefix must stand at the start, so "forge-" does not match an id that begins with
    // "neoforge-" and the order of the table does not matter.
    if (!id.starts_with(prefix)) continue;
    std::string_view rest = id.substr(prefix.size());
    const std::string suffix = fmt::format("-{}", mc_version);
    // Once a prefix fits, the answer is final: another game version or an empty loader version
    // gives none, without trying further prefixes.
    if (!rest.ends_with(suffix) || rest.size() <= suffix.size()) return std::nullopt;
    return LoaderIdMatch{std::string(kind),
                         std::string(rest.substr(0, rest.size() - suffix.size()))};
  }
  return std::nullopt;
}

}  // namespace quarnel::launch

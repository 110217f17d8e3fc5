/*
 * Offers the steps for syncing options: read a file, combine neutral values, and put the result
 * back. The read functions return either an OptionsDocument or an OptionsWaiting, so a caller must
 * check which one it has before updating. The document remembers the version it was read for, and
 * update_document_values uses that instead of taking one.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "settings_sync/engine/payload.hpp"

// The options document: options.txt read into version-neutral values through the catalog, and
// shared values written back only into keys the file already has, in its version's form.
namespace quarnel::settings_sync {

// A form fixes both the text accepted in the file and the neutral type it turns into. Forms that
// serve one option in different versions yield the same type, as AoLevel and Bool both give a
// bool.
enum class ValueForm {
  Bool, Int, Float, Token, Text, FancyGraphics, GraphicsMode, AoLevel, BlurTenths,
  NowPlayingToast, KeyBinding,
};

// States that file_key carries the option neutral from version from up to, but not including,
// until; without until the row has no end.
struct CatalogRow {
  std::string neutral;
  std::string file_key;
  std::int32_t from = 1519;
  std::optional<std::int32_t> until;
  ValueForm form = ValueForm::Bool;
};

std::optional<CatalogRow> catalog_lookup(std::int32_t d, std::string_view key);
std::size_t catalog_table_size();

std::optional<Neutral> read_option_value(const CatalogRow& row, std::int32_t d, std::string_view text);
std::optional<std::string> write_option_value(const CatalogRow& row, std::int32_t d,
                                              const Neutral& value, bool modifiers_allowed);

struct ParsedBinding {
  std::string token;
  std::optional<worlds::KeyModifier> modifier;
};
std::optional<ParsedBinding> parse_key_binding(std::string_view text);
bool key_name_known(std::string_view token, std::int32_t d);
std::optional<std::string> format_key_binding(std::string_view token,
                                              std::optional<worlds::KeyModifier> modifier,
                                              std::int32_t d, bool modifiers_allowed);

bool fits_one_line(const Neutral& value);
bool neutral_equal(const Neutral& a, const Neutral& b);

std::optional<std::int32_t> options_version_line(const instances::OptionsLines& lines);
OptionValues values_from_lines(const instances::OptionsLines& lines, std::int32_t d);

// An empty version_line occurs with either reason: there was no file, or its version line was
// missing or unreadable. Check why to tell these apart.
struct OptionsWaiting {
  WaitReason why = WaitReason::FirstLaunch;
  std::optional<std::int32_t> version_line;
};
using OptionsRead = std::variant<OptionsDocument, OptionsWaiting>;
Result<OptionsRead> read_options_document(SyncFile role, std::optional<Kind> kind,
                                          const std::filesystem::path& path, std::int32_t d);
// The document as the text of an options.txt.
OptionsRead options_document_of(std::string_view text, std::int32_t d);

OptionsDocument update_document_values(const OptionsDocument& document, const OptionValues& fresh,
                                       bool modifiers_allowed);
OptionValues join_option_values(const OptionValues& shared, const OptionValues& own, bool make_shared);
OptionValues merge_option_values(const OptionValues& baseline, const OptionValues& own,
                                 const OptionValues& shared);

tl::expected<OptionValues, std::string> read_shared_options(std::string_view bytes);
std::string write_shared_options(const OptionValues& values);
nbt::Tag values_to_nbt(const OptionValues& values);
tl::expected<OptionValues, std::string> values_from_nbt(const nbt::Tag& value);

}  // namespace quarnel::settings_sync

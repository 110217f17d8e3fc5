/*
 * Creates instance folders and their `instance.json` records, and works out heap sizes from the
 * machine's memory. A display name becomes a folder name, which is claimed by creating the empty
 * folder. The instance is then written straight into that folder, or into a stage beside it that
 * publishing renames over the reservation. Failed attempts clean up after themselves, and a sweep
 * removes old stages left by an interrupted run. The heap functions work in megabytes and round to
 * a common step.
 */
#include "instances/store.hpp"

#include <openssl/rand.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <random>
#include <set>

#include "instances/journal/background.hpp"
#include "util/record_writer.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

double now_unix_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A clock set before 1970 gives 0, not a negative stamp. A double holds whole milliseconds
  // exactly up to 2^53, far beyond present dates.
  return ms < 0 ? 0.0 : static_cast<double>(ms);
}

namespace {

// Looks at single bytes, so each byte of a multi-byte UTF-8 character counts as a non-word
// character.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Shorter slugs say too little of the name to be worth a folder of their own.
bool usable(std::string_view candidate) { return candidate.size() >= 3; }

// Code points of the text; an ill-formed byte stands for itself as U+FFFD.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = util::utf8_sequence_length(text, i);
    // Length 0 marks an ill-formed sequence. Moving on by one byte keeps the loop from stalling
    // and lets it pick up at the next well-formed character.
    if (len == 0) {
      f(0xFFFDu);
      ++i;
      continue;
    }
    f(util::utf8_code_point(text, i, len));
    i += len;
  }
}

struct Translit {
  std::uint32_t from;
  const char* to;
};

// Cyrillic, Greek and the Latin letters with marks; sorted by code point.
constexpr Translit kTable[] = {
    {0xC0, "A"},   {0xC1, "A"},   {0xC2, "A"},  {0xC3, "A"},  {0xC4, "A"},   {0xC5, "A"},
    {0xC6, "AE"},  {0xC7, "C"},   {0xC8, "E"},  {0xC9, "E"},  {0xCA, "E"},   {0xCB, "E"},
    {0xCC, "I"},   {0xCD, "I"},   {0xCE, "I"},  {0xCF, "I"},  {0xD0, "D"},   {0xD1, "N"},
    {0xD2, "O"},   {0xD3, "O"},   {0xD4, "O"},  {0xD5, "O"},  {0xD6, "O"},   {0xD8, "O"},
    {0xD9, "U"},   {0xDA, "U"},   {0xDB, "U"},  {0xDC, "U"},  {0xDD, "Y"},   {0xDE, "Th"},
    {0xDF, "ss"},  {0xE0, "a"},   {0xE1, "a"},  {0xE2, "a"},  {0xE3, "a"},   {0xE4, "a"},
    {0xE5, "a"},   {0xE6, "ae"},  {0xE7, "c"},  {0xE8, "e"},  {0xE9, "e"},   {0xEA, "e"},
    {0xEB, "e"},   {0xEC, "i"},   {0xED, "i"},  {0xEE, "i"},  {0xEF, "i"},   {0xF0, "d"},
    {0xF1, "n"},   {0xF2, "o"},   {0xF3, "o"},  {0xF4, "o"},  {0xF5, "o"},   {0xF6, "o"},
    {0xF8, "o"},   {0xF9, "u"},   {0xFA, "u"},  {0xFB, "u"},  {0xFC, "u"},   {0xFD, "y"},
    {0xFE, "th"},  {0xFF, "y"},   {0x104, "A"}, {0x105, "a"}, {0x106, "C"},  {0x107, "c"},
    {0x10C, "C"},  {0x10D, "c"},  {0x10E, "D"}, {0x10F, "d"}, {0x118, "E"},  {0x119, "e"},
    {0x11A, "E"},  {0x11B, "e"},  {0x11E, "G"}, {0x11F, "g"}, {0x130, "I"},  {0x131, "i"},
    {0x141, "L"},  {0x142, "l"},  {0x143, "N"}, {0x144, "n"}, {0x147, "N"},  {0x148, "n"},
    {0x150, "O"},  {0x151, "o"},  {0x152, "OE"}, {0x153, "oe"}, {0x158, "R"}, {0x159, "r"},
    {0x15A, "S"},  {0x15B, "s"},  {0x15E, "S"}, {0x15F, "s"}, {0x160, "S"},  {0x161, "s"},
    {0x164, "T"},  {0x165, "t"},  {0x16E, "U"}, {0x16F, "u"}, {0x170, "U"},  {0x171, "u"},
    {0x178, "Y"},  {0x179, "Z"},  {0x17A, "z"}, {0x17B, "Z"}, {0x17C, "z"},  {0x17D, "Z"},
    {0x17E, "z"},  {0x391, "A"},  {0x392, "B"}, {0x393, "G"}, {0x394, "D"},  {0x395, "E"},
    {0x396, "Z"},  {0x397, "E"},  {0x398, "Th"}, {0x399, "I"}, {0x39A, "K"}, {0x39B, "L"},
    {0x39C, "M"},  {0x39D, "N"},  {0x39E, "Ks"}, {0x39F, "O"}, {0x3A0, "P"}, {0x3A1, "R"},
    {0x3A3, "S"},  {0x3A4, "T"},  {0x3A5, "U"}, {0x3A6, "Ph"}, {0x3A7, "Kh"}, {0x3A8, "Ps"},
    {0x3A9, "O"},  {0x3B1, "a"},  {0x3B2, "b"}, {0x3B3, "g"}, {0x3B4, "d"},  {0x3B5, "e"},
    {0x3B6, "z"},  {0x3B7, "e"},  {0x3B8, "th"}, {0x3B9, "i"}, {0x3BA, "k"}, {0x3BB, "l"},
    {0x3BC, "m"},  {0x3BD, "n"},  {0x3BE, "ks"}, {0x3BF, "o"}, {0x3C0, "p"}, {0x3C1, "r"},
    {0x3C2, "s"},  {0x3C3, "s"},  {0x3C4, "t"}, {0x3C5, "u"}, {0x3C6, "ph"}, {0x3C7, "kh"},
    {0x3C8, "ps"}, {0x3C9, "o"},  {0x401, "Io"}, {0x404, "Ie"}, {0x406, "I"}, {0x407, "Yi"},
    {0x40E, "U"},  {0x410, "A"},  {0x411, "B"}, {0x412, "V"}, {0x413, "G"},  {0x414, "D"},
    {0x415, "E"},  {0x416, "Zh"}, {0x417, "Z"}, {0x418, "I"}, {0x419, "I"},  {0x41A, "K"},
    {0x41B, "L"},  {0x41C, "M"},  {0x41D, "N"}, {0x41E, "O"}, {0x41F, "P"},  {0x420, "R"},
    {0x421, "S"},  {0x422, "T"},  {0x423, "U"}, {0x424, "F"}, {0x425, "Kh"}, {0x426, "Ts"},
    {0x427, "Ch"}, {0x428, "Sh"}, {0x429, "Shch"}, {0x42A, ""}, {0x42B, "Y"}, {0x42C, "'"},
    {0x42D, "E"},  {0x42E, "Iu"}, {0x42F, "Ia"}, {0x430, "a"}, {0x431, "b"}, {0x432, "v"},
    {0x433, "g"},  {0x434, "d"},  {0x435, "e"}, {0x436, "zh"}, {0x437, "z"}, {0x438, "i"},
    {0x439, "i"},  {0x43A, "k"},  {0x43B, "l"}, {0x43C, "m"}, {0x43D, "n"},  {0x43E, "o"},
    {0x43F, "p"},  {0x440, "r"},  {0x441, "s"}, {0x442, "t"}, {0x443, "u"},  {0x444, "f"},
    {0x445, "kh"}, {0x446, "ts"}, {0x447, "ch"}, {0x448, "sh"}, {0x449, "shch"}, {0x44A, ""},
    {0x44B, "y"},  {0x44C, "'"},  {0x44D, "e"}, {0x44E, "iu"}, {0x44F, "ia"}, {0x451, "io"},
    {0x454, "ie"}, {0x456, "i"},  {0x457, "yi"}, {0x45E, "u"}, {0x490, "G"}, {0x491, "g"},
};

// The binary search relies on kTable being sorted by `from`; an entry put in out of order could be
// missed. Null means that the table has no entry, so callers test the pointer and not the text.
const char* translit_of(std::uint32_t cp) {
  const auto* end = std::end(kTable);
  const auto* it = std::lower_bound(std::begin(kTable), end, cp,
                                    [](const Translit& t, std::uint32_t c) { return t.from < c; });
  return it != end && it->from == cp ? it->to : nullptr;
}

// Letters and digits of every script; punctuation, symbols, marks and emoji are not.
bool is_alphanumeric(std::uint32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  // Asked before the range tests below, so anything that can be transliterated counts as a letter.
  if (translit_of(cp)) return true;
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented Latin
  // letters.
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;   // punctuation, symbols, arrows, shapes
  if (cp >= 0x3000 && cp <= 0x303F) return false;   // CJK punctuation
  if (cp >= 0xFE00 && cp <= 0xFE6F) return false;   // variation selectors, small forms
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;   // full-width punctuation
  if (cp >= 0x1F000) return false;                  // emoji and pictographs
  // U+FFFD is what `for_each_code_point` passes for an ill-formed byte, and the second range holds
  // combining marks.
  if (cp == 0xFFFD || (cp >= 0x300 && cp <= 0x36F)) return false;
  return !util::is_white_space(cp);
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Keeps ASCII letters, digits and underscores, case included, and turns each run of anything else
// into one dash, up to 32 characters. "  My Pack!! 2" becomes "My-Pack-2". The result may be
// empty, for instance when the text is wholly Cyrillic.
std::string slugify_dir_name(std::string_view text) {
  const std::string_view trimmed = util::trim_white_space(text);
  std::string out;
  bool pending_separator = false;
  for (const char c : trimmed) {
    if (out.size() >= 32) break;
    if (!is_word_char(c)) {
      // A separator is only remembered here and written when another word character follows.
      // Nothing is remembered while `out` is empty, so the slug cannot begin with a dash.
      pending_separator = !out.empty();
      continue;
    }
    if (pending_separator) {
      out += '-';
      pending_separator = false;
      // With 31 characters written, the dash is the 32nd and leaves no room for the character
      // after it. The loop stops and the dash is stripped below, giving 31.
      if (out.size() >= 32) break;
    }
    out += c;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string transliterate_ascii(std::string_view text) {
  std::string out;
  for_each_code_point(text, [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (const char* t = translit_of(cp)) {
      out += t;
    } else {
      // The brackets and question mark are not word characters, so in a slug an unknown letter
      // ends up as a separator.
      out += "[?]";
    }
  });
  return out;
}

// Tries the name itself, then the hint, then the transliterated name, and takes the first slug of
// at least three characters. For "Сталь 2" the plain slug is just "2", which is too short; without
// a usable hint the transliteration "Stal' 2" gives "Stal-2". If nothing is long enough, the
// fallback is returned as it stands.
std::string dir_name_from_display(std::string_view name, std::optional<std::string_view> hint,
                                  std::string_view fallback) {
  if (auto slug = slugify_dir_name(name); usable(slug)) return slug;
  if (hint) {
    if (auto slug = slugify_dir_name(*hint); usable(slug)) return slug;
  }
  std::string letters;
  for_each_code_point(name, [&](std::uint32_t cp) {
    // Everything that is not a letter or digit becomes a space and so a separator. That includes
    // the underscore, which the direct slug above would have kept.
    if (is_alphanumeric(cp)) {
      util::append_utf8(letters, cp);
    } else {
      letters += ' ';
    }
  });
  if (auto slug = slugify_dir_name(transliterate_ascii(letters)); usable(slug)) return slug;
  return std::string(fallback);
}

Result<ReservedDir> reserve_dir_name(const fs::path& instances, std::string_view name,
                                     std::optional<std::string_view> hint,
                                     std::string_view fallback) {
  const std::string base = dir_name_from_display(name, hint, fallback);
  std::error_code ec;
  fs::create_directories(instances, ec);
  if (ec) return error::fail(error::io_error(instances.string(), ec));

  // Holds lower-cased names, so "Pack" counts as taken when "pack" exists, even on a file system
  // that tells them apart.
  std::set<std::string> taken;
  // A listing error only ends the loop. The set is a first filter, and creating the folder below
  // is what decides.
  for (fs::directory_iterator it(instances, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (util::valid_utf8(entry)) taken.insert(to_lower_ascii(entry));
  }
  // The first try is the bare name and later ones count from 2: "Pack", "Pack-2", "Pack-3". A
  // candidate refused by one of the checks uses up its number.
  for (int n = 1; n <= 10000; ++n) {
    const std::string candidate = n == 1 ? base : fmt::format("{}-{}", base, n);
    if (!util::is_safe_folder_name(candidate)) continue;
    if (util::is_windows_reserved_name(candidate)) continue;
    if (taken.contains(to_lower_ascii(candidate))) continue;
    const fs::path path = instances / candidate;
    // This creation is the reservation. It returns true only for the call that made the folder, so
    // two callers racing for one name cannot both get it.
    if (fs::create_directory(path, ec)) return ReservedDir{candidate, path};
    // An existing folder gives false without an error, while another kind of file at that path
    // gives file_exists. Both move on to the next number, and any other error ends the search.
    if (ec == std::errc::file_exists || !ec) continue;  // created by someone else meanwhile
    return error::fail(error::io_error(path.string(), ec));
  }
  return error::fail(error::variants::Io{.path = (instances / base).string(),
                                         .details = "could not reserve a unique directory name"});
}

// Removes the folder with all its contents unless the guard was disarmed. A failure is logged,
// since a destructor has no way to return it.
PartialDirGuard::~PartialDirGuard() {
  if (!armed_) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log_line(fmt::format("cleanup: could not remove the partly-created {}: {}", dir_.string(),
                         ec.message()));
  }
}

namespace {

// The folder, its .minecraft and its record, in `folder`, for the instance whose id is `id`.
Result<InstanceWithStatus> write_instance_into(const data_root::DataRoot& root, const NewInstance& spec,
                                               const std::string& id, const fs::path& folder) {
  std::error_code ec;
  const fs::path game = folder / ".minecraft";
  fs::create_directories(game, ec);
  if (ec) return error::fail(error::io_error(game.string(), ec));

  // Read once, so that whichever heap rule applies below works from a single reading.
  const auto ram = total_ram_mb();
  InstanceFile record;
  // The id is passed in and not taken from `folder`, because a stage's own name differs from the
  // name the instance will have.
  record.id = id;
  record.uid = util::random_uuid_v4();
  record.name = spec.name;
  record.mc_version = spec.mc_version;
  record.loader = spec.loader;
  record.loader_version = spec.loader_version;
  // A requested size is rounded and limited to what the machine allows; without one the default
  // for this amount of memory is used.
  record.max_heap_mb = spec.max_heap_mb ? clamp_heap_mb(*spec.max_heap_mb, ram) : default_heap_mb(ram);
  record.created_unix_ms = now_unix_ms();
  if (spec.origin) {
    record.mrpack_name = spec.origin->mrpack_name;
    record.mrpack_version = spec.origin->mrpack_version;
    record.mrpack_project_id = spec.origin->mrpack_project_id;
    record.mrpack_summary = spec.origin->mrpack_summary;
    record.mrpack_version_id = spec.origin->mrpack_version_id;
    record.mrpack_source = spec.origin->mrpack_source;
  }
  record.imported_from = spec.imported_from;
  record.created_from_server = spec.created_from_server;
  // Written after the game folder exists. On failure the folder is left half made, and removing it
  // is up to the caller, through the guard or the discard.
  if (auto written = write_instance_json(folder / "instance.json", record); !written) {
    return error::fail(std::move(written.error()));
  }
  const bool ready = instance_is_ready(root.versions_dir(), record);
  return summarize(record, ready, false);
}

// Begins with a dot, which a slug never does, so a stage cannot be mistaken for a folder named by
// `slugify_dir_name`.
constexpr std::string_view kStagePrefix = ".staged-instance-";

// The reserved folder's name and the stage's stamp, from a stage's name.
std::optional<std::pair<std::uint64_t, std::string>> parse_stage_name(std::string_view name) {
  // Splits at the first dash after the prefix, so the reserved name may have dashes of its own:
  // ".staged-instance-1700000000000-Pack-2" gives 1700000000000 and "Pack-2".
  if (!name.starts_with(kStagePrefix)) return std::nullopt;
  name.remove_prefix(kStagePrefix.size());
  const std::size_t dash = name.find('-');
  // At most 19 digits are accepted. The largest such number is just under 10^19 and fits in 64
  // bits, so the sum below cannot overflow.
  if (dash == 0 || dash == std::string_view::npos || dash > 19) return std::nullopt;
  std::uint64_t ms = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::string_view reserved = name.substr(dash + 1);
  // The sweep builds a path from this name and removes what is there, so anything but a plain,
  // undotted folder name is refused.
  if (!util::is_safe_folder_name(reserved) || reserved.starts_with('.')) return std::nullopt;
  return std::pair{ms, std::string(reserved)};
}

}  // namespace

Result<InstanceWithStatus> write_new_instance(const data_root::DataRoot& root,
                                              const NewInstance& spec) {
  std::optional<std::string_view> hint;
  if (spec.origin && spec.origin->dir_name_hint) hint = *spec.origin->dir_name_hint;
  auto reserved = reserve_dir_name(root.instances_dir(), spec.name, hint, "instance");
  if (!reserved) return error::fail(std::move(reserved.error()));
  // From here on, leaving the function by an error or an exception removes the folder just
  // reserved.
  PartialDirGuard guard(reserved->path);
  auto made = write_instance_into(root, spec, reserved->name, reserved->path);
  // Disarmed only once the record is written; otherwise the finished instance would be deleted on
  // return.
  if (made) guard.disarm();
  return made;
}

bool is_instance_stage_name(std::string_view name) { return name.starts_with(kStagePrefix); }

// Takes two folders: the empty reservation, which holds the name, and the stage, which receives
// the files. The caller must end with either `publish_staged_instance` or
// `discard_staged_instance`, or both stay on disk.
Result<StagedInstance> write_staged_instance(const data_root::DataRoot& root, const NewInstance& spec) {
  std::optional<std::string_view> hint;
  if (spec.origin && spec.origin->dir_name_hint) hint = *spec.origin->dir_name_hint;
  auto reserved = reserve_dir_name(root.instances_dir(), spec.name, hint, "instance");
  if (!reserved) return error::fail(std::move(reserved.error()));
  StagedInstance out;
  out.folder = reserved->path;
  // The stage lies beside the reservation so that publishing is a rename within one parent. Its
  // name carries the time, by which the sweep judges its age, and the reserved name, by which the
  // sweep finds the other folder.
  out.stage = root.instances_dir() /
              fmt::format("{}{}-{}", kStagePrefix, static_cast<std::uint64_t>(now_unix_ms()), reserved->name);
  std::error_code ec;
  fs::create_directory(out.stage, ec);
  if (ec) {
    // The reservation already exists at this point, so it has to be given back even though the
    // stage was never made.
    discard_staged_instance(out);
    return error::fail(error::io_error(out.stage.string(), ec));
  }
  // The record gets the reserved name as its id while its files go to the stage, so it is already
  // right once the rename has happened.
  auto made = write_instance_into(root, spec, reserved->name, out.stage);
  if (!made) {
    discard_staged_instance(out);
    return error::fail(std::move(made.error()));
  }
  out.instance = std::move(*made);
  return out;
}

Result<void> publish_staged_instance(const StagedInstance& staged) {
  // The reserved folder is still empty, so the stage takes its place in one step.
  std::error_code ec;
  // A rename can replace an existing directory only while that is empty. If something was put into
  // the reserved folder meanwhile, this fails and both folders stay for the caller to discard.
  fs::rename(staged.stage, staged.folder, ec);
  if (ec) return error::fail(error::io_error(staged.folder.string(), ec));
  // The rename has taken effect by now, so a failed flush is logged and not reported as a failed
  // publish.
  if (auto failed = util::sync_folder(staged.folder.parent_path())) {
    log_line(fmt::format("[instances] could not flush {}: {}", staged.folder.parent_path().string(),
                         failed.message()));
  }
  return {};
}

// Removes the stage with its contents, then the reservation, and tries the second even if the
// first failed. Should it run after a publish, the instance survives: the folder is no longer
// empty, so the plain remove refuses and the refusal is logged.
void discard_staged_instance(const StagedInstance& staged) {
  std::error_code ec;
  fs::remove_all(staged.stage, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    log_line(fmt::format("cleanup: could not remove {}: {}", staged.stage.string(), ec.message()));
  // Only ever the empty reservation: a folder with anything in it stays.
  fs::remove(staged.folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    log_line(fmt::format("cleanup: could not remove the reserved {}: {}", staged.folder.string(), ec.message()));
}

std::vector<std::string> sweep_instance_stages(const fs::path& instances, std::uint64_t cutoff_ms) {
  std::vector<std::string> lines;
  // Matches are collected first and removed after the listing, because whether an iterator sees
  // changes made to its directory during the walk is unspecified.
  std::vector<std::pair<fs::path, std::string>> found;
  std::error_code ec;
  for (fs::directory_iterator it(instances, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto parsed = parse_stage_name(name);
    // Stages stamped at or after the cutoff are kept. The cutoff should therefore be no later than
    // the start of any creation that may still be running.
    if (!parsed || parsed->first >= cutoff_ms) continue;
    std::error_code kind;
    // is_directory follows links, so symbolic links are ruled out separately.
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    found.emplace_back(it->path(), parsed->second);
  }
  // A missing instances folder simply means that there is nothing to sweep.
  if (ec && ec != std::errc::no_such_file_or_directory)
    lines.push_back(fmt::format("[instances] cannot list {}: {}", instances.string(), ec.message()));
  for (const auto& [stage, reserved] : found) {
    StagedInstance leftover;
    leftover.stage = stage;
    // An interrupted run also leaves its empty reservation. It is found again through the name
    // stored in the stage's name, so that the folder name becomes free.
    leftover.folder = instances / reserved;
    discard_staged_instance(leftover);
    lines.push_back(fmt::format("[instances] removed {}, an instance whose making an exit cut off", stage.string()));
  }
  return lines;
}

Result<InstanceFile> load_instance_file(const data_root::DataRoot& root,
                                        std::string_view instance_id) {
  // The id is turned into a checked name before it becomes part of a path.
  const auto id = root.instance_name(instance_id);
  if (!id) return error::fail(id.error());
  return read_instance_json(root.instance_json(*id));
}

Result<void> require_listed_instance(const data_root::DataRoot& root, std::string_view instance_id) {
  // A refused id, a missing record and one that cannot be read all give the same InstanceNotFound,
  // so the cause is not passed on.
  if (util::validate_segment(instance_id) || !load_instance_file(root, instance_id))
    return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  return {};
}

Result<void> store_instance_file(const data_root::DataRoot& root, const InstanceFile& record) {
  // The path comes from the id inside the record, so that id is checked here as well before
  // anything is written.
  const auto id = util::SafeName::from(record.id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = record.id});
  return write_instance_json(root.instance_json(*id), record);
}

Result<std::string> ensure_instance_uid(const fs::path& instance_json) {
  auto record = update_instance_json(instance_json, [](InstanceFile& r) {
    // An existing uid is never replaced; returning false reports that the record was left
    // unchanged.
    if (r.uid) return false;
    r.uid = util::random_uuid_v4();
    return true;
  });
  if (!record) return error::fail(std::move(record.error()));
  // Set on either path through the callback, so there is a value to read here.
  return *record->uid;
}

// ---- heap policy ----

namespace {

constexpr std::uint64_t kU32Max = 4294967295ull;
// This floor and the fixed limits further down are all multiples of kStep, so limiting a value to
// one of them keeps it on a step.
constexpr std::uint32_t kFloor = 1024;
constexpr std::uint32_t kStep = 256;
constexpr std::uint32_t kUnknownCeiling = 8192;

// Limits before narrowing, so a value too large for 32 bits becomes the maximum and does not wrap
// round to a small one.
std::uint32_t capped(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kU32Max)); }
std::uint32_t down_to_step(std::uint32_t v) { return v / kStep * kStep; }

}  // namespace

std::optional<std::uint64_t> total_ram_mb() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0 || info.totalram == 0) return std::nullopt;
  // The kernel counts `totalram` in units of `mem_unit` bytes. Both are widened before the
  // multiplication, so the product is not cut to a narrower type.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(info.totalram) * static_cast<std::uint64_t>(info.mem_unit);
  // Bytes to whole mebibytes, rounded down.
  return bytes >> 20;
}

std::uint32_t heap_ceiling_mb(std::optional<std::uint64_t> total_mb) {
  if (!total_mb) return kUnknownCeiling;
  // 16000 MB rounds down to 15872, which is 62 steps. Below 1024 MB the floor wins, so the ceiling
  // can be more than the machine has.
  return std::max(kFloor, down_to_step(capped(*total_mb)));
}

// Two fifths of the memory, held between 2048 and 6144, then rounded to the nearest step. 8000 MB
// gives 3200, and 3200 + 128 rounds down to 3328. 16000 MB gives 6400, which is held at 6144.
std::uint32_t default_heap_mb(std::optional<std::uint64_t> total_mb) {
  if (!total_mb) return 2048;
  std::uint64_t d = std::min<std::uint64_t>(*total_mb * 2 / 5, kU32Max);
  d = std::clamp<std::uint64_t>(d, 2048, 6144);
  const auto rounded = down_to_step(static_cast<std::uint32_t>(d + 128));
  // Matters on small machines: with 2000 MB the lower limit gives 2048, but the ceiling is 1792,
  // so the default is 1792.
  return std::min(rounded, heap_ceiling_mb(total_mb));
}

std::uint32_t clamp_heap_mb(std::uint32_t chosen, std::optional<std::uint64_t> total_mb) {
  // Adding half a step before rounding down gives the nearest step: 3000 becomes 3072 and 2900
  // becomes 2816. The sum is made in 64 bits, so a choice near the u32 maximum does not wrap round
  // and end up at the floor.
  const std::uint32_t v = capped(static_cast<std::uint64_t>(chosen) + 128);
  if (v < kFloor) return kFloor;
  // The ceiling is never below 1024, so this minimum cannot push the result under the floor.
  return std::min(down_to_step(v), heap_ceiling_mb(total_mb));
}

MemoryBounds memory_bounds(std::optional<std::uint64_t> total_mb) {
  if (!total_mb) return MemoryBounds{};
  MemoryBounds b;
  b.max_mb = heap_ceiling_mb(total_mb);
  b.default_mb = default_heap_mb(total_mb);
  const std::uint32_t three_quarters = capped(*total_mb * 3 / 4);
  // Three quarters of the memory, rounded down to a step and kept between the floor and the
  // maximum. 16000 MB gives 12000 and so 11776. With 1200 MB the 900 rounds to 768, the floor
  // lifts it to 1024, and the maximum is 1024 too.
  b.recommended_max_mb = std::min(std::max(kFloor, down_to_step(three_quarters)), b.max_mb);
  b.ram_known = true;
  return b;
}

}  // namespace quarnel::instances

/*
 * Decodes a world's level file into an NBT tree, reads or edits the pack lists in it, and writes
 * the tree back. Bytes pass from read_whole through parse_level_dat, which inflates them when they
 * are gzip, to a LevelDat; the edit functions change that tree in memory, and level_dat::write_at
 * puts it on disk. Reading is lenient and treats odd shapes as empty lists, while editing refuses
 * them with an error. The uncompressed flag travels with the tree so that the file keeps its form.
 * Nothing is cached between calls, so a caller reads, edits and writes the same LevelDat.
 */
#include "worlds/level_dat.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "diag/diag.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "util/lossy_utf8.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::worlds {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Size of each piece taken from zlib. The buffer sits on the stack of gunzip, and the cap is
// tested per piece, so a stream that is too long is inflated at most one piece past the cap.
constexpr std::size_t kInflateBuffer = 32 * 1024;
constexpr std::string_view kNotCompound = "level.dat Data.DataPacks is not a compound";

Error unparsable(std::string reason) { return v::LevelDatParse{.reason = std::move(reason)}; }

Error io_failure(const fs::path& path, std::error_code code) {
  return v::Io{.path = path.string(), .details = platform::os_error_text(code)};
}

// Picks the text for a failed zlib call: the stream's own message first, as it is the most exact.
// Z_BUF_ERROR gets its own wording because zlib's generic text for it speaks of a buffer, not of a
// file that ends early.
std::string zlib_text(const z_stream& z, int code) {
  if (z.msg != nullptr) return z.msg;
  if (code == Z_BUF_ERROR) return "unexpected end of file";
  return zError(code);
}

Result<std::string> gunzip(std::string_view bytes) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead of
  // its own wrapper.
  if (int rc = inflateInit2(&z, 15 + 16); rc != Z_OK)
    return tl::unexpected(unparsable(fmt::format("gzip: {}", zlib_text(z, rc))));
  // zlib declares next_in without const but does not write through it, so casting the const away
  // leaves the input unchanged.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[kInflateBuffer];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Input used up before the stream's end, with room left for output: the file is cut short.
    const bool cut = rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0);
    // When a cut input ends just as the buffer fills, rc is Z_OK with avail_out 0. The loop then
    // goes round once more, inflate can make no progress, and its Z_BUF_ERROR leads here too.
    if ((rc != Z_OK && rc != Z_STREAM_END) || cut) {
      std::string text = cut ? std::string("unexpected end of file") : zlib_text(z, rc);
      inflateEnd(&z);
      return tl::unexpected(unparsable(fmt::format("gzip: {}", text)));
    }
    const std::size_t produced = sizeof buffer - z.avail_out;
    // Tested before the append, so out never grows past the cap. A stream of exactly 67108864
    // bytes passes and one byte more fails.
    if (out.size() + produced > kLevelDatInflateCap) {
      inflateEnd(&z);
      return tl::unexpected(unparsable(fmt::format(
          "gzip stream exceeds the {}-byte decompressed cap", kLevelDatInflateCap)));
    }
    out.append(buffer, produced);
    // zlib reports the end only after the checksum and length in the gzip trailer have matched, so
    // out is complete here.
    if (rc == Z_STREAM_END) break;
  }
  inflateEnd(&z);
  return out;
}

Result<std::string> gzip(std::string_view bytes) {
  z_stream z{};
  if (int rc = deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); rc != Z_OK)
    return tl::unexpected(unparsable(fmt::format("encode: gzip: {}", zlib_text(z, rc))));
  // deflateBound gives the largest size the result can take for these settings, which is why one
  // deflate call with Z_FINISH is enough and no loop is needed.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END) {
    std::string text = zlib_text(z, rc);
    deflateEnd(&z);
    return tl::unexpected(unparsable(fmt::format("encode: gzip: {}", text)));
  }
  // The bound is larger than what was really written; without the cut the file would end in stray
  // zero bytes.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Passing null through lets a lookup with find be wrapped directly: a missing tag and a tag of
// another type both come out as null.
nbt::Compound* compound_of(nbt::Tag* tag) {
  return tag ? std::get_if<nbt::Compound>(&tag->value) : nullptr;
}
const nbt::Compound* compound_of(const nbt::Tag* tag) {
  return tag ? std::get_if<nbt::Compound>(&tag->value) : nullptr;
}

// Strict way into the tree for edits, with a separate message for each way it can fail. The
// pointer refers into root, so it is only good while root lives and its top entries stay in place.
Result<nbt::Compound*> data_compound(nbt::NamedTag& root) {
  auto* top = compound_of(&root.tag);
  if (!top) return tl::unexpected(unparsable("level.dat root is not a compound"));
  nbt::Tag* data = top->find("Data");
  if (!data) return tl::unexpected(unparsable("level.dat has no Data compound"));
  auto* compound = compound_of(data);
  if (!compound) return tl::unexpected(unparsable("level.dat Data is not a compound"));
  return compound;
}

// The named list inside DataPacks for an edit; a missing one is added empty first.
Result<nbt::List*> pack_name_list(nbt::Compound& packs, std::string_view key) {
  nbt::Tag* tag = packs.find(key);
  if (!tag) {
    // Type 8 is the NBT string tag. Adding an entry can move the others in memory, so a list
    // pointer taken earlier from the same compound must not be used after this call.
    packs.entries.push_back({std::string(key), nbt::Tag{nbt::List{.element_type = 8, .items = {}}}});
    tag = &packs.entries.back().tag;
  }
  auto* list = std::get_if<nbt::List>(&tag->value);
  if (!list) return tl::unexpected(unparsable(fmt::format("level.dat Data.DataPacks.{} is not a list", key)));
  // One item of another type refuses the whole list. An empty list passes whatever its
  // element_type says, which is why set_pack_enabled sets the type before it adds a string.
  for (const auto& item : list->items)
    if (!std::holds_alternative<std::string>(item.value))
      return tl::unexpected(
          unparsable(fmt::format("level.dat Data.DataPacks.{} is not a list of strings", key)));
  return list;
}

bool list_has(const nbt::List& list, std::string_view id) {
  return std::any_of(list.items.begin(), list.items.end(), [&](const nbt::Tag& item) {
    const auto* text = std::get_if<std::string>(&item.value);
    return text && *text == id;
  });
}

// Removes every matching string, not just the first, and returns how many went; the callers turn
// that count into their "changed" answer.
std::size_t remove_where(nbt::List& list, const auto& matches) {
  const auto before = list.items.size();
  std::erase_if(list.items, [&](const nbt::Tag& item) {
    const auto* text = std::get_if<std::string>(&item.value);
    return text && matches(*text);
  });
  return before - list.items.size();
}

nbt::Tag string_list(std::string_view one) {
  return nbt::Tag{nbt::List{.element_type = 8, .items = {nbt::Tag{std::string(one)}}}};
}

// Lenient counterpart of pack_name_list: a missing tag, a tag that is no list and items that are
// no strings are skipped without an error, and nothing is added to the tree.
std::vector<std::string> strings_of(const nbt::Compound& packs, std::string_view key) {
  std::vector<std::string> out;
  const nbt::Tag* tag = packs.find(key);
  const auto* list = tag ? std::get_if<nbt::List>(&tag->value) : nullptr;
  if (!list) return out;
  for (const auto& item : list->items)
    if (const auto* text = std::get_if<std::string>(&item.value)) out.push_back(*text);
  return out;
}

bool names(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// A level.dat is kilobytes, compressed; what it inflates to has its own cap.
constexpr std::uint64_t kLevelDatFileCap = 64ull << 20;

Result<std::string> read_whole(const fs::path& path) {
  std::string bytes;
  if (auto ec = util::read_file_bytes(path, bytes, kLevelDatFileCap)) {
    // A file over the cap gets its own text, made with the cap, since the system has no error text
    // for a limit set here.
    if (ec == util::FileReadErrc::TooLarge)
      return tl::unexpected(Error(v::Io{.path = path.string(), .details = util::file_read_text(ec, kLevelDatFileCap)}));
    return tl::unexpected(io_failure(path, ec));
  }
  return bytes;
}

Error write_failure(const mods::StoreIoError& failure) {
  return v::Io{.path = failure.path.string(),
               .details = failure.text.empty() ? platform::os_error_text(failure.code) : failure.text};
}

}  // namespace

std::string world_folder_name(const fs::path& world) {
  fs::path last = world.filename();
  // A path with a trailing slash has an empty filename. For "saves/World/" the parent path is
  // "saves/World", whose filename is "World".
  if (last.empty()) last = world.parent_path().filename();
  return util::lossy_utf8(last.native());
}

Result<LevelDat> parse_level_dat(std::string_view bytes, bool capped) {
  LevelDat out;
  std::string inflated;
  // The form is judged by the two gzip magic bytes, not by the file name. Plain NBT with a
  // compound root starts with 0x0A, so the two cannot be confused.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
      static_cast<unsigned char>(bytes[1]) == 0x8B) {
    auto plain = gunzip(bytes);
    if (!plain) return tl::unexpected(std::move(plain.error()));
    inflated = std::move(*plain);
    // From here bytes is a view into inflated, which is declared outside this block so that it
    // still lives when the NBT reader runs below.
    bytes = inflated;
  } else {
    out.uncompressed = true;
  }
  auto root = capped ? nbt::read_capped(bytes) : nbt::read(bytes);
  if (!root) return tl::unexpected(unparsable(std::move(root.error())));
  out.root = std::move(*root);
  return out;
}

Result<std::string> serialize_level_dat(const nbt::NamedTag& root, bool uncompressed) {
  auto bytes = nbt::write(root);
  // Failures to encode share the LevelDatParse error with failures to decode; the "encode:" prefix
  // tells them apart.
  if (!bytes) return tl::unexpected(unparsable(fmt::format("encode: {}", bytes.error())));
  if (uncompressed) return std::move(*bytes);
  return gzip(*bytes);
}

Result<LevelDat> read_level_dat_packs(const fs::path& world) {
  auto bytes = read_whole(world / "level.dat");
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return parse_level_dat(*bytes);
}

Result<nbt::NamedTag> read_level_dat_old_packs(const fs::path& world) {
  auto bytes = read_whole(world / "level.dat_old");
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  auto level = parse_level_dat(*bytes);
  if (!level) return tl::unexpected(std::move(level.error()));
  // Only the tree is handed on. The uncompressed flag matters just for writing back, and write_at
  // writes level.dat, not this file.
  return std::move(level->root);
}

PackLists read_pack_lists(const nbt::NamedTag& root) {
  PackLists out;
  const auto* top = compound_of(&root.tag);
  // Each step yields null when the one before it found nothing, so a tree without Data or
  // DataPacks ends in two empty lists. The edit functions report a missing Data as an error
  // instead.
  const auto* data = top ? compound_of(top->find("Data")) : nullptr;
  const auto* packs = data ? compound_of(data->find("DataPacks")) : nullptr;
  if (!packs) return out;
  out.enabled = strings_of(*packs, "Enabled");
  out.disabled = strings_of(*packs, "Disabled");
  return out;
}

// Takes the id out of the opposite list, then adds it to the end of the wanted one unless it is
// there already. The change is in memory only; write_at makes it last.
Result<bool> set_pack_enabled(nbt::NamedTag& root, std::string_view id, bool enabled) {
  auto data = data_compound(root);
  if (!data) return tl::unexpected(std::move(data.error()));
  nbt::Tag* packs_tag = (*data)->find("DataPacks");
  if (!packs_tag) {
    if (enabled) return false;
    nbt::Compound packs;
    // The new compound gets both lists at once. Disabling "file/a.zip" in a tree without DataPacks
    // gives Enabled {"vanilla"} and Disabled {"file/a.zip"}.
    packs.entries.push_back({"Enabled", string_list("vanilla")});
    packs.entries.push_back({"Disabled", string_list(id)});
    (*data)->entries.push_back({"DataPacks", nbt::Tag{std::move(packs)}});
    return true;
  }
  auto* packs = compound_of(packs_tag);
  if (!packs) return tl::unexpected(unparsable(std::string(kNotCompound)));
  // The source list is fetched and emptied of the id before the target is fetched, because
  // fetching the target may add an entry and leave the source pointer dangling. Keep this order.
  auto source = pack_name_list(*packs, enabled ? "Disabled" : "Enabled");
  if (!source) return tl::unexpected(std::move(source.error()));
  const bool removed = remove_where(**source, [&](const std::string& s) { return s == id; }) > 0;
  auto target = pack_name_list(*packs, enabled ? "Enabled" : "Disabled");
  // An error here comes after the source list was edited, so the tree of a failed call is not one
  // to write to disk.
  if (!target) return tl::unexpected(std::move(target.error()));
  // An id that is already in the target is not added twice. With "file/a.zip" in both lists,
  // enabling only drops the Disabled copy, and the answer is true because of that removal.
  if (list_has(**target, id)) return removed;
  (*target)->element_type = 8;
  (*target)->items.push_back(nbt::Tag{std::string(id)});
  return true;
}

Result<bool> remove_pack_entry(nbt::NamedTag& root, std::string_view id,
                               const std::vector<std::string>* guard) {
  auto data = data_compound(root);
  if (!data) return tl::unexpected(std::move(data.error()));
  nbt::Tag* packs_tag = (*data)->find("DataPacks");
  if (!packs_tag) return false;
  auto* packs = compound_of(packs_tag);
  if (!packs) return tl::unexpected(unparsable(std::string(kNotCompound)));
  // Lowered once, outside the matcher that runs for each string, and only when a guard asks for
  // the comparison without letter case.
  const std::string lower_id = guard ? util::unicode_lower(id) : std::string();
  auto matches = [&](const std::string& s) {
    // The exact id goes even when the guard names it; the guard protects only the other spellings.
    if (s == id) return true;
    if (!guard || !s.starts_with("file/") || util::unicode_lower(s) != lower_id) return false;
    // The guard holds bare folder entries, so the five characters of "file/" are cut off first.
    // With id "file/Pack.zip" and guard {"pack.zip"}, "file/PACK.ZIP" goes and "file/pack.zip"
    // stays.
    return !names(*guard, std::string_view(s).substr(5));
  };
  std::size_t removed = 0;
  for (std::string_view key : {"Enabled", "Disabled"}) {
    auto list = pack_name_list(*packs, key);
    if (!list) return tl::unexpected(std::move(list.error()));
    removed += remove_where(**list, matches);
  }
  return removed > 0;
}

bool pack_enabled_state(const PackLists& lists, std::string_view id, std::string_view fallback) {
  // The fallback counts only when neither list names the id. With "file/old.zip" disabled and
  // "file/new.zip" unlisted, the new id is judged by the old one and comes out disabled.
  const std::string_view judged =
      names(lists.enabled, id) || names(lists.disabled, id) ? id : fallback;
  return !(names(lists.disabled, judged) && !names(lists.enabled, judged));
}

namespace level_dat {

Result<void> write_at(const fs::path& world, const LevelDat& level) {
  auto bytes = serialize_level_dat(level.root, level.uncompressed);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  // The bytes go through the same decoder as a file from disk, so output that could not be read
  // back is caught while the old file is still untouched.
  auto reread = parse_level_dat(*bytes);
  if (!reread) return tl::unexpected(std::move(reread.error()));
  if (read_pack_lists(reread->root) != read_pack_lists(level.root))
    return tl::unexpected(unparsable("level.dat re-read did not match the edit; not writing"));

  // Asked after the slow encoding and before the first write, which keeps the time between the
  // answer and the writes short. A held world gets neither a backup nor a new file.
  if (auto free = require_world_free(world); !free) return free;
  const fs::path file = world / "level.dat";
  // The backup is made from the bytes on disk now, not from the tree, so it matches the old file
  // exactly even if that changed after the caller read it.
  std::string current;
  if (auto ec = util::read_file_bytes(file, current, kLevelDatFileCap)) {
    if (ec == std::errc::no_such_file_or_directory)
      return tl::unexpected(
          Error(v::Io{.path = file.string(), .details = "level.dat is missing; not creating one"}));
    return tl::unexpected(io_failure(file, ec));
  }
  const fs::path backup = world / "level.dat_quarnel.bak";
  // A failed backup ends the call before level.dat is touched, so a rewrite always has a copy of
  // the old file beside it.
  if (auto saved = mods::write_atomic(backup, current); !saved)
    return tl::unexpected(write_failure(saved.error()));
  diag::write(fmt::format("datapacks: backed up {} before rewriting", backup.string()));
  if (auto written = mods::write_atomic(file, *bytes); !written)
    return tl::unexpected(write_failure(written.error()));
  return {};
}

}  // namespace level_dat

// level.dat is asked about first, so a folder with both files counts as Present. An error from
// either check is passed on and not taken as absence.
Result<LevelDatPresence> level_dat_presence(const fs::path& world) {
  auto current = platform::regular_file_state(world, "level.dat");
  if (!current) return tl::unexpected(std::move(current.error()));
  if (*current) return LevelDatPresence::Present;
  auto old = platform::regular_file_state(world, "level.dat_old");
  if (!old) return tl::unexpected(std::move(old.error()));
  return *old ? LevelDatPresence::OnlyOld : LevelDatPresence::Absent;
}

Result<void> require_level_dat(const fs::path& world, std::string_view world_name) {
  auto presence = level_dat_presence(world);
  if (!presence) return tl::unexpected(std::move(presence.error()));
  switch (*presence) {
    case LevelDatPresence::Present: return {};
    case LevelDatPresence::OnlyOld:
      return tl::unexpected(Error(v::WorldLevelDatOnlyOld{.folder_name = std::string(world_name)}));
    case LevelDatPresence::Absent: break;
  }
  return tl::unexpected(Error(v::WorldLevelDatMissing{.folder_name = std::string(world_name)}));
}

Result<WorldDirs> world_dirs(const fs::path& instance, std::string_view world_name) {
  // The name is checked before it becomes part of a path, because it must stay a single folder
  // name under saves.
  if (auto reason = util::validate_segment(world_name))
    return tl::unexpected(
        Error(v::WorldPathInvalid{.name = std::string(world_name), .reason = std::string(*reason)}));
  const fs::path world = instance / ".minecraft" / "saves" / fs::path(std::string(world_name));
  // With an error code is_directory does not throw; a folder that cannot be examined is reported
  // as not found, just like a missing one.
  std::error_code ec;
  if (!fs::is_directory(world, ec))
    return tl::unexpected(
        Error(v::WorldNotFound{.instance_id = {}, .folder_name = std::string(world_name)}));
  return WorldDirs{.world = world, .datapacks = world / "datapacks"};
}

// Relies on the presence the caller found and does not look again. If the file is gone by now, the
// read fails with an error instead of giving an empty answer.
Result<std::optional<PackLists>> read_world_pack_states(const fs::path& world,
                                                        LevelDatPresence presence) {
  switch (presence) {
    case LevelDatPresence::Present: {
      auto level = read_level_dat_packs(world);
      if (!level) return tl::unexpected(std::move(level.error()));
      return read_pack_lists(level->root);
    }
    case LevelDatPresence::OnlyOld: {
      auto root = read_level_dat_old_packs(world);
      if (!root) return tl::unexpected(std::move(root.error()));
      return read_pack_lists(*root);
    }
    case LevelDatPresence::Absent: break;
  }
  // No value at all, which a caller can tell apart from a level file whose two lists are empty.
  return std::optional<PackLists>();
}

WorldVersionSummary world_version_summary(const nbt::Tag& root) {
  WorldVersionSummary out;
  const auto* top = std::get_if<nbt::Compound>(&root.value);
  const nbt::Tag* data_tag = top ? top->find("Data") : nullptr;
  const auto* data = data_tag ? std::get_if<nbt::Compound>(&data_tag->value) : nullptr;
  if (!data) return out;
  const nbt::Tag* version_tag = data->find("Version");
  const auto* version = version_tag ? std::get_if<nbt::Compound>(&version_tag->value) : nullptr;
  if (version) {
    if (const nbt::Tag* name = version->find("Name"))
      if (const auto* text = std::get_if<std::string>(&name->value)) out.version_name = *text;
    if (const nbt::Tag* id = version->find("Id"))
      if (const auto* value = std::get_if<std::int32_t>(&id->value)) {
        out.data_version = *value;
        // A usable Id ends the search, so DataVersion cannot overwrite it. Name was taken before
        // this and is kept whichever number wins.
        return out;
      }
  }
  // Reached when Version or its Id is missing or of another type. An Id stored as a 16-bit 3700
  // beside a 32-bit DataVersion of 3465 gives 3465.
  if (const nbt::Tag* fallback = data->find("DataVersion"))
    if (const auto* value = std::get_if<std::int32_t>(&fallback->value)) out.data_version = *value;
  return out;
}

Result<void> require_world_free(const fs::path& world) {
  // The game holds session.lock locked while the world is open. Whether anyone holds it is asked
  // without taking it, so the probe never blocks the game from opening the world.
  const fs::path lock = world / "session.lock";
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_CLOEXEC keeps the descriptor out of
  // child processes.
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};  // no lock file, or one we cannot open: nothing tells us it is held
  // Zeroed fields matter: start 0 and length 0 cover the whole file, and the OFD lock commands
  // require l_pid to be 0.
  struct flock probe {};
  // A write lock conflicts with read and write locks alike, so asking about one finds either kind.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const int rc = ::fcntl(fd, F_OFD_GETLK, &probe);
  ::close(fd);
  // On success the kernel sets F_UNLCK when nothing conflicts and otherwise describes the lock in
  // the way. A failed query counts as free, as a failed open does.
  if (rc == 0 && probe.l_type != F_UNLCK)
    return tl::unexpected(Error(v::WorldInUse{.folder_name = world_folder_name(world)}));
  return {};
}

}  // namespace quarnel::worlds

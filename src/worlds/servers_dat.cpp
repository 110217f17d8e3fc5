/*
 * Reads and edits the game's servers.dat, an NBT file whose root compound holds a list called
 * servers. Edits work on the whole tag tree, changing the list through a pointer into it, so
 * members unknown to this code survive when the tree is written back. Display reads skip entries
 * without a usable address, while the sync reads refuse a list holding anything but compounds. A
 * missing file counts as an empty or absent list, not as an error. The featured pin saves the old
 * bytes beside the file before replacing it.
 */
#include "worlds/servers_dat.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <optional>

#include "diag/diag.hpp"
#include "settings_sync/file_ops.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/utf8.hpp"

namespace quarnel::worlds {

namespace fs = std::filesystem;

namespace {

Error file_error(const fs::path& path, std::error_code ec) {
  const auto reason = ec == std::errc::no_such_file_or_directory ? settings_sync::FileReason::NotFound
                      : ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted
                          ? settings_sync::FileReason::NoAccess
                          : settings_sync::FileReason::Other;
  return error::variants::SettingsSyncFile{.file = settings_sync::SyncFile::Game,
                                           .file_kind = settings_sync::SyncKind::Servers,
                                           .reason = reason,
                                           .path = path.string(),
                                           .details = util::file_read_text(ec, kServersDatCap)};
}

Error parse_error(std::string reason) {
  return error::variants::ServersDatParse{.reason = std::move(reason)};
}

// Makes the folder first, so a list can be written into an instance that has no .minecraft yet; a
// folder that exists is no error.
std::error_code write_whole(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return ec;
  return util::replace_file(path, bytes);
}

}  // namespace

// Gives the form in which addresses are compared: trimmed, ASCII letters in lower case, default
// port dropped. " Play.Example:25565" becomes "play.example", while "play.example:25566" keeps its
// port. Other letters stay as they are.
std::string server_address_key(std::string_view address) {
  std::string key(util::trim_white_space(address));
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (key.ends_with(":25565")) key.resize(key.size() - 6);
  return key;
}

// The empty result stands for a missing or non-text ip as well as a blank one, so callers that
// need the difference must look for ip themselves.
std::string entry_address_key(const nbt::Tag& entry) {
  const auto* compound = std::get_if<nbt::Compound>(&entry.value);
  const nbt::Tag* ip = compound ? compound->find("ip") : nullptr;
  const auto* text = ip ? std::get_if<std::string>(&ip->value) : nullptr;
  return text ? server_address_key(*text) : std::string();
}

// Skips an item that is no compound or has no text ip, and returns an empty list when the root or
// servers has the wrong shape. A missing name becomes an empty one, so it does not cost the entry.
std::vector<SavedServer> saved_servers_of(const nbt::NamedTag& root) {
  std::vector<SavedServer> out;
  const auto* top = std::get_if<nbt::Compound>(&root.tag.value);
  const nbt::Tag* servers = top ? top->find("servers") : nullptr;
  const auto* list = servers ? std::get_if<nbt::List>(&servers->value) : nullptr;
  if (!list) return out;
  for (const auto& item : list->items) {
    const auto* entry = std::get_if<nbt::Compound>(&item.value);
    const nbt::Tag* ip = entry ? entry->find("ip") : nullptr;
    const auto* address = ip ? std::get_if<std::string>(&ip->value) : nullptr;
    if (!address) continue;
    const nbt::Tag* name = entry->find("name");
    const auto* text = name ? std::get_if<std::string>(&name->value) : nullptr;
    out.push_back({text ? *text : std::string(), *address});
  }
  return out;
}

Result<std::vector<SavedServer>> read_saved_servers(const fs::path& servers_dat) {
  std::string bytes;
  if (auto ec = util::read_file_bytes(servers_dat, bytes, kServersDatCap)) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<SavedServer>{};
    return error::fail(file_error(servers_dat, ec));
  }
  auto parsed = nbt::read(bytes);
  if (!parsed) return error::fail(parse_error(parsed.error()));
  return saved_servers_of(*parsed);
}

nbt::NamedTag empty_servers_dat_root() {
  nbt::Compound root;
  root.entries.push_back({"servers", {nbt::List{10, {}}}});
  return {"", {std::move(root)}};
}

// Returns a pointer into root, valid only as long as root lives and its tags are not moved. A root
// without servers gains an empty list, so a caller that refuses later has still changed its tree
// in memory.
Result<nbt::List*> servers_list_mut(nbt::NamedTag& root) {
  auto* top = std::get_if<nbt::Compound>(&root.tag.value);
  if (!top) return error::fail(parse_error("root is not a compound"));
  nbt::Tag* servers = top->find("servers");
  if (!servers) {
    top->entries.push_back({"servers", {nbt::List{10, {}}}});
    servers = &top->entries.back().tag;
  }
  auto* list = std::get_if<nbt::List>(&servers->value);
  if (!list) return error::fail(parse_error("'servers' is not a list"));
  return list;
}

Result<void> append_saved_server(nbt::NamedTag& root, std::string_view name, std::string_view address) {
  auto list = servers_list_mut(root);
  if (!list) return error::fail(std::move(list.error()));
  nbt::Compound entry;
  entry.entries.push_back({"name", {std::string(name)}});
  entry.entries.push_back({"ip", {std::string(address)}});
  (*list)->items.push_back(nbt::Tag{std::move(entry)});
  // A list that was empty may have been written with items of no type.
  (*list)->element_type = 10;
  return {};
}

// index counts the raw items of the list, and expected must equal the stored ip exactly, without
// the folding of server_address_key. The pair guards against a list that changed since the caller
// read it: the position alone could then name another server.
Result<void> remove_saved_server_at(nbt::NamedTag& root, std::uint32_t index, std::string_view expected) {
  auto list = servers_list_mut(root);
  if (!list) return error::fail(std::move(list.error()));
  auto& items = (*list)->items;
  const auto* entry = index < items.size() ? std::get_if<nbt::Compound>(&items[index].value) : nullptr;
  const nbt::Tag* ip = entry && !entry->entries.empty() ? entry->find("ip") : nullptr;
  const auto* text = ip ? std::get_if<std::string>(&ip->value) : nullptr;
  if (!text || *text != expected) return error::fail(error::variants::SavedServerListChanged{});
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  return {};
}

Result<std::string> encode_servers_dat(const nbt::NamedTag& root) {
  auto bytes = nbt::write(root);
  if (!bytes) return error::fail(parse_error(bytes.error()));
  return std::move(*bytes);
}

// Keeps the whole tree for callers that will write it back; an empty optional means there is no
// file, which is not the same as a file without servers.
Result<std::optional<nbt::NamedTag>> read_servers_dat_tree(const fs::path& servers_dat) {
  auto bytes = settings_sync::read_file_if_exists(settings_sync::SyncFile::Game, settings_sync::Kind::Servers,
                                                  servers_dat);
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (!*bytes) return std::optional<nbt::NamedTag>();
  auto parsed = nbt::read(**bytes);
  if (!parsed) return error::fail(parse_error(parsed.error()));
  return std::optional<nbt::NamedTag>(std::move(*parsed));
}

// Checks the name without its surrounding blanks, by characters and not bytes. Both faults are
// gathered in one pass and length is reported first, so a long name with a tab inside is called
// too long.
Result<void> saved_server_name_check(std::string_view name) {
  const auto refuse = [&](std::string reason) {
    return error::fail(error::variants::SavedServerNameInvalid{.name = std::string(name), .reason = std::move(reason)});
  };
  const std::string_view trimmed = util::trim_white_space(name);
  if (trimmed.empty()) return refuse("empty name");
  std::size_t chars = 0;
  bool control = false;
  for (std::size_t i = 0; i < trimmed.size(); ++chars) {
    const auto lead = static_cast<unsigned char>(trimmed[i]);
    const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // 0x7F >> width leaves the payload bits of the lead byte: C2 85 has width 2 and mask 0x1F, so
    // (2 << 6) | 5 = 0x85, a control character.
    std::uint32_t cp = width == 1 ? lead : lead & (0x7F >> width);
    for (std::size_t k = 1; k < width && i + k < trimmed.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(trimmed[i + k]) & 0x3F);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) control = true;
    i += width;
  }
  if (chars > 128) return refuse("name too long");
  if (control) return refuse("contains control characters");
  return {};
}

// Stricter than saved_servers_of: one item that is no compound refuses the whole list, so a sync
// cannot silently drop entries. Takes the tag by value because the members are moved out of it; if
// a name occurs twice, the later member wins.
tl::expected<SyncServerList, std::string> server_list_from_nbt(nbt::Tag value) {
  auto* list = std::get_if<nbt::List>(&value.value);
  if (!list) return tl::unexpected(std::string("the server list is not a list"));
  SyncServerList out;
  out.reserve(list->items.size());
  for (auto& item : list->items) {
    auto* entry = std::get_if<nbt::Compound>(&item.value);
    if (!entry) return tl::unexpected(std::string("a server entry is not a compound"));
    SyncServerEntry members;
    for (auto& member : entry->entries) members.insert_or_assign(std::move(member.name), std::move(member.tag));
    out.push_back(std::move(members));
  }
  return out;
}

tl::expected<SyncServerList, std::string> parse_servers_dat(std::string_view bytes) {
  auto parsed = nbt::read_capped(bytes);
  if (!parsed) return tl::unexpected("not NBT: " + parsed.error());
  auto* top = std::get_if<nbt::Compound>(&parsed->tag.value);
  if (!top) return tl::unexpected(std::string("the root is not a compound"));
  nbt::Tag* servers = top->find("servers");
  if (!servers) return SyncServerList{};
  return server_list_from_nbt(std::move(*servers));
}

// An empty optional means no file, an empty list means a file with no servers; a file that will
// not parse is reported as Damaged with its path.
Result<std::optional<SyncServerList>> read_servers_dat(const fs::path& servers_dat) {
  auto bytes = settings_sync::read_file_if_exists(settings_sync::SyncFile::Game, settings_sync::Kind::Servers,
                                                  servers_dat);
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (!*bytes) return std::optional<SyncServerList>();
  auto list = parse_servers_dat(**bytes);
  if (!list)
    return error::fail(settings_sync::sync_file_error(settings_sync::SyncFile::Game, settings_sync::Kind::Servers,
                                                      servers_dat, settings_sync::FileReason::Damaged,
                                                      std::move(list.error())));
  return std::optional<SyncServerList>(std::move(*list));
}

std::string_view pin_outcome_name(PinOutcome outcome) {
  switch (outcome) {
    case PinOutcome::Unchanged: return "Unchanged";
    case PinOutcome::Moved: return "Moved";
    case PinOutcome::Inserted: return "Inserted";
    case PinOutcome::Created: return "Created";
  }
  return "Unchanged";
}

// Puts the server first in the list. Addresses are compared by key, so an entry the user renamed
// or typed in capitals is moved with its name and other members kept, and name is used only for a
// new entry.
Result<PinOutcome> pin_featured_server(const fs::path& servers_dat, std::string_view name,
                                       std::string_view address) {
  std::string old_bytes;
  bool existed = true;
  if (auto ec = util::read_file_bytes(servers_dat, old_bytes, kServersDatCap)) {
    if (ec != std::errc::no_such_file_or_directory) return error::fail(file_error(servers_dat, ec));
    existed = false;
  }
  nbt::NamedTag root{"", {nbt::Compound{}}};
  if (existed) {
    auto parsed = nbt::read(old_bytes);
    if (!parsed) return error::fail(parse_error(parsed.error()));
    root = std::move(*parsed);
  }
  auto found = servers_list_mut(root);
  if (!found) return error::fail(std::move(found.error()));
  nbt::List* list = *found;

  const std::string key = server_address_key(address);
  auto& items = list->items;
  std::optional<std::size_t> match;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* entry = std::get_if<nbt::Compound>(&items[i].value);
    if (!entry || entry->entries.empty() || !entry->find("ip")) continue;
    if (entry_address_key(items[i]) == key) {
      match = i;
      break;
    }
  }
  PinOutcome outcome = existed ? PinOutcome::Inserted : PinOutcome::Created;
  // True only when match holds 0; an empty optional is unequal. Leaving here keeps both the file
  // and its backup untouched.
  if (match == 0u) return PinOutcome::Unchanged;
  if (match) {
    // [A, B, C] with match 2 becomes [C, A, B]; the tag is moved out first because erase destroys
    // its slot.
    nbt::Tag moved = std::move(items[*match]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(*match));
    items.insert(items.begin(), std::move(moved));
    outcome = PinOutcome::Moved;
  } else {
    nbt::Compound entry;
    entry.entries.push_back({"name", {std::string(name)}});
    entry.entries.push_back({"ip", {std::string(address)}});
    items.insert(items.begin(), nbt::Tag{std::move(entry)});
  }
  // A list that was empty may have been written with items of no type.
  list->element_type = 10;
  auto bytes = nbt::write(root);
  if (!bytes) return error::fail(parse_error(bytes.error()));
  // The old bytes go to servers.dat.bak first, and if that fails the list itself is not written.
  // Each later change overwrites the same backup.
  if (existed) {
    fs::path backup = servers_dat;
    backup += ".bak";
    if (auto ec = write_whole(backup, old_bytes)) return error::fail(file_error(backup, ec));
  }
  if (auto ec = write_whole(servers_dat, *bytes)) return error::fail(file_error(servers_dat, ec));
  return outcome;
}

// Returns nothing, so a failed pin only ends in the log. A blank address means no server to pin,
// and an Unchanged outcome is not logged.
void run_featured_pin(const fs::path& servers_dat, std::string_view name,
                      std::string_view address) {
  if (util::trim_white_space(address).empty()) return;
  auto pinned = pin_featured_server(servers_dat, name, address);
  if (!pinned) {
    diag::write(fmt::format("featured server: servers.dat left as it is ({})",
                            error::error_display(pinned.error())));
  } else if (*pinned != PinOutcome::Unchanged) {
    diag::write(fmt::format("featured server: {}", pin_outcome_name(*pinned)));
  }
}

}  // namespace quarnel::worlds

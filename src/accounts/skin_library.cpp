#include "accounts/skin_library.hpp"

#include <fstream>
#include <mutex>

#include "accounts/crypto.hpp"
#include "accounts/microsoft/http.hpp"
#include "accounts/png.hpp"
#include "data_root/folders/write_guard.hpp"
#include "ipc/record.hpp"
#include "util/base64.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace quarnel::accounts {

namespace fs = std::filesystem;

namespace {

Error library_error(std::string details) {
  return error::variants::SkinLibrary{.details = std::move(details)};
}

// Every change of the library holds this from its read to its write.
std::mutex& library_lock() {
  static std::mutex lock;
  return lock;
}

Result<std::string> entry_name(std::string_view raw) {
  const std::string name(util::trim_white_space(raw));
  if (name.empty()) return error::fail(library_error("name must not be empty"));
  return name;
}

bool is_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Result<fs::path> skin_png_path(const fs::path& dir, std::string_view id) {
  if (!is_uuid(id)) return error::fail(library_error("invalid entry id: " + std::string(id)));
  return dir / (std::string(id) + ".png");
}

Result<std::vector<SkinLibraryEntry>> load_skin_library(const fs::path& dir) {
  const fs::path file = dir / "library.json";
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<SkinLibraryEntry>{};
    return error::fail(error::io_error(file.string(), ec));
  }
  auto parsed = ipc::read_record<SkinLibraryFile>(text, "");
  if (!parsed) {
    const auto* io = parsed.error().get<error::variants::Io>();
    std::string reason = io ? io->details : parsed.error().message();
    if (reason.rfind("parse: ", 0) == 0) reason.erase(0, 7);
    return error::fail(library_error("index is corrupt: " + reason));
  }
  return std::move(parsed->entries);
}

Result<void> save_skin_library(const fs::path& dir, std::vector<SkinLibraryEntry> entries) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  const fs::path file = dir / "library.json";
  auto written = ipc::write_record(file, SkinLibraryFile{std::move(entries)}, file.string());
  if (!written) {
    const auto* io = written.error().get<error::variants::Io>();
    if (io && io->details.rfind("serialize: ", 0) == 0)
      return error::fail(library_error("serialize index: " + io->details.substr(11)));
  }
  return written;
}

Result<void> check_writable(const core::App& app) {
  return data_root::reject_if_root_unusable(app.data_root());
}

}  // namespace

Result<std::vector<SkinLibraryItem>> skin_library_list(core::App& app) {
  const fs::path dir = app.data_root().skin_library_dir();
  auto entries = load_skin_library(dir);
  std::vector<SkinLibraryItem> items;
  if (!entries) return items;
  for (auto& e : *entries) {
    auto path = skin_png_path(dir, e.id);
    std::string png;
    if (!path || util::read_file_bytes(*path, png)) continue;
    items.push_back(SkinLibraryItem{e.id, e.name, e.variant, e.cape_id, e.created_at,
                                    util::base64_encode(png)});
  }
  return items;
}

Result<SkinLibraryItem> skin_library_save(core::App& app, std::string name, SkinVariant variant,
                                          std::optional<std::string> cape_id,
                                          std::string png_base64) {
  if (auto ok = check_writable(app); !ok) return error::fail(std::move(ok.error()));
  auto png = util::base64_decode(png_base64);
  if (!png)
    return error::fail(
        error::variants::CosmeticImageInvalid{.details = "bad base64: " + png.error()});
  const fs::path dir = app.data_root().skin_library_dir();
  const double created_at = microsoft::now_seconds();
  auto clean = entry_name(name);
  if (!clean) return error::fail(std::move(clean.error()));
  if (auto checked = check_skin_png(*png); !checked) return error::fail(std::move(checked.error()));
  std::lock_guard lock(library_lock());
  auto entries = load_skin_library(dir);
  if (!entries) return error::fail(std::move(entries.error()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  const std::string id = util::random_uuid_v4();
  const fs::path png_path = dir / (id + ".png");
  {
    std::ofstream out(png_path, std::ios::binary | std::ios::trunc);
    out.write(png->data(), static_cast<std::streamsize>(png->size()));
    out.flush();
    if (!out)
      return error::fail(error::variants::Io{.path = png_path.string(), .details = "write failed"});
  }
  entries->push_back(SkinLibraryEntry{id, *clean, variant, cape_id, created_at});
  if (auto saved = save_skin_library(dir, std::move(*entries)); !saved) {
    fs::remove(png_path, ec);
    return error::fail(std::move(saved.error()));
  }
  return SkinLibraryItem{id, *clean, variant, cape_id, created_at, std::move(png_base64)};
}

Result<std::monostate> skin_library_update(core::App& app, std::string id, std::string name,
                                           SkinVariant variant,
                                           std::optional<std::string> cape_id) {
  if (auto ok = check_writable(app); !ok) return error::fail(std::move(ok.error()));
  const fs::path dir = app.data_root().skin_library_dir();
  auto clean = entry_name(name);
  if (!clean) return error::fail(std::move(clean.error()));
  std::lock_guard lock(library_lock());
  auto entries = load_skin_library(dir);
  if (!entries) return error::fail(std::move(entries.error()));
  auto it =
      std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.id == id; });
  if (it == entries->end()) return error::fail(library_error("entry " + id + " not found"));
  it->name = *clean;
  it->variant = variant;
  it->cape_id = std::move(cape_id);
  if (auto saved = save_skin_library(dir, std::move(*entries)); !saved)
    return error::fail(std::move(saved.error()));
  return std::monostate{};
}

Result<std::monostate> skin_library_delete(core::App& app, std::string id) {
  if (auto ok = check_writable(app); !ok) return error::fail(std::move(ok.error()));
  const fs::path dir = app.data_root().skin_library_dir();
  auto png_path = skin_png_path(dir, id);
  if (!png_path) return error::fail(std::move(png_path.error()));
  std::lock_guard lock(library_lock());
  auto entries = load_skin_library(dir);
  if (!entries) return error::fail(std::move(entries.error()));
  const auto before = entries->size();
  std::erase_if(*entries, [&](const auto& e) { return e.id == id; });
  if (entries->size() != before) {
    if (auto saved = save_skin_library(dir, std::move(*entries)); !saved)
      return error::fail(std::move(saved.error()));
  }
  std::error_code ec;
  fs::remove(*png_path, ec);
  return std::monostate{};
}

void register_skin_library_commands(ipc::CommandRegistry& registry) {
  registry.add(
      ipc::def_command<&skin_library_list>("skin_library_list", ipc::Mode::Async, {"app"},
                                           " The saved skins in saved order, each with its PNG."));
  registry.add(ipc::def_command<&skin_library_save>(
      "skin_library_save", ipc::Mode::Async, {"app", "name", "variant", "cape_id", "png_base64"},
      " Saves a skin PNG (64x64 or 64x32) under a name, with its model and an optional cape."));
  registry.add(ipc::def_command<&skin_library_update>(
      "skin_library_update", ipc::Mode::Async, {"app", "id", "name", "variant", "cape_id"},
      " Renames a saved skin and changes its model and cape."));
  registry.add(ipc::def_command<&skin_library_delete>(
      "skin_library_delete", ipc::Mode::Async, {"app", "id"},
      " Deletes a saved skin and its PNG; an unknown id is no error."));
}

}  // namespace quarnel::accounts

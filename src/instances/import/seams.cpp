#include "instances/import/seams.hpp"

#include <zip.h>

#include <limits>
#include <mutex>

#include "instances/import/common.hpp"
#include "instances/import/model.hpp"

namespace quarnel::instances::import {

namespace {

std::mutex& seam_mutex() {
  static std::mutex m;
  return m;
}
JarLoaderFamilyFn& jar_family_fn() {
  static JarLoaderFamilyFn fn;
  return fn;
}
CopyCategoryFn& copy_fn() {
  static CopyCategoryFn fn;
  return fn;
}
IdentifyByHashFn& identify_fn() {
  static IdentifyByHashFn fn;
  return fn;
}

std::optional<JarFamilies> read_jar_families(const fs::path& jar) {
  int err = 0;
  zip_t* archive = zip_open(jar.c_str(), ZIP_RDONLY, &err);
  if (!archive) return std::nullopt;
  auto has = [&](const char* name) { return zip_name_locate(archive, name, 0) >= 0; };
  JarFamilies out;
  if (has("quilt.mod.json")) {
    out.fabric_family = true;
    out.label = "Quilt";
  } else if (has("fabric.mod.json")) {
    out.fabric_family = true;
    out.label = "Fabric";
  }
  if (has("META-INF/neoforge.mods.toml")) {
    out.forge_family = true;
    if (out.label.empty()) out.label = "NeoForge";
  } else if (has("META-INF/mods.toml") || has("mcmod.info")) {
    out.forge_family = true;
    if (out.label.empty()) out.label = "Forge";
  }
  zip_discard(archive);
  return out;
}

// The files of a category in copy order, relative to its root; links below the root are left.
std::vector<fs::path> category_files(const fs::path& root, ContentCategory category) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec);
  if (ec) return out;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const fs::file_status st = it->symlink_status(sec);
    if (sec || fs::is_symlink(st) || fs::is_directory(st)) continue;
    const fs::path rel = it->path().lexically_relative(root);
    if (category == ContentCategory::Mods && it.depth() == 0 &&
        is_skin_cape_mod(rel.filename().native())) {
      continue;
    }
    out.push_back(rel);
  }
  return out;
}

Result<void> plain_copy_category(const fs::path& from, const fs::path& to,
                                 ContentCategory category, const CopyProgress& progress) {
  const fs::path src = from / category_rel_path(category);
  const fs::path dst = to / category_rel_path(category);
  std::error_code ec;
  if (category == ContentCategory::OptionsTxt) {
    if (!is_regular_file(src)) return {};
    if (!fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec)) {
      return error::fail(error::io_error(dst.string(), ec));
    }
    if (progress) progress(1, 1);
    return {};
  }
  if (!is_folder_at(src)) return {};
  const std::vector<fs::path> files = category_files(src, category);
  const bool existed = fs::exists(dst, ec);
  std::vector<fs::path> made;
  auto undo = [&] {
    std::error_code rec;
    if (!existed) {
      fs::remove_all(dst, rec);
    } else {
      for (const fs::path& f : made) fs::remove(f, rec);
    }
  };
  fs::create_directories(dst, ec);
  if (ec) {
    undo();
    return error::fail(error::io_error(dst.string(), ec));
  }
  const auto total = static_cast<std::uint32_t>(files.size());
  std::uint32_t done = 0;
  for (const fs::path& rel : files) {
    const fs::path target = dst / rel;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::copy_file(src / rel, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      undo();
      return error::fail(error::io_error(target.string(), ec));
    }
    made.push_back(target);
    if (progress) progress(++done, total);
  }
  return {};
}

}  // namespace

std::vector<ContentEntry> survey_content(const fs::path& game_folder) {
  return instances::survey_content(game_folder);
}

std::optional<JarFamilies> jar_loader_family(const fs::path& jar) {
  JarLoaderFamilyFn fn;
  {
    std::lock_guard lock(seam_mutex());
    fn = jar_family_fn();
  }
  return fn ? fn(jar) : read_jar_families(jar);
}

void set_jar_loader_family(JarLoaderFamilyFn fn) {
  std::lock_guard lock(seam_mutex());
  jar_family_fn() = std::move(fn);
}

bool is_skin_cape_mod(std::string_view file_name) {
  return ascii_lower(file_name).starts_with("tl_skin_cape");
}

Result<void> copy_category(const fs::path& from, const fs::path& to, ContentCategory category,
                           const CopyProgress& progress) {
  CopyCategoryFn fn;
  {
    std::lock_guard lock(seam_mutex());
    fn = copy_fn();
  }
  return fn ? fn(from, to, category, progress) : plain_copy_category(from, to, category, progress);
}

void set_copy_category(CopyCategoryFn fn) {
  std::lock_guard lock(seam_mutex());
  copy_fn() = std::move(fn);
}

Result<void> identify_by_hash(const fs::path& instance_dir,
                              const std::vector<mods::InstalledMod>& candidates,
                              const std::optional<InstancePlatform>& platform,
                              const IdentifyContext& context) {
  IdentifyByHashFn fn;
  {
    std::lock_guard lock(seam_mutex());
    fn = identify_fn();
  }
  if (!fn) return {};  // nothing identifies until the catalogue lookup is attached
  return fn(instance_dir, candidates, platform, context);
}

void set_identify_by_hash(IdentifyByHashFn fn) {
  std::lock_guard lock(seam_mutex());
  identify_fn() = std::move(fn);
}

}  // namespace quarnel::instances::import

#include "versions/acquire.hpp"

#include <fstream>
#include <map>

#include "instances/instance_file.hpp"
#include "network/download.hpp"
#include "network/errors.hpp"
#include "util/utf8.hpp"
#include "versions/endpoints.hpp"
#include "versions/fetch.hpp"
#include "versions/forge_hooks.hpp"
#include "versions/loaders.hpp"
#include "versions/log.hpp"
#include "versions/manifest.hpp"
#include "versions/progress.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

struct NameParts {
  std::string group, artifact, version;
  std::optional<std::string> classifier;
};

NameParts split_name(std::string_view name) {
  NameParts out;
  const std::size_t a = name.find(':');
  if (a == std::string_view::npos) {
    out.group = std::string(name);
    return out;
  }
  out.group = std::string(name.substr(0, a));
  const std::size_t b = name.find(':', a + 1);
  if (b == std::string_view::npos) {
    out.artifact = std::string(name.substr(a + 1));
    return out;
  }
  out.artifact = std::string(name.substr(a + 1, b - a - 1));
  const std::size_t c = name.find(':', b + 1);
  if (c == std::string_view::npos) {
    out.version = std::string(name.substr(b + 1));
    return out;
  }
  out.version = std::string(name.substr(b + 1, c - b - 1));
  out.classifier = std::string(name.substr(c + 1));
  return out;
}

std::string group_artifact(std::string_view name) {
  const std::size_t a = name.find(':');
  if (a == std::string_view::npos) return std::string(name) + ":";
  const std::size_t b = name.find(':', a + 1);
  return std::string(name.substr(0, b));
}

// Reads the stored record; none when the file is absent, unreadable, not UTF-8 or corrupt (the
// corrupt one is logged and removed).
std::optional<VersionDetails> stored_record(const fs::path& file) {
  std::string bytes;
  if (instances::read_file_bytes(file, bytes) || !util::valid_utf8(bytes)) return std::nullopt;
  auto record = parse_version_details(bytes);
  if (record) return std::move(*record);
  log_line(fmt::format("versions: cached {} is corrupt ({}) \u2014 deleting and re-fetching",
                       file.string(), record.error()));
  std::error_code ec;
  fs::remove(file, ec);
  return std::nullopt;
}

Result<VersionDetails> vanilla_source(const std::string& id, const fs::path& file) {
  auto list = fetch_version_manifest();
  if (!list) return error::fail(std::move(list.error()));
  const VersionEntry* entry = find_version_entry(*list, id);
  if (!entry) return error::fail(error::variants::UnknownVersion{.id = id});
  auto value = fetch_value(entry->url, "versions");
  if (!value) return error::fail(std::move(value.error()));
  std::string bytes;
  bytes.reserve(128);
  bytes += util::dump_compact(*value);
  if (auto written = write_version_json(file, bytes); !written)
    return error::fail(std::move(written.error()));
  auto record = parse_version_details(bytes);
  if (!record) return error::fail(error::io_failure(file, "parse: " + record.error()));
  return std::move(*record);
}

Result<VersionDetails> loader_child(core::App& app, const LoaderIdParts& parts) {
  switch (parts.family) {
    case LoaderFamily::Fabric:
      return fetch_loader_profile(LoaderFamily::Fabric, parts.mc_version, parts.loader_version);
    case LoaderFamily::Quilt: {
      auto profile =
          fetch_loader_profile(LoaderFamily::Quilt, parts.mc_version, parts.loader_version);
      if (!profile) return profile;
      return add_mappings_libraries(std::move(*profile), parts.mc_version, parts.loader_version);
    }
    case LoaderFamily::Forge:
    case LoaderFamily::NeoForge: {
      const auto install = forge_hooks().install;
      return install(app, parts.mc_version, parts.loader_version,
                     parts.family == LoaderFamily::NeoForge);
    }
  }
  return error::fail(loader_unavailable(parts.family, parts.mc_version));
}

}  // namespace

std::string library_merge_key(const Library& library) {
  const NameParts p = split_name(library.name);
  const bool has_rules = library.rules && !library.rules->empty();
  std::string key = p.group + ":" + p.artifact;
  if (p.classifier) key += ":" + *p.classifier;
  if (has_rules) key += (p.classifier ? ":" : "::") + p.version;
  return key;
}

bool same_group_artifact(std::string_view a, std::string_view b) {
  return group_artifact(a) == group_artifact(b);
}

VersionDetails merge_version_details(VersionDetails child, VersionDetails parent) {
  VersionDetails out;
  out.id = std::move(child.id);
  out.main_class = std::move(child.main_class);
  out.java_version =
      child.java_version ? std::move(child.java_version) : std::move(parent.java_version);
  out.asset_index = std::move(parent.asset_index);
  out.assets = std::move(parent.assets);
  out.downloads = std::move(parent.downloads);
  std::map<std::string, std::size_t> places;
  for (auto* list : {&parent.libraries, &child.libraries}) {
    for (auto& library : *list) {
      const std::string key = library_merge_key(library);
      if (auto it = places.find(key); it != places.end()) {
        out.libraries[it->second] = std::move(library);
      } else {
        places.emplace(key, out.libraries.size());
        out.libraries.push_back(std::move(library));
      }
    }
  }
  if (parent.arguments && child.arguments) {
    Arguments merged = std::move(*parent.arguments);
    for (auto& a : child.arguments->jvm) merged.jvm.push_back(std::move(a));
    for (auto& a : child.arguments->game) merged.game.push_back(std::move(a));
    out.arguments = std::move(merged);
  } else {
    out.arguments = child.arguments ? std::move(child.arguments) : std::move(parent.arguments);
  }
  out.minecraft_arguments = child.minecraft_arguments ? std::move(child.minecraft_arguments)
                                                      : std::move(parent.minecraft_arguments);
  const bool own_logging = child.logging && child.logging->client;
  out.logging = own_logging ? std::move(child.logging) : std::move(parent.logging);
  return out;
}

Result<void> write_version_json(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  if (const auto parent = target.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return error::fail(error::io_failure(parent, ec.message()));
  }
  // A name of its own per writer: two installs of one version never write into each other.
  const fs::path temp = network::unique_sibling(target, "tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return error::fail(error::io_failure(temp, "could not write the file"));
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error::fail(error::io_failure(target, ec.message()));
  }
  return {};
}

Result<VersionDetails> fetch_loader_profile(LoaderFamily family, const std::string& mc_version,
                                            const std::string& loader_version) {
  const std::string url =
      fmt::format("{}/{}/versions/loader/{}/{}/profile/json", loader_meta_base(family),
                  family == LoaderFamily::Fabric ? "v2" : "v3", mc_version, loader_version);
  auto value = fetch_value(url, loader_label(family));
  if (!value) {
    if (is_http_404(value.error())) return error::fail(loader_unavailable(family, mc_version));
    return error::fail(std::move(value.error()));
  }
  auto record = parse_version_details(util::dump_compact(*value));
  if (!record) {
    return error::fail(error::variants::Io{.path = url, .details = "parse: " + record.error()});
  }
  return std::move(*record);
}

Result<VersionDetails> add_mappings_libraries(VersionDetails profile, const std::string& mc_version,
                                              const std::string& loader_version) {
  const std::string url =
      loader_meta_base(LoaderFamily::Quilt) + "/v3/versions/loader/" + mc_version;
  auto entries = fetch_strict<std::vector<QuiltEntry>>(url, "loaders/quilt/mappings");
  if (!entries) {
    if (is_http_404(entries.error()))
      return error::fail(loader_unavailable(LoaderFamily::Quilt, mc_version));
    return error::fail(std::move(entries.error()));
  }
  const QuiltEntry* entry = nullptr;
  for (const auto& e : *entries) {
    if (e.loader.version == loader_version) {
      entry = &e;
      break;
    }
  }
  if (!entry) return error::fail(loader_unavailable(LoaderFamily::Quilt, mc_version));
  std::vector<std::string> candidates;
  if (entry->hashed) candidates.push_back(entry->hashed->maven);
  if (entry->intermediary) candidates.push_back(entry->intermediary->maven);
  for (const auto& candidate : candidates) {
    bool present = false;
    for (const auto& library : profile.libraries)
      present = present || same_group_artifact(library.name, candidate);
    if (present) continue;
    Library added;
    added.name = candidate;
    added.url = candidate.starts_with("net.fabricmc:") ? kFabricMavenRoot : kQuiltReleaseRoot;
    profile.libraries.push_back(std::move(added));
  }
  return profile;
}

Result<VersionDetails> install_version_json(core::App& app, const std::string& id,
                                            std::uint32_t depth) {
  if (depth > kMaxParentDepth) {
    return error::fail(error::variants::Io{
        .path = "<resolve>",
        .details =
            fmt::format("inheritsFrom chain too deep (>{}) starting at {}", kMaxParentDepth, id)});
  }
  auto file = version_json_file(app, id);
  if (!file) return error::fail(std::move(file.error()));
  if (auto stored = stored_record(*file)) return std::move(*stored);

  const auto parts = loader_id_mc_version(id);
  if (!parts) return vanilla_source(id, *file);

  const bool forge_like =
      parts->family == LoaderFamily::Forge || parts->family == LoaderFamily::NeoForge;
  if (forge_like) {
    emit_install_progress(
        app, InstallProgress{id, InstallPhase::ForgeInstall, 0, 1, 0,
                             fmt::format("Installing {} {} for {}", family_name(parts->family),
                                         parts->loader_version, parts->mc_version)});
  }
  auto child = loader_child(app, *parts);
  if (!child) return child;
  if (forge_like) emit_install_phase(app, id, InstallPhase::ForgeInstall, 1, 1);

  auto parent = install_version_json(app, parts->mc_version, depth + 1);
  if (!parent) return parent;
  VersionDetails merged = merge_version_details(std::move(*child), std::move(*parent));
  if (auto written = write_version_json(*file, serialize_version_details(merged)); !written)
    return error::fail(std::move(written.error()));
  return merged;
}

Result<VersionDetails> install_version_json_boxed(core::App& app, const std::string& id) {
  return install_version_json(app, id, 0);
}

}  // namespace quarnel::versions

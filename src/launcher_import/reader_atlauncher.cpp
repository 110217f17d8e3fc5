/*
 * Reads an ATLauncher instance folder into a ForeignInstance. parse_at_instance checks the JSON of
 * instance.json and collects the wanted members in an AtInstance, which read then turns into
 * loader, versions, name, heap and arguments, with fallbacks for values that are absent or empty.
 * A wrong type in most members fails the whole instance, but javaArguments and maximumMemory are
 * merely left out. The instance folder is also the game folder, so the content survey runs on it
 * directly.
 */
#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/readers.hpp"
#include "util/utf8.hpp"

namespace quarnel::launcher_import {

namespace {

constexpr std::string_view kAtLauncher = "atlauncher";

// Members stay optional so that read can tell an absent value from an empty or zero one and choose
// the fallback.
struct AtInstance {
  std::optional<std::string> id, name, version, loader_type, loader_version, java_args;
  std::optional<std::uint32_t> maximum_memory, required_memory;
};

tl::expected<AtInstance, std::string> parse_at_instance(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return tl::unexpected(doc.error());
  const JsonFields f(*doc);
  const util::Json& root = doc->root();
  if (!root.is_object()) return tl::unexpected(f.wrong_type(root, "struct InstanceJson"));
  AtInstance out;
  auto section = f.object(root, "launcher", false);
  if (!section) return tl::unexpected(section.error());
  if (!*section) return tl::unexpected(f.missing(root, "launcher"));
  const util::Json& s = **section;
  // The answer is inverted: a string is the error, and nullopt means success. A member that is
  // absent also succeeds and leaves into empty.
  auto take = [](auto result, auto& into) -> std::optional<std::string> {
    if (!result) return result.error();
    into = *result;
    return std::nullopt;
  };
  auto mib = [&](const char* key,
                 std::optional<std::uint32_t>& into) -> std::optional<std::string> {
    auto v = f.integer(s, key);
    if (!v) return v.error();
    if (*v) {
      // Checked in 64 bits before the cast, since -1 or 4294967296 would otherwise wrap to another
      // u32 value.
      if (**v < 0 || **v > 4294967295LL) return f.wrong_type(s[key], "u32");
      into = static_cast<std::uint32_t>(**v);
    }
    return std::nullopt;
  };
  // The list is built in full before the loop starts, so all four members are read and the first
  // failure in this order is the one reported.
  for (auto failure :
       {take(f.string(root, "id"), out.id), take(f.string(s, "name"), out.name),
        take(f.string(s, "version"), out.version), mib("requiredMemory", out.required_memory)}) {
    if (failure) return tl::unexpected(*failure);
  }
  // Read beyond the record's own members: one of another type is left out, as any other member.
  if (take(f.string(s, "javaArguments"), out.java_args)) out.java_args.reset();
  if (mib("maximumMemory", out.maximum_memory)) out.maximum_memory.reset();
  auto loader = f.object(s, "loaderVersion");
  if (!loader) return tl::unexpected(loader.error());
  // An instance without loaderVersion is valid; both loader members stay empty and read leaves the
  // loader at its default.
  if (*loader) {
    if (auto e = take(f.string(**loader, "type"), out.loader_type)) return tl::unexpected(*e);
    if (auto e = take(f.string(**loader, "version"), out.loader_version)) return tl::unexpected(*e);
  }
  return out;
}

class AtRorodozuReader final : public FolderReader {
 public:
  ForeignRorodozu kind() const override { return ForeignRorodozu::Atlauncher; }
  std::vector<fs::path> default_roots() const override {
    return filtered_default_roots(roots_filter_atlauncher);
  }
  bool looks_like(const fs::path& folder) const override {
    return is_file_at(folder / "instance.json");
  }

  Result<ForeignInstance> read(const fs::path& folder) const override {
    auto inst = read_instance_file(folder, "instance.json", kAtLauncher, parse_at_instance);
    if (!inst) return error::fail(std::move(inst.error()));
    ForeignInstance out;
    out.source = ForeignRorodozu::Atlauncher;
    const std::string type = ascii_lower(inst->loader_type.value_or(""));
    // Must come before the test for "forge", because "neoforge" contains that text too and would
    // be taken for Forge.
    if (type.find("neoforge") != std::string::npos) {
      out.loader = LoaderKind::NeoForge;
    } else if (type.find("forge") != std::string::npos) {
      out.loader = LoaderKind::Forge;
    } else if (type.find("fabric") != std::string::npos) {
      out.loader = LoaderKind::Fabric;
    } else if (type.find("quilt") != std::string::npos) {
      out.loader = LoaderKind::Quilt;
    }
    // A loader version is kept only beside a recognized loader, so an unknown type does not leave
    // a version with nothing to belong to.
    if (out.loader != LoaderKind::Vanilla && inst->loader_version &&
        !inst->loader_version->empty()) {
      out.loader_version = inst->loader_version;
    }
    // The section's version is the pack's own; the game version is the top-level id.
    if (inst->id && !inst->id->empty()) {
      out.mc_version = *inst->id;
    } else {
      out.mc_version = inst->version.value_or("");
    }
    out.name = inst->name && !inst->name->empty() ? *inst->name : last_component_text(folder);
    // The choice depends on presence, not on value: maximumMemory 4096 wins over requiredMemory
    // 2048, and 2048 is used when there is no maximum. A chosen 0 leaves the heap unset.
    const auto heap = inst->maximum_memory ? inst->maximum_memory : inst->required_memory;
    if (heap && *heap != 0) out.max_heap_mb = heap;
    // Arguments of nothing but white space count as none; otherwise the original text is passed on
    // untrimmed, since normalize_jvm_args splits it later.
    if (inst->java_args && !util::trim_white_space(*inst->java_args).empty()) {
      out.extra_jvm_args = inst->java_args;
    }
    out.root = folder.native();
    out.minecraft_dir = folder.native();
    out.content = instances::survey_content(folder);
    return out;
  }
};

}  // namespace

std::unique_ptr<RorodozuReader> make_atlauncher_reader() {
  return std::make_unique<AtRorodozuReader>();
}

}  // namespace quarnel::launcher_import

/*
 * Reads instance folders described by an "instance.json". looks_like is a light gate that only
 * wants a "runtime" object, while read parses every field it needs and can still fail on a folder
 * that passed. parse_xmcl_instance does the typed parsing into XmclInstance, and read then turns
 * that into a ForeignInstance, choosing one loader and checking the memory limit. Scanning comes
 * from FolderReader, which leaves out folders that read refuses.
 */
#include <cmath>

#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/readers.hpp"
#include "util/utf8.hpp"

namespace quarnel::launcher_import {

namespace {

constexpr std::string_view kXmcl = "xmcl";

// For the version strings, empty means the file names none; an absent key and an empty text are
// treated alike.
struct XmclInstance {
  std::string minecraft, forge, neo_forged, fabric_loader, quilt_loader;
  std::optional<std::string> name;
  std::optional<double> max_memory;
  bool assign_memory = false;
  std::vector<std::string> vm_options;
};

// Stops at the first field it cannot accept and returns that field's message. "runtime" is the
// only member that has to be there.
tl::expected<XmclInstance, std::string> parse_xmcl_instance(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return tl::unexpected(doc.error());
  const JsonFields f(*doc);
  const util::Json& root = doc->root();
  if (!root.is_object()) return tl::unexpected(f.wrong_type(root, "struct InstanceJson"));
  XmclInstance out;
  auto runtime = f.object(root, "runtime", false);
  if (!runtime) return tl::unexpected(runtime.error());
  // The check before this one catches an unreadable "runtime"; this one catches an absent one,
  // which gets its own message.
  if (!*runtime) return tl::unexpected(f.missing(root, "runtime"));
  const std::pair<const char*, std::string*> members[] = {{"minecraft", &out.minecraft},
                                                          {"forge", &out.forge},
                                                          {"neoForged", &out.neo_forged},
                                                          {"fabricLoader", &out.fabric_loader},
                                                          {"quiltLoader", &out.quilt_loader}};
  // The table pairs each key with the member of `out` it fills, so a further loader needs a row
  // here and one in the reader's loader table.
  for (auto [key, into] : members) {
    auto v = f.string(**runtime, key, false);
    if (!v) return tl::unexpected(v.error());
    *into = v->value_or("");
  }
  auto name = f.string(root, "name");
  if (!name) return tl::unexpected(name.error());
  out.name = *name;
  auto mem = f.number(root, "maxMemory");
  if (!mem) return tl::unexpected(mem.error());
  out.max_memory = *mem;
  // Only a JSON true switches this on. Another value, such as the text "true", counts as false and
  // is not an error.
  if (auto it = root.find("assignMemory"); it != root.end()) out.assign_memory = *it == true;
  auto opts = f.array(root, "vmOptions", false);
  if (!opts) return tl::unexpected(opts.error());
  if (*opts) {
    for (const util::Json& item : **opts) {
      if (!item.is_string()) return tl::unexpected(f.wrong_type(item, "a string"));
      out.vm_options.push_back(item.get<std::string>());
    }
  }
  return out;
}

class XmclReader final : public FolderReader {
 public:
  ForeignRorodozu kind() const override { return ForeignRorodozu::Xmcl; }
  std::vector<fs::path> default_roots() const override { return xmcl_default_roots(); }
  bool looks_like(const fs::path& folder) const override {
    auto text = read_utf8_file(folder / "instance.json");
    if (!text) return false;
    auto doc = parse_strict(*text);
    if (!doc || !doc->root().is_object()) return false;
    auto it = doc->root().find("runtime");
    return it != doc->root().end() && it->is_object();
  }

  Result<ForeignInstance> read(const fs::path& folder) const override {
    auto inst = read_instance_file(folder, "instance.json", kXmcl, parse_xmcl_instance);
    if (!inst) return error::fail(std::move(inst.error()));
    ForeignInstance out;
    out.source = ForeignRorodozu::Xmcl;
    out.mc_version = inst->minecraft;
    // The order is the priority: if the file names versions for both neoForged and forge, NeoForge
    // is taken and the rest are ignored.
    const std::pair<const std::string*, LoaderKind> loaders[] = {
        {&inst->neo_forged, LoaderKind::NeoForge},
        {&inst->forge, LoaderKind::Forge},
        {&inst->quilt_loader, LoaderKind::Quilt},
        {&inst->fabric_loader, LoaderKind::Fabric}};
    bool named = false;
    for (auto [version, loader] : loaders) {
      if (!version->empty()) {
        out.loader = loader;
        out.loader_version = *version;
        named = true;
        break;
      }
    }
    // The mods are consulted only when the file names no loader at all; the loader version then
    // stays unset.
    if (!named) out.loader = detect_loader_from_mods(folder / "mods").value_or(LoaderKind::Vanilla);
    out.name = inst->name && !inst->name->empty() ? *inst->name : last_component_text(folder);
    // The limit counts only while the instance has its own memory setting switched on; a number
    // left behind with the switch off is ignored.
    if (inst->assign_memory && inst->max_memory) {
      const double m = *inst->max_memory;
      // The range is checked before the cast, because converting a double that does not fit is
      // undefined behaviour. 4096.7 becomes 4096, while 0.5 and NaN fail the test and leave the
      // limit unset.
      if (m >= 1 && m <= 4294967295.0) out.max_heap_mb = static_cast<std::uint32_t>(std::trunc(m));
    }
    std::string joined;
    for (std::size_t i = 0; i < inst->vm_options.size(); ++i) {
      if (i) joined += ' ';
      joined += inst->vm_options[i];
    }
    // Trimming only decides whether there is anything to keep: options made up of white space
    // leave the field unset, others are stored as joined.
    if (!util::trim_white_space(joined).empty()) out.extra_jvm_args = joined;
    out.root = folder.native();
    out.minecraft_dir = folder.native();
    out.content = instances::survey_content(folder);
    return out;
  }
};

}  // namespace

std::unique_ptr<RorodozuReader> make_xmcl_reader() { return std::make_unique<XmclReader>(); }

}  // namespace quarnel::launcher_import

/*
 * Reads Prism instances, which split their data over two files: instance.cfg holds the name,
 * memory and Java arguments, and mmc-pack.json lists the components with their versions.
 * parse_pack turns the JSON into a list of uid and version, from which read picks the game and the
 * loader. ini_value finds a single key in the cfg text and undoes its quoting. Both files must be
 * readable and a net.minecraft component must carry a version, or the read fails.
 */
#include <charconv>

#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/readers.hpp"
#include "util/utf8.hpp"

namespace quarnel::launcher_import {

namespace {

constexpr std::string_view kPrism = "prism";

// Prism stores a value holding , ; = or outer blanks in double quotes, escaping " and \.
std::string unquote_qt(std::string_view value) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string out;
  const std::string_view inner = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // Only an escaped quote or backslash loses its backslash: "a\"b" in quotes becomes a"b, while
    // \n stays as two characters.
    if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == '"' || inner[i + 1] == '\\')) {
      out += inner[++i];
    } else {
      out += inner[i];
    }
  }
  return out;
}

// Accepts a whole decimal number that fits u32. "+4096" gives 4096, because the plus is removed
// first, which from_chars would not take; "4096M", "-1" and an overflowing number give nullopt.
std::optional<std::uint32_t> parse_mib(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// nullopt means the component is no loader, which lets read pass over the game and libraries in
// the same list.
std::optional<LoaderKind> loader_of_uid(std::string_view uid) {
  if (uid == "net.neoforged") return LoaderKind::NeoForge;
  if (uid == "net.minecraftforge") return LoaderKind::Forge;
  if (uid == "org.quiltmc.quilt-loader") return LoaderKind::Quilt;
  if (uid == "net.fabricmc.fabric-loader") return LoaderKind::Fabric;
  return std::nullopt;
}

struct Component {
  std::string uid;
  std::optional<std::string> version;
};

tl::expected<std::vector<Component>, std::string> parse_pack(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return tl::unexpected(doc.error());
  const JsonFields f(*doc);
  const util::Json& root = doc->root();
  if (!root.is_object()) return tl::unexpected(f.wrong_type(root, "struct MmcPack"));
  auto list = f.array(root, "components", false);
  if (!list) return tl::unexpected(list.error());
  if (!*list) return tl::unexpected(f.missing(root, "components"));
  std::vector<Component> out;
  for (const util::Json& item : **list) {
    if (!item.is_object()) return tl::unexpected(f.wrong_type(item, "struct MmcComponent"));
    auto uid = f.string(item, "uid", false);
    if (!uid) return tl::unexpected(uid.error());
    // A component without a uid cannot be matched to anything and fails the whole pack, while a
    // missing version is accepted here and judged by read.
    if (!*uid) return tl::unexpected(f.missing(item, "uid"));
    auto version = f.string(item, "version");
    if (!version) return tl::unexpected(version.error());
    out.push_back({**uid, *version});
  }
  return out;
}

class MultiMcReader final : public FolderReader {
 public:
  ForeignRorodozu kind() const override { return ForeignRorodozu::Prism; }
  std::vector<fs::path> default_roots() const override {
    return filtered_default_roots(roots_filter_prism);
  }
  bool looks_like(const fs::path& folder) const override {
    // Either file is enough to recognize the folder, which is a weaker test than read makes.
    return is_file_at(folder / "mmc-pack.json") || is_file_at(folder / "instance.cfg");
  }

  Result<ForeignInstance> read(const fs::path& folder) const override {
    std::string why;
    auto cfg = read_utf8_file(folder / "instance.cfg", &why);
    if (!cfg) return error::fail(unreadable(kPrism, "instance.cfg: " + why));
    auto pack = read_instance_file(folder, "mmc-pack.json", kPrism, parse_pack);
    if (!pack) return error::fail(std::move(pack.error()));

    ForeignInstance out;
    out.source = ForeignRorodozu::Prism;
    out.root = folder.native();
    const Component* game = nullptr;
    for (const Component& c : *pack) {
      if (c.uid == "net.minecraft") {
        game = &c;
        break;
      }
    }
    // The first net.minecraft entry decides; without a version there is no game version to plan
    // with, and no other source is tried.
    if (!game || !game->version) {
      return error::fail(unreadable(kPrism, "no net.minecraft component"));
    }
    out.mc_version = *game->version;
    // The first loader in list order wins, and its version may be absent.
    for (const Component& c : *pack) {
      if (auto loader = loader_of_uid(c.uid)) {
        out.loader = *loader;
        out.loader_version = c.version;
        break;
      }
    }
    if (auto name = ini_value(*cfg, "name")) {
      out.name = *name;
    } else {
      out.name = last_component_text(folder);
    }
    // MaxMemAlloc counts only when the instance overrides memory, with the value exactly "true". A
    // number that parse_mib refuses leaves the heap unset.
    if (ini_value(*cfg, "OverrideMemory") == std::optional<std::string>("true")) {
      if (auto mem = ini_value(*cfg, "MaxMemAlloc")) out.max_heap_mb = parse_mib(*mem);
    }
    if (auto args = ini_value(*cfg, "JvmArgs"); args && !args->empty()) out.extra_jvm_args = *args;
    fs::path game_dir = folder / "minecraft";
    // "minecraft" wins when both folders exist. When neither does, game_dir still names
    // "minecraft", so the path is set but need not exist.
    if (!is_folder_at(game_dir) && is_folder_at(folder / ".minecraft"))
      game_dir = folder / ".minecraft";
    out.minecraft_dir = game_dir.native();
    out.content = instances::survey_content(game_dir);
    return out;
  }
};

}  // namespace

// Returns the first line whose key matches exactly, without regard to sections; a header such as
// [General] has no equals sign and is passed over. An empty value comes back as an empty string,
// not as nullopt.
std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = util::trim_white_space(text.substr(start, end - start));
    start = end + 1;
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && util::trim_white_space(line.substr(0, eq)) == key) {
      // Splitting at the first equals sign keeps later ones in the value: JvmArgs=-Da=b gives
      // -Da=b. Blanks are trimmed before unquoting, so those inside the quotes survive.
      return unquote_qt(util::trim_white_space(line.substr(eq + 1)));
    }
    // The last line may lack a newline; end then equals the text size, and the search stops after
    // that line has been tested.
    if (end == text.size()) break;
  }
  return std::nullopt;
}

std::unique_ptr<RorodozuReader> make_multimc_reader() { return std::make_unique<MultiMcReader>(); }

}  // namespace quarnel::launcher_import

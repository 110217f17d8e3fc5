/*
 * Reads a link into a catalogue, a project reference and perhaps a version, then asks that
 * catalogue which pack it is. Trimming, length and character checks come first, then the scheme
 * picks the page reader or the deep-link reader; an `import` deep link hands its inner address to
 * the page reader. Both readers end in the same reference check, so a source only sees a project
 * reference that passed it. No source is created until parsing has succeeded. A refusal carries
 * either a reason text or the name of an unsupported platform.
 */
#include "mods/modpack/source/import_url.hpp"

#include <map>

#include "mods/modpack/source/endpoints.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::modpack {

namespace {

namespace v = error::variants;

// Counted in bytes after trimming, and inclusive: a link of exactly 2048 bytes passes.
constexpr std::size_t kMaxLinkBytes = 2048;
constexpr std::size_t kMaxRefBytes = 64;

tl::unexpected<Error> invalid(std::string reason) {
  return error::fail(v::ImportUrlInvalid{.reason = std::move(reason)});
}

tl::unexpected<Error> unsupported(std::string platform) {
  return error::fail(v::ImportUrlUnsupportedSource{.platform = std::move(platform)});
}

// Tests code points, not bytes: U+00C9 is C3 89, and its second byte alone would pass for a
// control character, while U+0085, written C2 85, really is one.
bool has_white_space_or_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = util::utf8_sequence_length(text, i);
    if (length == 0) {
      ++i;  // an ill-formed byte is neither
      continue;
    }
    const std::uint32_t cp = util::utf8_code_point(text, i, length);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || util::is_white_space(cp)) return true;
    i += length;
  }
  return false;
}

// Empty segments are dropped, so "//modpack///abc/" gives "modpack" and "abc". The views point
// into the caller's path, which must outlive them.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    if (slash != 0) out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool is_site(std::string_view host, std::string_view site) {
  return host == site || (host.size() == site.size() + 4 && host.starts_with("www.") &&
                          host.substr(4) == site);
}

// A bad version refuses the whole link instead of being dropped. The references are copied here,
// so the result no longer depends on the URL's text.
Result<ParsedImportUrl> with_refs(ModSource source, std::string_view project,
                                  std::optional<std::string_view> version) {
  auto p = check_link_ref(project);
  if (!p) return tl::unexpected(std::move(p.error()));
  ParsedImportUrl out{source, std::move(*p), std::nullopt};
  if (version) {
    auto checked = check_link_ref(*version);
    if (!checked) return tl::unexpected(std::move(checked.error()));
    out.version = std::move(*checked);
  }
  return out;
}

}  // namespace

Result<std::string> check_link_ref(std::string_view ref) {
  if (ref.empty()) return invalid("link names no project");
  if (ref.size() > kMaxRefBytes) return invalid("project or version reference is too long");
  // Dots are allowed inside a reference such as "1.2.0", but one made only of dots, like "..",
  // would act as a step in a path.
  bool dots_only = true;
  for (const char c : ref) {
    // Percent signs are outside this set, so an escape left in a page path, as in "a%20b", is
    // refused and not decoded.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return invalid("project or version reference contains invalid characters");
    dots_only = dots_only && c == '.';
  }
  if (dots_only) return invalid("project or version reference is a path segment");
  return std::string(ref);
}

Result<ParsedImportUrl> parse_page_url(const network::UrlParts& url) {
  const std::string given = url.host.value_or("");
  std::string_view host = given;
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::string key = util::ascii_lower(host);
  const auto seg = path_segments(url.path);
  // Link hosts are only compared, never fetched.
  static const ModpackEndpoints sites;
  if (is_site(key, sites.modrinth_link_host)) {
    if (seg.empty() || (seg[0] != "modpack" && seg[0] != "project"))
      return invalid("Modrinth link must point at a modpack page (/modpack/<slug>)");
    std::optional<std::string_view> version;
    // Needs four segments, as in modpack/abc/version/1.2.0; with "version" last and nothing after
    // it, the link simply names no version.
    if (seg.size() >= 4 && seg[2] == "version") version = seg[3];
    return with_refs(ModSource::Modrinth, seg.size() > 1 ? seg[1] : "", version);
  }
  if (is_site(key, sites.curseforge_link_host)) {
    if (seg.size() < 2 || seg[0] != "minecraft" || seg[1] != "modpacks")
      return invalid("CurseForge link must point at a modpack page (/minecraft/modpacks/<slug>)");
    std::optional<std::string_view> version;
    // In minecraft/modpacks/atm9/files/42 the file id is the fifth segment. Other subpages, such
    // as "description", are ignored.
    if (seg.size() >= 5 && (seg[3] == "download" || seg[3] == "files")) version = seg[4];
    return with_refs(ModSource::Curseforge, seg.size() > 2 ? seg[2] : "", version);
  }
  return unsupported(given);
}

Result<ParsedImportUrl> parse_deep_link(const network::UrlParts& url) {
  if (!url.host || url.host->empty()) return invalid("link names no action");
  const std::string action = util::ascii_lower(*url.host);
  // Names keep their case, and a repeated parameter takes its last value. Values are already
  // decoded, so "%2E%2E" reaches the reference check as "..".
  std::map<std::string, std::string> params;
  if (url.query)
    for (auto& [name, value] : network::form_decode(*url.query))
      params.insert_or_assign(std::move(name), std::move(value));
  if (action == "import") {
    const auto inner_text = params.find("url");
    if (inner_text == params.end()) return invalid("link is missing the 'url' parameter");
    auto inner = network::read_url(inner_text->second);
    if (!inner) return invalid("inner link is not a URL (" + inner.error() + ")");
    // Together with calling the page reader directly, this keeps one deep link from wrapping
    // another.
    if (inner->scheme != "https") return invalid("inner link must be https");
    return parse_page_url(*inner);
  }
  if (action == "modpack") {
    const auto source = params.find("source");
    if (source == params.end()) return invalid("link is missing the 'source' parameter");
    const std::string name = util::ascii_lower(source->second);
    ModSource picked;
    if (name == "modrinth")
      picked = ModSource::Modrinth;
    else if (name == "curseforge")
      picked = ModSource::Curseforge;
    else
      return unsupported(name);
    const auto project = params.find("project");
    if (project == params.end()) return invalid("link is missing the 'project' parameter");
    const auto version = params.find("version");
    return with_refs(picked, project->second,
                     version == params.end() ? std::nullopt
                                             : std::optional<std::string_view>(version->second));
  }
  return invalid("unknown action '" + action + "'");
}

Result<ParsedImportUrl> parse_import_url(std::string_view link) {
  // Trimming comes before the inner whitespace check, so a pasted link may carry spaces or a
  // newline at its ends but not in the middle.
  const std::string_view text = util::trim_white_space(link);
  if (text.empty()) return invalid("empty link");
  if (text.size() > kMaxLinkBytes) return invalid("link is too long");
  if (has_white_space_or_control(text)) return invalid("link contains whitespace or control characters");
  auto url = network::read_url(text);
  if (!url) return invalid("not a URL (" + url.error() + ")");
  if (url->scheme == "https") return parse_page_url(*url);
  if (url->scheme == "quarnel") return parse_deep_link(*url);
  return invalid("unsupported scheme '" + url->scheme + "'");
}

Result<ResolvedImportUrl> resolve_import_url(std::string_view link, const PackSourceFactory& source_for) {
  auto parsed = parse_import_url(link);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  // The source is dereferenced unchecked, so the factory must return a non-null one for either
  // catalogue the parser can pick.
  auto source = source_for(parsed->source);
  auto hit = source->resolve(parsed->project);
  if (!hit) return tl::unexpected(std::move(hit.error()));
  ResolvedImportUrl out{std::move(*hit), std::nullopt};
  if (!parsed->version) return out;
  // A stale version or a failing list still opens the pack: its full list shows instead.
  if (auto list = source->versions(out.hit.project_id)) {
    for (const auto& entry : *list) {
      // The link may name a version by id or by number; the first entry matching either wins, and
      // its id is what comes back.
      if (entry.id == *parsed->version || entry.version_number == *parsed->version) {
        out.version_id = entry.id;
        break;
      }
    }
  }
  return out;
}

Result<ResolvedImportUrl> modpack_resolve_url(std::string url) { return resolve_import_url(url); }

void register_import_url_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&modpack_resolve_url>(
      "modpack_resolve_url", ipc::Mode::Async, {"url"},
      " The pack a `quarnel:` deep link or a Modrinth or CurseForge page address names, and the\n"
      " version it names when the catalogue still lists it. Downloads and writes nothing."));
}

}  // namespace quarnel::mods::modpack

/*
 * Finds which loader builds exist for a game version and remembers the answer. The main path is
 * list_forge_versions: it tries the process-wide cache, and on a miss downloads the Maven
 * metadata, parses it by flavor, reads promotions if it can and lets select_builds filter, sort
 * and mark. A non-empty result is stored under flavor and game version. cached_full_version_id
 * later reads from that same entry, so a listing must have succeeded in this process first.
 * Metadata failures are returned as errors, while promotion failures are ignored.
 */
#include "forge/build_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>

#include "diag/diag.hpp"
#include "network/errors.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"
#include "versions/endpoints.hpp"
#include "versions/fetch.hpp"
#include "versions/strict_json.hpp"

namespace quarnel::forge {

namespace {

// The shape versions::read_strict expects of the promotions document: an object whose promos
// member maps text to text.
struct PromotionsRaw {
  std::map<std::string, std::string> promos;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::forge", "PromotionsRaw"};
  static constexpr auto kFields = std::tuple(ipc::field("promos", &PromotionsRaw::promos));
};

// Empty text is not a number, which also makes plain_number reject the empty pieces that split can
// return.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only, no leading zero unless "0", fitting 32 bits.
std::optional<std::uint32_t> plain_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports overflow through ec, so 4294967296 gives none instead of a wrapped value.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Like plain_number but leading zeros are allowed, so 007 reads as 7. It serves the sort key,
// where a lenient reading is enough.
std::optional<std::uint32_t> u32_number(std::string_view s) {
  if (!is_digits(s)) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Returns at least one piece: empty input gives one empty piece, and a..b gives a, an empty piece
// and b. The pieces are views into s, so its text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool same_game_version(std::string_view a, std::string_view b) {
  auto prefixed = [](std::string_view longer, std::string_view shorter) {
    return longer.size() > shorter.size() && longer.starts_with(shorter) &&
           longer[shorter.size()] == '.';
  };
  return a == b || prefixed(a, b) || prefixed(b, a);
}

// Removes all trailing slashes, so that adding "/file" to a base address leaves exactly one
// between them.
std::string trim_slashes(std::string value) {
  while (value.ends_with('/')) value.pop_back();
  return value;
}

std::optional<std::string> env_value(const char* variable) {
  // The one-byte fallback stands for "not set". A variable that holds exactly this byte is
  // therefore read as unset too.
  const std::string value = versions::env_or(variable, "\x01");
  if (value == "\x01") return std::nullopt;
  return value;
}

}  // namespace

std::string_view flavor_text(ForgeFlavor flavor) {
  return flavor == ForgeFlavor::Forge ? "forge" : "neoforge";
}

std::optional<std::pair<std::string, std::string>> split_forge_version_id(std::string_view id) {
  const std::size_t last = id.rfind('-');
  // Both halves must be non-empty, so text with no dash, or whose last dash is its first or last
  // character, gives none.
  if (last == std::string_view::npos || last == 0 || last + 1 == id.size()) return std::nullopt;
  const std::string_view tail = id.substr(last + 1);
  if (last >= 2) {
    const std::size_t prev = id.rfind('-', last - 1);
    // Tries the three-part form first, needing a non-empty head and middle. For
    // 1.7.10-10.13.4.1614-1.7.10 the head and tail name the same game, so the result is 1.7.10 and
    // 10.13.4.1614.
    if (prev != std::string_view::npos && prev != 0 && prev + 1 < last) {
      const std::string_view head = id.substr(0, prev);
      if (same_game_version(head, tail))
        return std::make_pair(std::string(head), std::string(id.substr(prev + 1, last - prev - 1)));
    }
  }
  // Otherwise the last dash divides the two: 1.20.1-47.2.0 gives 1.20.1 and 47.2.0.
  return std::make_pair(std::string(id.substr(0, last)), std::string(tail));
}

// Tries three forms in turn: a snapshot starting with 0, then a plain or beta release, then an
// alpha for a pre-release game. What fits none of them comes back as Unrecognised with an empty
// id.
NeoForgeGame neoforge_mc_version(std::string_view version) {
  using Kind = NeoForgeGame::Kind;
  // The suffix keeps its separator, so 21.1.5-beta becomes the core 21.1.5 and the suffix -beta.
  const std::size_t cut = version.find_first_of("-+");
  const std::string_view core = version.substr(0, cut);
  const std::string_view suffix = cut == std::string_view::npos ? "" : version.substr(cut);
  const auto parts = split(core, '.');
  // Matches 0.25w14craftmine.3-beta and yields the snapshot id 25w14craftmine. The middle part
  // needs at least one letter; with digits alone, as in 0.25.3, it goes on to the numeric rules
  // and ends up unrecognised.
  if (parts.size() == 3 && parts[0] == "0" && !parts[1].empty() &&
      std::all_of(parts[1].begin(), parts[1].end(),
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) &&
      std::any_of(parts[1].begin(), parts[1].end(),
                  [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
      plain_number(parts[2]) && (suffix.empty() || suffix == "-beta"))
    return {Kind::Snapshot, std::string(parts[1])};
  std::vector<std::uint32_t> n;
  for (auto p : parts) {
    // Canonical numbers only: "21.01.5" is no NeoForge version.
    auto v = plain_number(p);
    if (!v) return {};
    n.push_back(*v);
  }
  std::string game;
  // Three numbers leave out the game's leading 1: 21.1.5 is for 1.21.1, and 21.0.3 is for 1.21
  // because a zero patch is dropped.
  if (n.size() == 3 && (n[0] == 20 || n[0] == 21)) {
    game = n[1] == 0 ? fmt::format("1.{}", n[0]) : fmt::format("1.{}.{}", n[0], n[1]);
  } else if (n.size() == 4 && n[0] >= 26) {
    game = n[2] == 0 ? fmt::format("{}.{}", n[0], n[1]) : fmt::format("{}.{}.{}", n[0], n[1], n[2]);
  } else {
    return {};
  }
  // A beta loader still targets a released game, so it counts as Release here;
  // compare_forge_versions is what ranks it lower.
  if (suffix.empty() || suffix == "-beta") return {Kind::Release, game};
  // -alpha.<n>+<rc|pre|snapshot>-<n>
  if (n.size() == 4 && suffix.starts_with("-alpha.")) {
    const std::string_view rest = suffix.substr(7);
    const std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos && plain_number(rest.substr(0, plus))) {
      const std::string_view tag = rest.substr(plus + 1);
      const std::size_t dash = tag.find('-');
      if (dash != std::string_view::npos) {
        const std::string_view kind = tag.substr(0, dash);
        if ((kind == "rc" || kind == "pre" || kind == "snapshot") &&
            plain_number(tag.substr(dash + 1)))
          return {Kind::Snapshot, fmt::format("{}-{}", game, tag)};
      }
    }
  }
  return {};
}

// Errors are plain text because the caller wraps them in its own variant. The name of the root
// element is not checked.
tl::expected<std::vector<std::string>, std::string> read_maven_versions(std::string_view xml) {
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return tl::unexpected(std::string(parsed.description()));
  const pugi::xml_node root = doc.document_element();
  if (!root) return tl::unexpected(std::string("no root element"));
  const pugi::xml_node versioning = root.child("versioning");
  if (!versioning) return tl::unexpected(std::string("missing field `versioning`"));
  const pugi::xml_node list = versioning.child("versions");
  // Only a missing versions element is an error; one that is present but empty gives an empty
  // list.
  if (!list) return tl::unexpected(std::string("missing field `versions`"));
  std::vector<std::string> out;
  for (const pugi::xml_node v : list.children("version")) out.emplace_back(v.text().get());
  return out;
}

Result<std::vector<ForgeBuild>> parse_forge_metadata(std::string_view xml) {
  auto versions = read_maven_versions(xml);
  if (!versions)
    return error::fail(error::variants::ForgeMavenMetadataParseFailed{.details = versions.error()});
  std::vector<ForgeBuild> out;
  // Versions that can't be split are skipped without an error, so one odd entry does not lose the
  // whole list.
  for (auto& v : *versions)
    if (auto parts = split_forge_version_id(v))
      out.push_back({std::move(parts->first), std::move(parts->second), v});
  return out;
}

Result<NeoForgeMetadata> parse_neoforge_metadata(std::string_view xml) {
  auto versions = read_maven_versions(xml);
  if (!versions)
    return error::fail(error::variants::ForgeMavenMetadataParseFailed{.details = versions.error()});
  NeoForgeMetadata out;
  for (auto& v : *versions) {
    auto game = neoforge_mc_version(v);
    switch (game.kind) {
      case NeoForgeGame::Kind::Release:
        // A NeoForge Maven version does not contain the game version as a separate part, so the
        // same text serves as both version and full id.
        out.builds.push_back({std::move(game.id), v, v});
        break;
      case NeoForgeGame::Kind::Snapshot:
        // Only the game's id is kept, not the build. no_builds_error uses it to tell "exists but
        // not offered" from "does not exist".
        out.snapshots.insert(std::move(game.id));
        break;
      case NeoForgeGame::Kind::Unrecognised:
        out.unrecognised.push_back(v);
        break;
    }
  }
  return out;
}

Result<std::map<std::string, std::string>> promoted_versions(std::string_view json) {
  auto raw = versions::read_strict<PromotionsRaw>(json);
  if (!raw) return error::fail(error::variants::ForgePromotionsUnavailable{.flavor = "forge"});
  std::map<std::string, std::string> out;
  // "-latest" is 7 characters long, so 1.20.1-latest is stored under 1.20.1.
  for (const auto& [key, value] : raw->promos)
    if (key.size() > 6 && key.ends_with("-latest")) out[key.substr(0, key.size() - 7)] = value;
  // This pass must come second: it overwrites the latest entry where a recommended one exists, and
  // games with only a latest build keep theirs.
  for (const auto& [key, value] : raw->promos)
    if (key.size() > 11 && key.ends_with("-recommended"))
      out[key.substr(0, key.size() - 12)] = value;
  return out;
}

// Builds four numbers for sorting: 47.2.0-beta becomes 47, 2, 0, 0. Nothing here fails, since a
// field that can't be read counts as 0.
VersionKey forge_version_key(std::string_view version) {
  std::string_view numeric = version;
  if (const std::size_t dash = version.find('-'); dash != std::string_view::npos) {
    const std::string rest = util::ascii_lower(version.substr(dash));
    // The tail is cut off only for these markers. Other tails stay in their field and spoil it:
    // 10.13.4-foo.5 gives 10, 13, 0, 5.
    for (std::string_view marker : {"-beta", "-rc", "-alpha", "-snapshot"})
      if (rest.starts_with(marker)) numeric = version.substr(0, dash);
  }
  VersionKey key{0, 0, 0, 0};
  const auto parts = split(numeric, '.');
  // Missing fields stay 0, so 47.2 and 47.2.0 have the same key; fields after the fourth are
  // ignored.
  for (std::size_t i = 0; i < 4 && i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (p.starts_with('+')) p.remove_prefix(1);
    key[i] = u32_number(p).value_or(0);
  }
  return key;
}

// Looks for the markers anywhere in the text and in any letter case, whereas the key looks only at
// the first dash.
bool is_stable_forge_version(std::string_view version) {
  const std::string lower = util::ascii_lower(version);
  for (std::string_view marker : {"-beta", "-rc", "-alpha", "-snapshot"})
    if (lower.find(marker) != std::string::npos) return false;
  return true;
}

std::strong_ordering compare_forge_versions(std::string_view a, std::string_view b) {
  if (auto c = forge_version_key(a) <=> forge_version_key(b); c != 0) return c;
  // false orders before true, so with equal numbers 47.2.0 ranks above 47.2.0-beta, while a beta
  // and an rc tie.
  return is_stable_forge_version(a) <=> is_stable_forge_version(b);
}

Selection select_builds(const std::vector<ForgeBuild>& builds, std::string_view mc,
                        const std::map<std::string, std::string>& promoted) {
  // Holds pointers into builds, which must stay unchanged until this function returns.
  std::vector<const ForgeBuild*> kept;
  for (const auto& b : builds)
    if (b.mc == mc) kept.push_back(&b);
  // Newest first. The stable sort leaves versions that compare equal in document order.
  std::stable_sort(kept.begin(), kept.end(), [](const ForgeBuild* a, const ForgeBuild* b) {
    return compare_forge_versions(a->version, b->version) > 0;
  });
  std::optional<std::string> marked;
  if (auto it = promoted.find(std::string(mc)); it != promoted.end()) {
    // A promotion wins even when its version is not in the list, in which case nothing is marked.
    // Without one the newest stable build is marked, and if there are only pre-releases, none is.
    marked = it->second;
  } else {
    for (const auto* b : kept)
      if (is_stable_forge_version(b->version)) {
        marked = b->version;
        break;
      }
  }
  Selection out;
  for (const auto* b : kept) {
    out.list.push_back({b->version, marked && *marked == b->version, 0});
    // Keyed by the loader version alone, which is enough because all kept builds share one game
    // version.
    out.full_ids[b->version] = b->full;
  }
  return out;
}

Error no_builds_error(ForgeFlavor flavor, const std::string& mc,
                      const std::set<std::string>& snapshots, std::size_t unrecognised) {
  const std::string loader(flavor_text(flavor));
  // Checked first, as a known snapshot is a more exact answer than either error below.
  if (snapshots.contains(mc))
    return error::variants::LoaderBuildsNotOffered{.loader = loader, .mc_version = mc};
  // The text before the first dash or dot: 26 for 26.1-snapshot-1, but 1 for 1.21.1. With
  // unrecognised entries present the first reports LoaderVersionsUnreadable and the second
  // LoaderUnavailable.
  const std::string_view lead = std::string_view(mc).substr(0, mc.find_first_of("-."));
  if (unrecognised != 0) {
    if (auto n = plain_number(lead); n && *n >= 26)
      return error::variants::LoaderVersionsUnreadable{.loader = loader, .mc_version = mc};
  }
  return error::variants::LoaderUnavailable{.loader = loader, .mc_version = mc};
}

// Both texts must match exactly; nothing is normalised, so 47.2 does not find 47.2.0.
Result<void> ensure_build_listed(const std::vector<ForgeBuild>& builds, const std::string& mc,
                                 const std::string& version) {
  for (const auto& b : builds)
    if (b.mc == mc && b.version == version) return {};
  return error::fail(error::variants::ForgeNoBuildFor{.mc = mc, .fv = version});
}

// An override replaces the address of the directory, and the document name is still added to it.
std::string maven_metadata_url(ForgeFlavor flavor) {
  if (flavor == ForgeFlavor::NeoForge) {
    if (auto v = env_value(kNeoForgeMetaVar)) return trim_slashes(*v) + "/maven-metadata.xml";
    return std::string(kNeoForgeMaven) + "/releases/net/neoforged/neoforge/maven-metadata.xml";
  }
  if (auto v = env_value(kForgeMetaVar)) return trim_slashes(*v) + "/maven-metadata.xml";
  return std::string(kForgeMaven) + "/net/minecraftforge/forge/maven-metadata.xml";
}

std::optional<std::string> promotions_url(ForgeFlavor flavor) {
  if (flavor == ForgeFlavor::NeoForge) {
    if (auto v = env_value(kNeoForgePromotionsVar))
      return trim_slashes(*v) + "/promotions_slim.json";
    // With no override there is no promotions document for NeoForge, so select_builds falls back
    // to the newest stable build.
    return std::nullopt;
  }
  if (auto v = env_value(kForgePromotionsVar)) return trim_slashes(*v) + "/promotions_slim.json";
  return std::string(kForgeFiles) + "/net/minecraftforge/forge/promotions_slim.json";
}

Result<std::string> fetch_text(const std::string& url, std::string_view label) {
  auto body = versions::fetch_body(url, label);
  if (!body) return body;
  // Checked here so that the XML and JSON readers, and the errors that quote their input, get
  // valid text.
  if (!util::valid_utf8(*body))
    return error::fail(
        network::bad_response_error(label, url, "not valid UTF-8: invalid byte sequence"));
  return body;
}

std::optional<std::vector<versions::LoaderVersion>> BuildListCache::fresh(
    ForgeFlavor flavor, const std::string& mc) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({flavor, mc});
  if (it == entries_.end()) return std::nullopt;
  const auto age =
      std::chrono::duration_cast<std::chrono::seconds>(now_() - it->second.fetched_at).count();
  // The age is cut down to whole seconds, so an entry 299.9 seconds old still counts as fresh. An
  // older one is not erased, because any_age may still need it.
  if (age > 299) return std::nullopt;
  return it->second.builds;
}

std::optional<BuildListCache::Entry> BuildListCache::any_age(ForgeFlavor flavor,
                                                             const std::string& mc) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({flavor, mc});
  if (it == entries_.end()) return std::nullopt;
  // Returns a copy of the entry, so the caller can read it after the lock is released.
  return it->second;
}

void BuildListCache::store(ForgeFlavor flavor, const std::string& mc, Selection selection) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier entry for the same key as a whole and restarts its age, so the list and
  // the full ids come from one download.
  entries_[{flavor, mc}] = {std::move(selection.list), now_(), std::move(selection.full_ids)};
}

void BuildListCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

BuildListCache& build_list_cache() {
  // Created on the first call, which C++ makes thread-safe, and shared by all callers until the
  // program exits.
  static BuildListCache cache;
  return cache;
}

Result<std::vector<versions::LoaderVersion>> list_forge_versions(const std::string& mc,
                                                                 ForgeFlavor flavor) {
  auto& cache = build_list_cache();
  if (auto hit = cache.fresh(flavor, mc)) return std::move(*hit);
  const std::string url = maven_metadata_url(flavor);
  auto text = fetch_text(url, "forge/meta");
  if (!text) return error::fail(std::move(text.error()));
  // For Forge only builds is filled. Its snapshots and unrecognised lists stay empty, so an empty
  // Forge listing ends as LoaderUnavailable.
  NeoForgeMetadata meta;
  if (flavor == ForgeFlavor::NeoForge) {
    auto read = parse_neoforge_metadata(*text);
    if (!read) return error::fail(std::move(read.error()));
    meta = std::move(*read);
  } else {
    auto read = parse_forge_metadata(*text);
    if (!read) return error::fail(std::move(read.error()));
    meta.builds = std::move(*read);
  }
  if (!meta.unrecognised.empty()) {
    // Names at most five examples; the minimum also keeps the end iterator below inside the list.
    const std::size_t shown = std::min<std::size_t>(5, meta.unrecognised.size());
    diag::write(fmt::format(
        "forge/meta: the {} version list has {} version(s) Quarnel does not recognise (e.g. {}); "
        "asked for Minecraft {}",
        flavor_text(flavor), meta.unrecognised.size(),
        fmt::join(meta.unrecognised.begin(), meta.unrecognised.begin() + shown, ", "), mc));
  }
  // Stays empty if the download or parsing fails, so losing the promotions changes which build is
  // marked, not whether there is a list.
  std::map<std::string, std::string> promoted;
  if (auto promos = promotions_url(flavor)) {
    if (auto body = fetch_text(*promos, "forge/promotions")) {
      if (auto read = promoted_versions(*body)) promoted = std::move(*read);
    }
  }
  Selection selection = select_builds(meta.builds, mc, promoted);
  // Returns before the store, so an empty answer is not cached and the next call asks the server
  // again.
  if (selection.list.empty())
    return error::fail(no_builds_error(flavor, mc, meta.snapshots, meta.unrecognised.size()));
  // Copied first because the next line moves selection into the cache.
  auto list = selection.list;
  cache.store(flavor, mc, std::move(selection));
  return list;
}

// None means that this pair was never listed or the listing lacked this version; nothing is
// downloaded to find out.
std::optional<std::string> cached_full_version_id(ForgeFlavor flavor, const std::string& mc,
                                                  const std::string& version) {
  auto entry = build_list_cache().any_age(flavor, mc);
  if (!entry) return std::nullopt;
  auto it = entry->full_ids.find(version);
  if (it == entry->full_ids.end()) return std::nullopt;
  return it->second;
}

}  // namespace quarnel::forge

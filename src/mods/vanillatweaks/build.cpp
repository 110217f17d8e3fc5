#include "mods/vanillatweaks/build.hpp"

#include <fmt/format.h>

#include <array>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "network/request.hpp"
#include "util/json.hpp"
#include "util/memory_zip.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::vanillatweaks {

namespace v = error::variants;

namespace {

Error build_failed(std::string message) { return v::VanillaTweaksBuildFailed{.message = std::move(message)}; }

// Code page 437 above ASCII: the name encoding of ZIP archives that do not mark theirs as UTF-8.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string entry_name_text(std::string_view raw) {
  if (util::valid_utf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() * 2);
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      util::append_utf8(out, kCp437High[b - 0x80]);
  }
  return out;
}

bool ends_with_zip(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'z' && (tail[2] | 0x20) == 'i' && (tail[3] | 0x20) == 'p';
}

// The link is appended to the base address, so it must stay a path there: base + "@host/x" or
// base + "//host/x" would name another host.
bool is_service_path(std::string_view link) {
  return link.starts_with('/') && link.find("//") == std::string_view::npos &&
         link.find_first_of("@\\") == std::string_view::npos;
}

}  // namespace

Result<std::string> vt_form_body(const VtSelection& selection, std::string_view family) {
  util::Json packs = util::Json::object();  // keys in byte order; a repeated category keeps its last pair
  for (const auto& [category, names] : selection) packs[category] = names;
  std::string text;
  try {
    text = packs.dump();
  } catch (const std::exception& e) {
    return error::fail(build_failed(fmt::format("could not encode the selection: {}", e.what())));
  }
  return "packs=" + percent_encode(text) + "&version=" + percent_encode(family);
}

Result<VtBuildReply> vt_read_build_reply(std::string_view body) {
  auto reply = read_answer<VtBuildReply>(body);
  if (!reply) return error::fail(build_failed(fmt::format("the build response was not the expected JSON: {}", reply.error())));
  return std::move(*reply);
}

Result<std::vector<VtPackFile>> vt_extract_bundle(std::string_view bundle) {
  // Everything taken out is held at once: no more than the bundle itself may hold.
  auto zip = util::MemoryZip::open(bundle, kBundleLimit);
  if (!zip) return error::fail(build_failed(fmt::format("the downloaded bundle is not a zip: {}", zip.error())));
  std::vector<VtPackFile> out;
  for (std::uint64_t index = 0; index < zip->count(); ++index) {
    auto raw = zip->name_at(index);
    if (!raw || zip->encrypted_at(index)) {
      diag::write(fmt::format("vanillatweaks: unreadable bundle entry {}: {}", index,
                              raw ? std::string("the entry is encrypted") : raw.error()));
      continue;
    }
    if (raw->ends_with('/') || raw->ends_with('\\')) continue;
    const std::string name = entry_name_text(*raw);
    const auto cut = name.find_last_of("/\\");
    const std::string filename = cut == std::string::npos ? name : name.substr(cut + 1);
    if (filename.empty() || !ends_with_zip(filename)) continue;
    auto bytes = zip->read_index(index, kBundleEntryCap);
    if (!bytes) {
      if (bytes.error().kind == util::MemoryZip::ReadFailure::Kind::Unopened)
        diag::write(fmt::format("vanillatweaks: unreadable bundle entry {}: {}", index, bytes.error().message));
      else
        diag::write(fmt::format("vanillatweaks: could not read bundle entry {}: {}", filename, bytes.error().message));
      continue;
    }
    out.push_back({filename, std::move(*bytes)});
  }
  return out;
}

Result<std::vector<VtPackFile>> vt_build_and_download(const VtClient& client, std::string_view family,
                                                      const VtSelection& selection, std::uint64_t bundle_limit) {
  auto body = vt_form_body(selection, family);
  if (!body) return error::fail(std::move(body.error()));
  auto built = network::network_post(client.base + "/assets/server/zipdatapacks.php",
                                     {{"content-type", "application/x-www-form-urlencoded"}}, std::move(*body),
                                     "vt-build");
  if (!built) return error::fail(std::move(built.error()));
  if (built->status < 200 || built->status > 299)
    return error::fail(build_failed(fmt::format("the build request failed with HTTP {}", built->status)));
  auto reply = vt_read_build_reply(built->body);
  if (!reply) return error::fail(std::move(reply.error()));
  if (reply->status != "success") return error::fail(build_failed(reply->message));
  if (!is_service_path(reply->link))
    return error::fail(build_failed(fmt::format("the bundle link '{}' is not a path on the service", reply->link)));

  auto bundle = network::network_get_capped(client.base + reply->link, {}, "vt-bundle", bundle_limit);
  if (!bundle) return error::fail(std::move(bundle.error()));
  if (bundle->status < 200 || bundle->status > 299)
    return error::fail(build_failed(fmt::format("the bundle download failed with HTTP {}", bundle->status)));
  if (bundle->body.size() > bundle_limit)
    return error::fail(v::VanillaTweaksBundleTooLarge{.size_bytes = static_cast<double>(bundle->body.size()),
                                                      .limit_bytes = static_cast<double>(bundle_limit)});
  return vt_extract_bundle(bundle->body);
}

Result<VtPackFile> download_vt_pack(std::string_view family, std::string_view pack_id) {
  const auto slash = pack_id.find('/');
  if (slash == std::string_view::npos)
    return error::fail(build_failed(fmt::format("'{}' is not a <category>/<name> pack id", pack_id)));
  const VtSelection selection{{std::string(pack_id.substr(0, slash)), {std::string(pack_id.substr(slash + 1))}}};
  auto files = vt_build_and_download(VtClient{}, family, selection);
  if (!files) return error::fail(std::move(files.error()));
  if (files->empty()) return error::fail(build_failed(fmt::format("the bundle built for '{}' contained no pack", pack_id)));
  return std::move(files->front());
}

}  // namespace quarnel::mods::vanillatweaks

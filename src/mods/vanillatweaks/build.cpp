/*
 * Has the Vanilla Tweaks service build a bundle of chosen packs, downloads it and takes the pack
 * archives out in memory. vt_build_and_download drives the sequence: the selection is encoded as a
 * form, the reply to the POST is parsed, the link in it is checked and fetched from the same base
 * address, and the zip is unpacked. A failed step ends the sequence with an error, while a bad
 * entry inside the bundle is only logged and skipped. download_vt_pack runs the same path for a
 * single pack id.
 */
#include "mods/vanillatweaks/build.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "network/request.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/memory_zip.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::vanillatweaks {

namespace v = error::variants;

namespace {

Error build_failed(std::string message) { return v::VanillaTweaksBuildFailed{.message = std::move(message)}; }

bool ends_with_zip(std::string_view name) {
  // The length test has to come first: for a three-letter name, size() - 4 wraps round to a huge
  // offset and substr throws.
  return name.size() >= 4 && util::ascii_iequals(name.substr(name.size() - 4), ".zip");
}

// The link is appended to the base address, so it must stay a path there: base + "@host/x" or
// base + "//host/x" would name another host.
bool is_service_path(std::string_view link) {
  // The double slash and the '@' are refused anywhere in the link, and so is the backslash, which
  // some URL parsers take for a slash. "/x/b.zip" passes; "/x//b.zip", "x/b.zip" and an empty link
  // do not.
  return link.starts_with('/') && link.find("//") == std::string_view::npos &&
         link.find_first_of("@\\") == std::string_view::npos;
}

}  // namespace

Result<std::string> vt_form_body(const VtSelection& selection, std::string_view family) {
  util::Json packs = util::Json::object();  // keys in byte order; a repeated category keeps its last pair
  for (const auto& [category, names] : selection) packs[category] = names;
  std::string text;
  // dump can throw, for instance on text that is not valid UTF-8. The catch turns that into an
  // ordinary build failure.
  try {
    text = packs.dump();
  } catch (const std::exception& e) {
    return error::fail(build_failed(fmt::format("could not encode the selection: {}", e.what())));
  }
  // The encoding keeps an '&' or '=' inside a pack name from being read as a form separator.
  return "packs=" + percent_encode(text) + "&version=" + percent_encode(family);
}

Result<VtBuildReply> vt_read_build_reply(std::string_view body) {
  // An absent member is no error at this point; the caller judges status and link.
  auto reply = read_answer<VtBuildReply>(body);
  if (!reply) return error::fail(build_failed(fmt::format("the build response was not the expected JSON: {}", reply.error())));
  return std::move(*reply);
}

// A zip without any pack gives an empty list, not an error. Only a bundle that cannot be opened as
// a zip fails the whole call.
Result<std::vector<VtPackFile>> vt_extract_bundle(std::string_view bundle) {
  // Everything taken out is held at once: no more than the bundle itself may hold.
  auto zip = util::MemoryZip::open(bundle, kBundleLimit);
  if (!zip) return error::fail(build_failed(fmt::format("the downloaded bundle is not a zip: {}", zip.error())));
  std::vector<VtPackFile> out;
  for (std::uint64_t index = 0; index < zip->count(); ++index) {
    auto raw = zip->name_at(index);
    // No usable name exists yet at this point, so the log line identifies the entry by its index.
    if (!raw || zip->encrypted_at(index)) {
      diag::write(fmt::format("vanillatweaks: unreadable bundle entry {}: {}", index,
                              raw ? std::string("the entry is encrypted") : raw.error()));
      continue;
    }
    if (raw->ends_with('/') || raw->ends_with('\\')) continue;
    const std::string name = util::zip_name_text(*raw);
    // Cutting after the last separator of either kind drops the folders, so "deep\win\third.Zip"
    // becomes "third.Zip" and a leading "../" goes too.
    const auto cut = name.find_last_of("/\\");
    const std::string filename = cut == std::string::npos ? name : name.substr(cut + 1);
    if (filename.empty() || !ends_with_zip(filename)) continue;
    auto bytes = zip->read_index(index, kBundleEntryCap);
    if (!bytes) {
      // The kind only picks the wording, by index or by file name; the entry is skipped either
      // way.
      if (bytes.error().kind == util::MemoryZip::ReadFailure::Kind::Unopened)
        diag::write(fmt::format("vanillatweaks: unreadable bundle entry {}: {}", index, bytes.error().message));
      else
        diag::write(fmt::format("vanillatweaks: could not read bundle entry {}: {}", filename, bytes.error().message));
      continue;
    }
    // Names are not made unique: "a/x.zip" and "b/x.zip" give two files called "x.zip".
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
  // An HTTP error status arrives as a normal response, so it has to be tested apart from a failed
  // request.
  if (built->status < 200 || built->status > 299)
    return error::fail(build_failed(fmt::format("the build request failed with HTTP {}", built->status)));
  auto reply = vt_read_build_reply(built->body);
  if (!reply) return error::fail(std::move(reply.error()));
  // The comparison is exact, so "Success" counts as a refusal. The service's message becomes the
  // error text and may be empty.
  if (reply->status != "success") return error::fail(build_failed(reply->message));
  // Checked before the link is used, so a refused link causes no second request.
  if (!is_service_path(reply->link))
    return error::fail(build_failed(fmt::format("the bundle link '{}' is not a path on the service", reply->link)));

  auto bundle = network::network_get(client.base + reply->link, {}, "vt-bundle", bundle_limit);
  if (!bundle) return error::fail(std::move(bundle.error()));
  if (bundle->status < 200 || bundle->status > 299)
    return error::fail(build_failed(fmt::format("the bundle download failed with HTTP {}", bundle->status)));
  // The download stops one byte past the limit, and that extra byte is what shows the excess here.
  // With a limit of 1,048,576 an endless body gives 1,048,577, so size_bytes is the length
  // received, not the full size.
  if (bundle->body.size() > bundle_limit)
    return error::fail(v::VanillaTweaksBundleTooLarge{.size_bytes = static_cast<double>(bundle->body.size()),
                                                      .limit_bytes = static_cast<double>(bundle_limit)});
  return vt_extract_bundle(bundle->body);
}

Result<VtPackFile> download_vt_pack(std::string_view family, std::string_view pack_id) {
  // Only the first slash splits the id: "items/a/b" is category "items" and name "a/b".
  const auto slash = pack_id.find('/');
  if (slash == std::string_view::npos)
    return error::fail(build_failed(fmt::format("'{}' is not a <category>/<name> pack id", pack_id)));
  const VtSelection selection{{std::string(pack_id.substr(0, slash)), {std::string(pack_id.substr(slash + 1))}}};
  auto files = vt_build_and_download(VtClient{}, family, selection);
  if (!files) return error::fail(std::move(files.error()));
  // Must come before front(), which is undefined on an empty vector.
  if (files->empty()) return error::fail(build_failed(fmt::format("the bundle built for '{}' contained no pack", pack_id)));
  return std::move(files->front());
}

}  // namespace quarnel::mods::vanillatweaks

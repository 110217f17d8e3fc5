/*
 * Reads a version document into typed records and writes it back. parse_version_details parses
 * with repeated keys allowed, walks the tree beside version_shape to find a known key given twice,
 * and only then lets the codecs fill VersionDetails. The codecs here cover the forms that need a
 * choice by hand: downloads with extra entries, and arguments that are a string or something
 * richer. The shapes have to follow the fields the codecs read, or a repeat of a new field goes
 * unnoticed.
 */
#include "versions/version_json.hpp"

#include <utility>
#include <vector>

#include "versions/strict_json.hpp"

namespace quarnel::ipc {

// `client` is written every time, `server` only when present, and the extra entries come after
// both.
void Codec<versions::Downloads>::write(util::OrderedJson& out, const versions::Downloads& v) {
  out = util::OrderedJson::object();
  Codec<versions::DownloadEntry>::write(out["client"], v.client);
  if (v.server) Codec<versions::DownloadEntry>::write(out["server"], *v.server);
  for (const auto& [key, value] : v.extra) out[key] = util::OrderedJson(value);
}

ReadError Codec<versions::Downloads>::read(const util::Json& in, versions::Downloads& out) {
  if (!in.is_object()) return ReadError(invalid_type(in, expecting()), in);
  const auto client = in.find("client");
  // `client` is the one required entry. The Content spot is passed on by read_document when it
  // works out where to place the failure.
  if (client == in.end()) return ReadError("missing field `client`", in, ReadError::Spot::Content);
  if (auto err = Codec<versions::DownloadEntry>::read(*client, out.client))
    return std::move(err).within(*client);
  // Cleared first, so a reused `out` keeps no server from an earlier read; `extra` is cleared
  // below for the same reason.
  out.server.reset();
  if (const auto server = in.find("server"); server != in.end()) {
    if (auto err = Codec<std::optional<versions::DownloadEntry>>::read(*server, out.server))
      return std::move(err).within(*server);
  }
  out.extra.clear();
  for (const auto& [key, value] : in.items()) {
    // Kept as raw JSON with no check of their form, so that write can give back entries this type
    // has no field for.
    if (key != "client" && key != "server") out.extra[key] = value;
  }
  return std::nullopt;
}

void Codec<versions::ArgumentValue>::write(util::OrderedJson& out,
                                           const versions::ArgumentValue& v) {
  // Writes the form that is held: a lone string stays a string and does not become a list of one.
  std::visit([&](const auto& alt) { out = alt; }, v.value);
}

ReadError Codec<versions::ArgumentValue>::read(const util::Json& in, versions::ArgumentValue& out) {
  if (in.is_string()) {
    out.value = in.get<std::string>();
    return std::nullopt;
  }
  // Read into a local, so a failed try leaves `out` as it was. An empty codec error means success:
  // ["a","b"] becomes the list, while a value such as 5 matches neither form and gets the error
  // below.
  std::vector<std::string> many;
  if (!Codec<std::vector<std::string>>::read(in, many)) {
    out.value = std::move(many);
    return std::nullopt;
  }
  return ReadError("data did not match any variant of untagged enum ArgumentValue", in);
}

void Codec<versions::Argument>::write(util::OrderedJson& out, const versions::Argument& v) {
  if (const auto* plain = std::get_if<std::string>(&v.value)) {
    out = *plain;
  } else {
    Codec<versions::ConditionalArgument>::write(out,
                                                std::get<versions::ConditionalArgument>(v.value));
  }
}

ReadError Codec<versions::Argument>::read(const util::Json& in, versions::Argument& out) {
  if (in.is_string()) {
    out.value = in.get<std::string>();
    return std::nullopt;
  }
  // The conditional form's own failure does not surface: the element matched neither form.
  versions::ConditionalArgument conditional;
  // Only an object is tried as the conditional form, and `out` is set only once the whole of it
  // has been read.
  if (in.is_object() && !Codec<versions::ConditionalArgument>::read(in, conditional)) {
    out.value = std::move(conditional);
    return std::nullopt;
  }
  return ReadError("data did not match any variant of untagged enum Argument", in);
}

}  // namespace quarnel::ipc

namespace quarnel::versions {

namespace {

using util::Json;

// How an object of a version document is read: a record refuses its own known keys given twice
// and skips every other key whatever it holds; a map keeps the last value of a repeated key.
struct Shape {
  // Argument is the form that may be a plain string or an object; only the object has keys to look
  // at.
  enum class Kind { Record, List, Map, Argument };
  Kind kind;
  // A null shape marks a value that is not looked into further.
  std::vector<std::pair<std::string_view, const Shape*>> members;  // a record's known keys
  const Shape* inner = nullptr;  // a list's elements, a map's values, an argument's object form
};

// Built once, on first use, and kept for the life of the process. The shapes point at one another,
// so each inner one is declared before the shapes that name it.
const Shape& version_shape() {
  using K = Shape::Kind;
  static const Shape download{K::Record, {{"url", nullptr}, {"sha1", nullptr}, {"size", nullptr}}};
  static const Shape artifact{
      K::Record, {{"path", nullptr}, {"url", nullptr}, {"sha1", nullptr}, {"size", nullptr}}};
  static const Shape os{K::Record, {{"name", nullptr}, {"version", nullptr}, {"arch", nullptr}}};
  // A map with no inner shape ends the walk: neither its own repeated keys nor its values are
  // examined.
  static const Shape flags{K::Map, {}};
  static const Shape rule{K::Record, {{"action", nullptr}, {"os", &os}, {"features", &flags}}};
  static const Shape rules{K::List, {}, &rule};
  static const Shape classifiers{K::Map, {}, &artifact};
  static const Shape library_downloads{K::Record,
                                       {{"artifact", &artifact}, {"classifiers", &classifiers}}};
  static const Shape natives{K::Map, {}};
  static const Shape library{K::Record,
                             {{"name", nullptr},
                              {"downloads", &library_downloads},
                              {"url", nullptr},
                              {"rules", &rules},
                              {"natives", &natives}}};
  static const Shape libraries{K::List, {}, &library};
  static const Shape conditional{K::Record, {{"rules", &rules}, {"value", nullptr}}};
  static const Shape argument{K::Argument, {}, &conditional};
  static const Shape argument_list{K::List, {}, &argument};
  static const Shape arguments{K::Record, {{"jvm", &argument_list}, {"game", &argument_list}}};
  // Entries beside `client` and `server` are kept as a map.
  static const Shape downloads{K::Record, {{"client", &download}, {"server", &download}}};
  static const Shape java{K::Record, {{"component", nullptr}, {"majorVersion", nullptr}}};
  static const Shape asset_index{K::Record,
                                 {{"id", nullptr},
                                  {"url", nullptr},
                                  {"sha1", nullptr},
                                  {"totalSize", nullptr},
                                  {"size", nullptr}}};
  static const Shape logging_file{
      K::Record, {{"id", nullptr}, {"sha1", nullptr}, {"size", nullptr}, {"url", nullptr}}};
  static const Shape logging_config{
      K::Record, {{"argument", nullptr}, {"file", &logging_file}, {"type", nullptr}}};
  static const Shape logging{K::Record, {{"client", &logging_config}}};
  static const Shape version{K::Record,
                             {{"id", nullptr},
                              {"inheritsFrom", nullptr},
                              {"mainClass", nullptr},
                              {"javaVersion", &java},
                              {"assetIndex", &asset_index},
                              {"assets", nullptr},
                              {"libraries", &libraries},
                              {"downloads", &downloads},
                              {"arguments", &arguments},
                              {"minecraftArguments", nullptr},
                              {"logging", &logging}}};
  return version;
}

// `at` is compared so that the order of discovery does not matter: with repeats at 120 and 45, the
// one at 45 is held whichever comes first. On a tie the one already held stays.
void keep_first(std::optional<util::KeyRepeat>& first, util::KeyRepeat repeat) {
  if (!first || repeat.at < first->at) first = std::move(repeat);
}

// The known key repeated earliest in the text, of the records the reader will take `node` as.
void first_record_repeat(const util::RecordDocument& doc, const Json& node, const Shape& shape,
                         std::optional<util::KeyRepeat>& first) {
  // A node whose JSON kind does not fit its shape is passed over without a word; the typed read
  // that follows is what judges types.
  switch (shape.kind) {
    case Shape::Kind::List:
      if (node.is_array())
        for (const Json& element : node) first_record_repeat(doc, element, *shape.inner, first);
      return;
    case Shape::Kind::Map:
      // Only the values are walked. A key repeated in the map itself is not reported, as the last
      // value simply stands.
      if (node.is_object() && shape.inner)
        for (const Json& value : node) first_record_repeat(doc, value, *shape.inner, first);
      return;
    case Shape::Kind::Argument: {
      // A conditional argument that does not read fails as an argument: the inner message does
      // not surface.
      if (!node.is_object()) return;
      // Collected apart from `first`, because a repeat found inside must be reported as the
      // failure of the whole argument: its position becomes the argument's, not the repeated
      // key's, and its text is the one Codec<Argument> gives.
      std::optional<util::KeyRepeat> inside;
      first_record_repeat(doc, node, *shape.inner, inside);
      if (!inside) return;
      const char* reason = "data did not match any variant of untagged enum Argument";
      keep_first(first, util::KeyRepeat{inside->key, doc.failure_position(&node, false),
                                        doc.describe_failure(reason, &node, false)});
      return;
    }
    case Shape::Kind::Record:
      break;
  }
  if (!node.is_object()) return;
  const auto known = [&shape](std::string_view key) {
    for (const auto& member : shape.members)
      if (member.first == key) return true;
    return false;
  };
  // Offers the first known key among the repeats the document lists for this record. An unknown
  // key given twice is passed over and is no error.
  for (auto& repeat : doc.repeated_keys(node)) {
    if (known(repeat.key)) {
      keep_first(first, std::move(repeat));
      break;
    }
  }
  // Children are walked even when this record has a repeat, since theirs may stand earlier in the
  // text: one at 30 inside a child beats this record's own at 90.
  for (const auto& [key, inner] : shape.members) {
    if (!inner) continue;
    // The tree holds the last value of a repeated key, so only that one is walked.
    if (const auto it = node.find(std::string(key)); it != node.end())
      first_record_repeat(doc, *it, *inner, first);
  }
}

}  // namespace

tl::expected<VersionDetails, std::string> parse_version_details(std::string_view bytes) {
  // KeepLast lets a document with repeated keys parse, since whether a repeat matters depends on
  // the record it stands in, which only the walk below knows.
  auto doc = util::parse_record_text(bytes, util::RepeatedKeys::KeepLast);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  std::optional<util::KeyRepeat> repeat;
  first_record_repeat(*doc, doc->root(), version_shape(), repeat);
  // Checked before the typed read, so a repeated known key is reported ahead of a wrong type or
  // missing field, wherever in the text either stands.
  if (repeat) return tl::unexpected(std::move(repeat->failure));
  return read_document<VersionDetails>(*doc);
}

std::string serialize_version_details(const VersionDetails& details) {
  std::string out;
  out.reserve(128);
  util::OrderedJson json;
  // The codecs fill an ordered JSON value, so keys come out in the order they were written and not
  // sorted.
  ipc::Codec<VersionDetails>::write(json, details);
  out += util::dump_compact(json);
  return out;
}

// Takes a value parsed elsewhere, so there is no document to place a failure in: the error is the
// codec's message without line or column. On failure the libraries read so far are dropped.
tl::expected<std::vector<Library>, std::string> read_libraries(const util::Json& value) {
  std::vector<Library> out;
  if (auto err = ipc::Codec<std::vector<Library>>::read(value, out)) return tl::unexpected(*err);
  return out;
}

}  // namespace quarnel::versions

#include "versions/version_json.hpp"

#include <unordered_set>

#include "versions/strict_json.hpp"

namespace quarnel::ipc {

void Codec<versions::Downloads>::write(util::OrderedJson& out, const versions::Downloads& v) {
  out = util::OrderedJson::object();
  Codec<versions::DownloadEntry>::write(out["client"], v.client);
  if (v.server) Codec<versions::DownloadEntry>::write(out["server"], *v.server);
  for (const auto& [key, value] : v.extra) out[key] = util::OrderedJson(value);
}

ReadError Codec<versions::Downloads>::read(const util::Json& in, versions::Downloads& out) {
  if (!in.is_object()) return ReadError(invalid_type(in, expecting()), in);
  const auto client = in.find("client");
  if (client == in.end()) return ReadError("missing field `client`", in, ReadError::Spot::Content);
  if (auto err = Codec<versions::DownloadEntry>::read(*client, out.client))
    return std::move(err).within(*client);
  out.server.reset();
  if (const auto server = in.find("server"); server != in.end()) {
    if (auto err = Codec<std::optional<versions::DownloadEntry>>::read(*server, out.server))
      return std::move(err).within(*server);
  }
  out.extra.clear();
  for (const auto& [key, value] : in.items()) {
    if (key != "client" && key != "server") out.extra[key] = value;
  }
  return std::nullopt;
}

void Codec<versions::ArgumentValue>::write(util::OrderedJson& out,
                                           const versions::ArgumentValue& v) {
  std::visit([&](const auto& alt) { out = alt; }, v.value);
}

ReadError Codec<versions::ArgumentValue>::read(const util::Json& in, versions::ArgumentValue& out) {
  if (in.is_string()) {
    out.value = in.get<std::string>();
    return std::nullopt;
  }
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
using NodeSet = std::unordered_set<const Json*>;

const Json* member(const Json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  const auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

void note_map(const Json* node, NodeSet& maps) {
  if (node && node->is_object()) maps.insert(node);
}

void note_rule_maps(const Json* rules, NodeSet& maps) {
  if (!rules || !rules->is_array()) return;
  for (const Json& rule : *rules) note_map(member(rule, "features"), maps);
}

// The objects of a version document that are maps rather than records. Shapes the codec will
// refuse anyway are passed over.
NodeSet version_maps(const Json& root) {
  NodeSet maps;
  if (const Json* libraries = member(root, "libraries"); libraries && libraries->is_array()) {
    for (const Json& library : *libraries) {
      note_map(member(library, "natives"), maps);
      if (const Json* downloads = member(library, "downloads"))
        note_map(member(*downloads, "classifiers"), maps);
      note_rule_maps(member(library, "rules"), maps);
    }
  }
  if (const Json* arguments = member(root, "arguments")) {
    for (const char* side : {"game", "jvm"}) {
      const Json* list = member(*arguments, side);
      if (!list || !list->is_array()) continue;
      for (const Json& argument : *list) note_rule_maps(member(argument, "rules"), maps);
    }
  }
  return maps;
}

// Of the records under `node` (every object but `maps`, whose values are still looked into),
// the key repeated earliest in the text: the one the reader meets first.
void first_record_repeat(const util::RecordDocument& doc, const Json& node, const NodeSet& maps,
                         std::optional<util::KeyRepeat>& first) {
  if (!node.is_structured()) return;
  if (node.is_object() && !maps.contains(&node)) {
    auto repeat = doc.repeated_key(node);
    if (repeat && (!first || repeat->at < first->at)) first = std::move(repeat);
  }
  for (const Json& child : node) first_record_repeat(doc, child, maps, first);
}

}  // namespace

tl::expected<VersionDetails, std::string> parse_version_details(std::string_view bytes) {
  auto doc = util::parse_record_text(bytes, util::RepeatedKeys::KeepLast);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  std::optional<util::KeyRepeat> repeat;
  first_record_repeat(*doc, doc->root(), version_maps(doc->root()), repeat);
  if (repeat) return tl::unexpected(std::move(repeat->failure));
  return read_document<VersionDetails>(*doc);
}

std::string serialize_version_details(const VersionDetails& details) {
  std::string out;
  out.reserve(128);
  util::OrderedJson json;
  ipc::Codec<VersionDetails>::write(json, details);
  out += util::dump_compact(json);
  return out;
}

tl::expected<std::vector<Library>, std::string> read_libraries(const util::Json& value) {
  std::vector<Library> out;
  if (auto err = ipc::Codec<std::vector<Library>>::read(value, out)) return tl::unexpected(*err);
  return out;
}

}  // namespace quarnel::versions

#include "versions/version_json.hpp"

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

tl::expected<VersionDetails, std::string> parse_version_details(std::string_view bytes) {
  return read_strict<VersionDetails>(bytes);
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

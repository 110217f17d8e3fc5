/*
 * Turns a transaction record into JSON text and back. Writing puts the header and the plan side by
 * side in one object; reading parses the text, checks that the required members are there, then
 * decodes member by member and stops at the first failure, described against its place in the
 * document. The transaction kind and the loader have hand-written codecs here because their JSON
 * form is not a plain list of fields; the record functions reach them through ipc::Codec like the
 * other members.
 */
#include "mods/txn/record.hpp"

#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::ipc {

using mods::txn::TxnKind;

// The alternative held by the variant becomes the single key of the outer object, for example
// {"mod_update": {"name": "x", "from": null, "to": "2"}}. The tags must match those that read()
// compares against, or written records can no longer be read.
void Codec<TxnKind>::write(util::OrderedJson& out, const TxnKind& v) {
  out = util::OrderedJson::object();
  util::OrderedJson inner = util::OrderedJson::object();
  const auto opt = [](const std::optional<std::string>& s) {
    return s ? util::OrderedJson(*s) : util::OrderedJson(nullptr);
  };
  if (const auto* p = std::get_if<TxnKind::PackUpdate>(&v.value)) {
    inner["pack"] = p->pack;
    inner["from"] = p->from;
    inner["to"] = p->to;
    out["pack_update"] = std::move(inner);
  } else if (const auto* m = std::get_if<TxnKind::ModUpdate>(&v.value)) {
    inner["name"] = m->name;
    inner["from"] = opt(m->from);
    inner["to"] = m->to;
    out["mod_update"] = std::move(inner);
  } else {
    // Only DataCopy is left at this point. A fourth alternative added to the variant without its
    // own branch would make std::get throw here.
    inner["source"] = std::get<TxnKind::DataCopy>(v.value).source;
    out["data_copy"] = std::move(inner);
  }
}

void Codec<mods::txn::RecordLoader>::write(util::OrderedJson& out, const mods::txn::RecordLoader& v) {
  Codec<instances::LoaderKind>::write(out, v.kind);
}

ReadError Codec<mods::txn::RecordLoader>::read(const util::Json& in, mods::txn::RecordLoader& out) {
  // Only a non-negative integer is taken as an index; anything else, a string or a negative number
  // included, goes to the token codec, which accepts or refuses it.
  if (in.is_number_unsigned()) {
    const auto index = in.get<std::uint64_t>();
    // The index is a position in loader_kind_names, so reordering that table changes what older
    // records mean. The bound follows the table's size, while the range in the message is fixed
    // text.
    if (index >= std::size(instances::loader_kind_names)) {
      return ReadError("loader index " + std::to_string(index) + " is out of range 0 to 4", in);
    }
    out.kind = instances::loader_kind_names[index].value;
    return {};
  }
  return Codec<instances::LoaderKind>::read(in, out.kind);
}

namespace {

// An empty ReadError means success, so callers test the result and hand a failure straight on. A
// missing key is reported against the enclosing object, a bad value against the value itself.
ReadError text_member(const util::Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return ReadError(std::string("missing field `") + key + "`", obj, ReadError::Spot::Content);
  return Codec<std::string>::read(*it, out).within(*it);
}

}  // namespace

ReadError Codec<TxnKind>::read(const util::Json& in, TxnKind& out) {
  // The size check makes begin() below well defined: an empty object has no first member, and with
  // two the tag would depend on key order.
  if (!in.is_object() || in.size() != 1) {
    return ReadError("expected an object with one member naming the transaction kind", in);
  }
  // Keys and values read straight from the object: an items() proxy would not outlive this line.
  const std::string tag = in.begin().key();
  const util::Json& body = in.begin().value();
  if (!body.is_object()) return ReadError("expected an object", body);
  if (tag == "pack_update") {
    // Each branch fills a local and moves it into `out` only when all its members were read, so a
    // failure leaves `out` as it was.
    TxnKind::PackUpdate p;
    if (auto e = text_member(body, "pack", p.pack)) return e;
    if (auto e = text_member(body, "from", p.from)) return e;
    if (auto e = text_member(body, "to", p.to)) return e;
    out.value = std::move(p);
  } else if (tag == "mod_update") {
    TxnKind::ModUpdate m;
    if (auto e = text_member(body, "name", m.name)) return e;
    if (auto e = text_member(body, "to", m.to)) return e;
    // Unlike `name` and `to`, `from` may be missing altogether; the optional then stays empty.
    if (auto it = body.find("from"); it != body.end()) {
      if (auto e = Codec<std::optional<std::string>>::read(*it, m.from)) return std::move(e).within(*it);
    }
    out.value = std::move(m);
  } else if (tag == "data_copy") {
    TxnKind::DataCopy d;
    if (auto e = text_member(body, "source", d.source)) return e;
    out.value = std::move(d);
  } else {
    return ReadError("unknown variant `" + tag + "`, expected one of `pack_update`, `mod_update`, `data_copy`", in);
  }
  return {};
}

}  // namespace quarnel::ipc

namespace quarnel::mods::txn {

namespace {

template <class T>
util::OrderedJson wire(const T& value) {
  util::OrderedJson out;
  ipc::Codec<T>::write(out, value);
  return out;
}

// Returns the failure message, or nullopt on success. The key must be present, since the iterator
// is dereferenced unchecked; record_from_json tests with contains() before each call. If the error
// names no node of its own, the member's value is used as the place to point at.
template <class T>
std::optional<std::string> read_member(const util::RecordDocument& doc, const util::Json& obj,
                                       const char* key, T& out) {
  auto it = obj.find(key);
  if (auto err = ipc::Codec<T>::read(*it, out)) {
    const util::Json* node = err.node() ? err.node() : &*it;
    return doc.describe_failure(*err, node, err.spot() == ipc::ReadError::Spot::Content);
  }
  return std::nullopt;
}

}  // namespace

// Members are appended in the order they should stand in the file. An empty string means the text
// could not be produced; a real record is at least an object and so never empty.
std::string record_to_json(const Record& record) {
  util::OrderedJson out = util::OrderedJson::object();
  out["version"] = record.version;
  out["created_unix_ms"] = record.created_unix_ms;
  out["registry_order"] = wire(record.registry_order);
  out["kind"] = wire(record.plan.kind);
  out["stage"] = wire(record.plan.stage);
  out["create"] = wire(record.plan.create);
  out["prior_pack_origin"] = wire(record.plan.prior_pack_origin);
  out["prior_instance"] = wire(record.plan.prior_instance);
  out["set_aside"] = wire(record.plan.set_aside);
  auto text = util::record_text(out);
  return text ? std::move(*text) : std::string();
}

tl::expected<Record, std::string> record_from_json(std::string_view bytes) {
  auto doc = util::parse_record_text(bytes);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  const util::Json& root = doc->root();
  if (!root.is_object()) {
    return tl::unexpected(doc->describe_failure("expected a transaction record", &root, false));
  }
  Record out;
  const auto missing = [&](const char* key) {
    return tl::unexpected(
        doc->describe_failure(std::string("missing field `") + key + "`", &root, true));
  };
  // These five members are required. The other four keep the defaults of Record when absent: an
  // empty registry order, no prior origin, no prior instance, and Delete for `set_aside`.
  for (const char* key : {"version", "created_unix_ms", "kind", "stage", "create"}) {
    if (!root.contains(key)) return missing(key);
  }
  // Each step runs only while `err` is empty, so the first failure in this order is the one
  // reported and later members are not read.
  std::optional<std::string> err;
  if (!err) err = read_member(*doc, root, "version", out.version);
  if (!err) err = read_member(*doc, root, "created_unix_ms", out.created_unix_ms);
  if (!err && root.contains("registry_order")) {
    err = read_member(*doc, root, "registry_order", out.registry_order);
  }
  if (!err) err = read_member(*doc, root, "kind", out.plan.kind);
  if (!err) err = read_member(*doc, root, "stage", out.plan.stage);
  if (!err) err = read_member(*doc, root, "create", out.plan.create);
  if (!err && root.contains("prior_pack_origin")) {
    err = read_member(*doc, root, "prior_pack_origin", out.plan.prior_pack_origin);
  }
  if (!err && root.contains("prior_instance")) {
    err = read_member(*doc, root, "prior_instance", out.plan.prior_instance);
  }
  if (!err && root.contains("set_aside")) {
    err = read_member(*doc, root, "set_aside", out.plan.set_aside);
  }
  if (err) return tl::unexpected(std::move(*err));
  return out;
}

}  // namespace quarnel::mods::txn

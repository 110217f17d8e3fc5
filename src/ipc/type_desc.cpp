/*
 * Builds the type descriptions and keeps the catalog of named types that they refer to. Small
 * factories fill in only the members that belong to their kind, and the catalog stores one
 * definition per path while handing out references to it. The helpers at the end describe the
 * built-in generics: the shared definition speaks of parameters such as T, and each use carries
 * the actual types as arguments.
 */
#include "ipc/type_desc.hpp"

namespace quarnel::ipc {

TypeDesc TypeDesc::prim(Primitive p) {
  TypeDesc t;
  t.kind = Kind::Primitive;
  t.primitive = p;
  return t;
}

// The inner type goes into items as its single element, because a TypeDesc cannot hold another one
// by value.
TypeDesc TypeDesc::nullable(TypeDesc inner) {
  TypeDesc t;
  t.kind = Kind::Nullable;
  t.items.push_back(std::move(inner));
  return t;
}

TypeDesc TypeDesc::list(TypeDesc element) {
  TypeDesc t;
  t.kind = Kind::List;
  t.items.push_back(std::move(element));
  return t;
}

// An empty vector is allowed and is how unit() is made.
TypeDesc TypeDesc::tuple(std::vector<TypeDesc> elements) {
  TypeDesc t;
  t.kind = Kind::Tuple;
  t.items = std::move(elements);
  return t;
}

TypeDesc TypeDesc::param(std::string name) {
  TypeDesc t;
  t.kind = Kind::Generic;
  t.generic = std::move(name);
  return t;
}

// Only makes the reference. It neither checks nor registers the path; TypeCatalog::reference does
// the registering.
TypeDesc TypeDesc::reference(std::string path, std::vector<GenericArg> args, bool inline_ref) {
  TypeDesc t;
  t.kind = Kind::Reference;
  t.path = std::move(path);
  t.generic_args = std::move(args);
  t.inline_ref = inline_ref;
  return t;
}

// Compares every member whatever the kind, so members a kind does not use must keep their defaults
// for equal types to match. References compare by path and arguments without following them, so a
// type that refers to itself cannot cause endless recursion. A member added to TypeDesc must be
// added here by hand.
bool operator==(const TypeDesc& a, const TypeDesc& b) {
  return a.kind == b.kind && a.primitive == b.primitive && a.items == b.items &&
         a.shape == b.shape && a.fields == b.fields && a.variants == b.variants &&
         a.path == b.path && a.generic_args == b.generic_args && a.inline_ref == b.inline_ref &&
         a.generic == b.generic;
}

bool operator==(const FieldDesc& a, const FieldDesc& b) {
  return a.name == b.name && a.type == b.type && a.documentation == b.documentation &&
         a.rules == b.rules;
}

bool operator==(const VariantDesc& a, const VariantDesc& b) {
  return a.name == b.name && a.shape == b.shape && a.fields == b.fields &&
         a.documentation == b.documentation && a.rules == b.rules;
}

bool operator==(const GenericArg& a, const GenericArg& b) {
  return a.name == b.name && a.type == b.type;
}

namespace {

// Splits at the last "::", which the path must contain: "std::vec::Vec" splits at index 8 into
// module "std::vec" and name "Vec", and registered_path() joins them again.
NamedTypeDesc builtin_type(std::string_view path, std::vector<std::string> generics, TypeDesc body) {
  NamedTypeDesc d;
  const auto split = path.rfind("::");
  d.module_path = std::string(path.substr(0, split));
  d.name = std::string(path.substr(split + 2));
  d.generics = std::move(generics);
  d.body = std::move(body);
  return d;
}

FieldDesc named_field(std::string name, TypeDesc type) {
  FieldDesc f;
  f.name = std::move(name);
  f.type = std::move(type);
  return f;
}

TypeDesc record_of(std::vector<FieldDesc> fields) {
  TypeDesc t;
  t.kind = TypeDesc::Kind::Record;
  t.shape = FieldsShape::Named;
  t.fields = std::move(fields);
  return t;
}

}  // namespace

TypeCatalog::TypeCatalog() = default;

// The first call for a path decides its definition; later calls ignore `build` and differ only in
// their arguments. The placeholder has to go in before build() runs, because build() may come back
// here for the same path and would otherwise recurse without end.
TypeDesc TypeCatalog::reference(const std::string& path, std::vector<GenericArg> args,
                                bool inline_ref, const std::function<NamedTypeDesc()>& build) {
  if (entries_.find(path) == entries_.end()) {
    entries_.emplace(path, std::nullopt);  // placeholder while the body is built
    NamedTypeDesc desc = build();
    entries_[path] = std::move(desc);
  }
  return TypeDesc::reference(path, std::move(args), inline_ref);
}

// Null for an unknown path and also for one still being built, although contains() is already true
// for the latter. The pointer refers into the map, whose nodes stay put when other types are
// added.
const NamedTypeDesc* TypeCatalog::find(std::string_view path) const {
  auto it = entries_.find(path);
  if (it == entries_.end() || !it->second) return nullptr;
  return &*it->second;
}

bool TypeCatalog::contains(std::string_view path) const { return entries_.count(path) > 0; }

std::vector<const NamedTypeDesc*> TypeCatalog::all() const {
  std::vector<const NamedTypeDesc*> out;
  for (const auto& [path, desc] : entries_)
    if (desc) out.push_back(&*desc);
  return out;
}

TypeDesc text_type() { return TypeDesc::reference(std::string(builtin::kText), {}, true); }

TypeDesc path_type() { return TypeDesc::reference(std::string(builtin::kPath), {}, true); }

// A list of numbers and a list of texts share one definition whose element is T; only the argument
// on the reference differs.
TypeDesc list_of(TypeCatalog& catalog, TypeDesc element) {
  return catalog.reference(std::string(builtin::kList), {{"T", std::move(element)}}, true, [] {
    return builtin_type(builtin::kList, {"T"}, TypeDesc::list(TypeDesc::param("T")));
  });
}

// The body is the bare parameter, so a box is described as its content.
TypeDesc boxed(TypeCatalog& catalog, TypeDesc content) {
  return catalog.reference(std::string(builtin::kBox), {{"T", std::move(content)}}, true, [] {
    return builtin_type(builtin::kBox, {"T"}, TypeDesc::param("T"));
  });
}

TypeDesc result_of(TypeCatalog& catalog, TypeDesc value, TypeDesc error) {
  return catalog.reference(
      std::string(builtin::kResult), {{"T", std::move(value)}, {"E", std::move(error)}}, false, [] {
        return builtin_type(builtin::kResult, {"T", "E"},
                            record_of({named_field("ok", TypeDesc::param("T")),
                                       named_field("err", TypeDesc::param("E"))}));
      });
}

// The marker is registered first because the channel's body names it through TypeDesc::reference,
// which adds nothing to the catalog.
TypeDesc channel_of(TypeCatalog& catalog, TypeDesc message) {
  catalog.reference(std::string(builtin::kMarker), {}, true, [] {
    return builtin_type(builtin::kMarker, {"T"}, TypeDesc::unit());
  });
  return catalog.reference(std::string(builtin::kChannel), {{"TSend", std::move(message)}}, false, [] {
    // Binds the marker's own T to the channel's TSend, so the message type passes through both
    // levels.
    TypeDesc marker = TypeDesc::reference(std::string(builtin::kMarker),
                                          {{"T", TypeDesc::param("TSend")}}, true);
    return builtin_type(builtin::kChannel, {"TSend"}, record_of({named_field("phantom", marker)}));
  });
}

}  // namespace quarnel::ipc

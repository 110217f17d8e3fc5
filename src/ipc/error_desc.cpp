// The exported description of the application error, made from the same variant table as the
// error's writers and messages.
#include "ipc/error_codec.hpp"

namespace quarnel::ipc {
namespace {

FieldDesc described_field(std::string name, TypeDesc type, const char* wire = nullptr) {
  FieldDesc f;
  f.name = std::move(name);
  f.type = std::move(type);
  if (wire) f.rules.rename = wire;
  return f;
}

}  // namespace

TypeDesc Codec<error::Box>::describe(TypeCatalog& catalog) {
  return boxed(catalog, Codec<Error>::describe(catalog));
}

TypeDesc Codec<Error>::describe(TypeCatalog& catalog) {
  using namespace quarnel::error;
  return catalog.reference(std::string(kErrorPath), {}, false, [&catalog] {
    NamedTypeDesc d;
    d.module_path = "quarnel_lib::error";
    d.name = "Error";
    d.rules.rename_all = Case::Snake;
    d.rules.tag = "kind";
    d.body.kind = TypeDesc::Kind::Enumeration;
#define QF(Type, field) fields.push_back(described_field(#field, Codec<Type>::describe(catalog)));
#define QFW(Type, field, wire) fields.push_back(described_field(#field, Codec<Type>::describe(catalog), wire));
#define QFK(Type, field, name) fields.push_back(described_field(name, Codec<Type>::describe(catalog)));
#define QUARNEL_ERROR_FIELDS(...) __VA_ARGS__
#define QV(Name, tag, fieldlist, message)                                  \
  {                                                                        \
    std::vector<FieldDesc> fields;                                         \
    QUARNEL_ERROR_FIELDS fieldlist VariantDesc v;                          \
    v.name = #Name;                                                        \
    v.shape = fields.empty() ? FieldsShape::None : FieldsShape::Named;     \
    v.fields = std::move(fields);                                          \
    d.body.variants.push_back(std::move(v));                               \
  }
#include "error/variants.def"
#undef QV
#undef QUARNEL_ERROR_FIELDS
#undef QFK
#undef QFW
#undef QF
    return d;
  });
}

}  // namespace quarnel::ipc

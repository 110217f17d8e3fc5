// The exported description of the application error, made from the same variant table as the
// error's writers and messages.
#include <type_traits>
#include <variant>

#include "ipc/error_codec.hpp"

namespace quarnel::ipc {
namespace {

using namespace quarnel::error;

struct Described {
  std::string_view path;
  std::string_view documentation;
};

template <class T>
constexpr Described described();

#define QUARNEL_DESCRIBED(T, path, doc) \
  template <>                           \
  constexpr Described described<T>() { \
    return {path, doc};                 \
  }
QUARNEL_DESCRIBED(KeyringOp, "quarnel_lib::error::KeyringOp",
                  " What the operating system's credential store was asked to do when it failed.")
QUARNEL_DESCRIBED(JreStage, "quarnel_lib::error::JreStage",
                  " Which step needed the launcher's own Java runtime when it could not be obtained.")
QUARNEL_DESCRIBED(ModsAuthKind, "quarnel_lib::error::ModsAuthKind", "")
QUARNEL_DESCRIBED(MigrationRole, "quarnel_lib::error::MigrationRole",
                  " Which side of a world migration an instance is on.")
QUARNEL_DESCRIBED(TransferRole, "quarnel_lib::error::TransferRole",
                  " Which side of a mod-data copy an instance is on.")
QUARNEL_DESCRIBED(DatapackRejection, "quarnel_lib::error::DatapackRejection",
                  " Why a file the user picked is not a usable datapack.")
QUARNEL_DESCRIBED(RestartBlock, "quarnel_lib::data_root::blockers::RestartBlock", "")
QUARNEL_DESCRIBED(FolderProblem, "quarnel_lib::data_root::FolderProblem", "")
QUARNEL_DESCRIBED(JavaOrigin, "quarnel_lib::java::JavaOrigin", "")
QUARNEL_DESCRIBED(JavaUnusableReason, "quarnel_lib::java::verdict::JavaUnusableReason", "")
QUARNEL_DESCRIBED(OfflineNameRejection, "quarnel_lib::accounts::offline_name::OfflineNameRejection", "")
QUARNEL_DESCRIBED(LoaderKind, "quarnel_lib::instances::schema::LoaderKind", "")
QUARNEL_DESCRIBED(ModSource, "quarnel_lib::mods::platform::ModSource", "")
QUARNEL_DESCRIBED(Refusal, "quarnel_lib::instances::transfer::preview::Refusal", "")
QUARNEL_DESCRIBED(SyncKind, "quarnel_lib::settings_sync::Kind", "")
QUARNEL_DESCRIBED(SyncFile, "quarnel_lib::settings_sync::failure::SyncFile", "")
QUARNEL_DESCRIBED(FileReason, "quarnel_lib::settings_sync::failure::FileReason", "")
QUARNEL_DESCRIBED(FormatError, "quarnel_lib::l10n::validate::FormatError", "")
QUARNEL_DESCRIBED(BundleError, "quarnel_lib::l10n::share::BundleError", "")
#undef QUARNEL_DESCRIBED

NamedTypeDesc named(std::string_view path, std::string_view doc) {
  NamedTypeDesc d;
  const auto split = path.rfind("::");
  d.module_path = std::string(path.substr(0, split));
  d.name = std::string(path.substr(split + 2));
  d.documentation = std::string(doc);
  d.rules.rename_all = Case::Snake;
  d.body.kind = TypeDesc::Kind::Enumeration;
  return d;
}

template <class T>
TypeDesc field_type(TypeCatalog& catalog);

template <class T>
struct IsTagged : std::false_type {};

// Tagged types list their values as nested structs with a tag, a name and their fields.
template <class T>
  requires requires { typename T::Value; }
struct IsTagged<T> : std::true_type {};

template <class A>
VariantDesc tagged_variant(TypeCatalog& catalog) {
  VariantDesc v;
  v.name = A::name;
  if (camel_to_snake(A::name) != std::string_view(A::tag)) v.rules.rename = A::tag;
  A sample{};
  A::fields(sample, [&](const char* key, const auto& value) {
    FieldDesc f;
    f.name = key;
    f.type = field_type<std::decay_t<decltype(value)>>(catalog);
    v.fields.push_back(std::move(f));
  });
  v.shape = v.fields.empty() ? FieldsShape::None : FieldsShape::Named;
  return v;
}

template <class T, std::size_t... I>
void tagged_variants(TypeCatalog& catalog, std::vector<VariantDesc>& out, std::index_sequence<I...>) {
  (out.push_back(tagged_variant<std::variant_alternative_t<I, typename T::Value>>(catalog)), ...);
}

VariantDesc plain_variant(std::string name, std::vector<FieldDesc> fields = {}) {
  VariantDesc v;
  v.name = std::move(name);
  v.shape = fields.empty() ? FieldsShape::None : FieldsShape::Named;
  v.fields = std::move(fields);
  return v;
}

FieldDesc plain_field(std::string name, TypeDesc type) {
  FieldDesc f;
  f.name = std::move(name);
  f.type = std::move(type);
  return f;
}

template <class T>
TypeDesc field_type(TypeCatalog& catalog) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                std::is_same_v<T, double>) {
    return Codec<T>::describe(catalog);
  } else if constexpr (IsOptional<T>::value) {
    return TypeDesc::nullable(field_type<typename T::value_type>(catalog));
  } else if constexpr (std::is_same_v<T, StrList> || std::is_same_v<T, LoaderList>) {
    return list_of(catalog, field_type<typename T::value_type>(catalog));
  } else if constexpr (std::is_same_v<T, StrPairs>) {
    return list_of(catalog, TypeDesc::tuple({text_type(), text_type()}));
  } else if constexpr (std::is_same_v<T, Box>) {
    return boxed(catalog, Codec<Error>::describe(catalog));
  } else if constexpr (std::is_same_v<T, NetworkFailure>) {
    return catalog.reference("quarnel_lib::error::NetworkFailure", {}, false, [&] {
      NamedTypeDesc d = named("quarnel_lib::error::NetworkFailure",
                              " Why a network exchange failed, typed so that the front end can say it honestly.");
      d.rules.tag = "kind";
      d.body.variants = {plain_variant("Unreachable"), plain_variant("Timeout"), plain_variant("Tls"),
                         plain_variant("Interrupted"),
                         plain_variant("HttpStatus", {plain_field("status", TypeDesc::prim(Primitive::U16))}),
                         plain_variant("BadResponse"), plain_variant("Other")};
      return d;
    });
  } else if constexpr (std::is_same_v<T, JreUnavailableReason>) {
    return catalog.reference("quarnel_lib::error::JreUnavailableReason", {}, false, [&] {
      NamedTypeDesc d = named("quarnel_lib::error::JreUnavailableReason",
                              " Why the launcher's own Java runtime could not be obtained.");
      d.rules.tag = "kind";
      d.body.variants = {
          plain_variant("Download", {plain_field("cause", boxed(catalog, Codec<Error>::describe(catalog)))}),
          plain_variant("UnsupportedPlatform", {plain_field("os", text_type()), plain_field("arch", text_type())}),
          plain_variant("UnknownComponent", {plain_field("id", text_type())})};
      return d;
    });
  } else if constexpr (IsTagged<T>::value) {
    constexpr Described meta = described<T>();
    return catalog.reference(std::string(meta.path), {}, false, [&] {
      NamedTypeDesc d = named(meta.path, meta.documentation);
      d.rules.tag = "kind";
      tagged_variants<T>(catalog, d.body.variants,
                         std::make_index_sequence<std::variant_size_v<typename T::Value>>{});
      return d;
    });
  } else {
    static_assert(util::TokenEnum<T>, "every field type of the error must be describable");
    constexpr Described meta = described<T>();
    return catalog.reference(std::string(meta.path), {}, false, [&] {
      NamedTypeDesc d = named(meta.path, meta.documentation);
      for (const auto& entry : enum_names(T{})) {
        VariantDesc v = plain_variant(std::string(entry.name));
        if (camel_to_snake(entry.name) != entry.token) v.rules.rename = std::string(entry.token);
        d.body.variants.push_back(std::move(v));
      }
      return d;
    });
  }
}

}  // namespace

TypeDesc Codec<Error>::describe(TypeCatalog& catalog) {
  return catalog.reference(std::string(kErrorPath), {}, false, [&catalog] {
    NamedTypeDesc d = named(kErrorPath, "");
    d.rules.tag = "kind";
    auto& variants = d.body.variants;
#define QF(Type, field) fields.push_back(plain_field(#field, field_type<Type>(catalog)));
#define QFW(Type, field, wire)                                      \
  fields.push_back(plain_field(#field, field_type<Type>(catalog))); \
  fields.back().rules.rename = wire;
#define QFK(Type, field, name) fields.push_back(plain_field(name, field_type<Type>(catalog)));
#define QUARNEL_ERROR_FIELDS(...) __VA_ARGS__
#define QV(Name, tag, fieldlist, message)                \
  {                                                      \
    std::vector<FieldDesc> fields;                       \
    QUARNEL_ERROR_FIELDS fieldlist                       \
    variants.push_back(plain_variant(#Name, std::move(fields))); \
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

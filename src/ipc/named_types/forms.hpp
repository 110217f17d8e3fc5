#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// Reading forms that the plain record and token codecs do not accept, for the types whose
// readers must take them. Each type opts in with an explicit specialization placed right
// after its declaration:
//   template <> struct Codec<mods::ContentKind> : UnitEnumCodec<mods::ContentKind> {};
namespace quarnel::ipc {

// Per-value documentation of a string enumeration, parallel to its `enum_names`.
template <class E>
concept DocumentedValues = requires(E e) {
  { variant_docs(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

// A string enumeration written as its bare token and read from the token or from an object
// whose single key is the token and whose value is null (the externally tagged unit form).
template <class E>
requires DescribedTokenEnum<E>
struct UnitEnumCodec {
  static void write(util::OrderedJson& out, E v) { out = util::to_token(v); }

  static ReadError read(const util::Json& in, E& out) {
    if (in.is_string()) return read_token(in.get_ref<const std::string&>(), out);
    if (in.is_object()) {
      if (in.size() != 1) return std::string("invalid value: map, expected map with a single key");
      const auto it = in.begin();
      if (auto err = read_token(it.key(), out)) return err;
      if (!it.value().is_null()) return invalid_type(it.value(), "unit");
      return std::nullopt;
    }
    return invalid_type(in, expecting());
  }

  static TypeDesc describe(TypeCatalog& catalog) {
    const TypeMeta meta = type_meta(E{});
    const std::string path = std::string(meta.module_path) + "::" + std::string(meta.name);
    return catalog.reference(path, {}, false, [&] {
      NamedTypeDesc d;
      d.name = std::string(meta.name);
      d.module_path = std::string(meta.module_path);
      d.documentation = std::string(meta.documentation);
      d.rules.rename_all = Case::Snake;
      d.body.kind = TypeDesc::Kind::Enumeration;
      const auto names = enum_names(E{});
      for (std::size_t i = 0; i < names.size(); ++i) {
        VariantDesc v;
        v.name = std::string(names[i].name);
        if (camel_to_snake(names[i].name) != names[i].token)
          v.rules.rename = std::string(names[i].token);
        if constexpr (DocumentedValues<E>) {
          const auto docs = variant_docs(E{});
          if (i < docs.size()) v.documentation = std::string(docs[i]);
        }
        d.body.variants.push_back(std::move(v));
      }
      return d;
    });
  }

  static std::string expecting() { return "string or map"; }

 private:
  static ReadError read_token(const std::string& text, E& out) {
    if (auto v = util::from_token<E>(text)) {
      out = *v;
      return std::nullopt;
    }
    std::vector<std::string_view> tokens;
    for (const auto& entry : enum_names(E{})) tokens.push_back(entry.token);
    return "unknown variant `" + text + "`, expected " + one_of(tokens);
  }
};

// The record codec over T's own fields, for types whose Codec adds forms of its own.
template <RecordType T>
struct ObjectOf : T {};

// A record read from its object or from an array of its fields in declaration order; always
// written and described as the object.
template <RecordType T>
struct RecordOrArrayCodec {
  using Object = ObjectOf<T>;
  static constexpr std::size_t kArity = std::tuple_size_v<std::decay_t<decltype(T::kFields)>>;

  static void write(util::OrderedJson& out, const T& v) { Codec<Object>::write(out, Object{v}); }

  static ReadError read(const util::Json& in, T& out) {
    if (in.is_array()) return read_array(in, out);
    Object object{};
    if (auto err = Codec<Object>::read(in, object)) return err;
    out = std::move(static_cast<T&>(object));
    return std::nullopt;
  }

  static TypeDesc describe(TypeCatalog& catalog) { return Codec<Object>::describe(catalog); }
  static std::string expecting() { return Codec<Object>::expecting(); }

 private:
  static ReadError read_array(const util::Json& in, T& out) {
    if (in.size() < kArity) {
      return "invalid length " + std::to_string(in.size()) + ", expected " + expecting() +
             " with " + std::to_string(kArity) + " elements";
    }
    if (in.size() > kArity) {
      return "invalid length " + std::to_string(in.size()) + ", expected fewer elements in array";
    }
    ReadError error;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const std::size_t at = index++;
                if (error) return;
                auto& value = out.*(f.member);
                error = Codec<std::decay_t<decltype(value)>>::read(in[at], value);
              }(),
              ...);
        },
        T::kFields);
    return error;
  }
};

}  // namespace quarnel::ipc

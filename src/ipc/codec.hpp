#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/type_desc.hpp"
#include "util/debug_text.hpp"
#include "util/json.hpp"
#include "util/token_enum.hpp"

// How each IPC type is written, read and described, from one declaration per type.
//
//   Codec<T>::write(OrderedJson&, const T&)        members in declaration order
//   Codec<T>::read(const Json&, T&) -> reason      empty on success; the reader's own wording
//   Codec<T>::describe(TypeCatalog&) -> TypeDesc   for the generated bindings
//   Codec<T>::expecting() -> text                  what a failure says was expected
namespace quarnel::ipc {

// Why a value could not be read, in the reader's own wording, and which JSON node it was about,
// so that a reader holding the text can say where the node sits.
class ReadError {
 public:
  // What the failure is about: the node's value itself (a wrong type or value), or what the
  // node holds (a missing field, a wrong number of elements), found once the node has ended.
  enum class Spot : std::uint8_t { Value, Content };

  ReadError() = default;
  ReadError(std::nullopt_t) {}
  ReadError(std::string text) : text_(std::move(text)) {}
  ReadError(const char* text) : text_(text) {}
  ReadError(std::string text, const util::Json& node, Spot spot = Spot::Value)
      : text_(std::move(text)), node_(&node), spot_(spot) {}

  explicit operator bool() const { return text_.has_value(); }
  bool has_value() const { return text_.has_value(); }
  const std::string& operator*() const { return *text_; }
  std::string& operator*() { return *text_; }
  const std::string* operator->() const { return &*text_; }
  void reset() {
    text_.reset();
    node_ = nullptr;
  }

  // Null when the reader did not say.
  const util::Json* node() const { return node_; }
  Spot spot() const { return spot_; }

  // A failure from inside `node` that names no node of its own is about `node`.
  ReadError&& within(const util::Json& node) && {
    if (text_ && !node_) {
      node_ = &node;
      spot_ = Spot::Value;
    }
    return std::move(*this);
  }

 private:
  std::optional<std::string> text_;
  const util::Json* node_ = nullptr;
  Spot spot_ = Spot::Value;
};

// How a received JSON value is named in a failure: `string "x"`, "integer `-1`", "null".
std::string describe_received(const util::Json& value);
std::string invalid_type(const util::Json& value, std::string_view expected);
std::string invalid_value(const util::Json& value, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::vector<std::string_view>& names);
std::string snake_to_camel(std::string_view name);
std::string camel_to_snake(std::string_view name);

template <class T, class Enable = void>
struct Codec;

// Declared name and place of a named type (records and enumerations).
struct TypeMeta {
  std::string_view module_path;
  std::string_view name;
  std::string_view documentation = {};
};

// ---- primitives ----

template <>
struct Codec<bool> {
  static void write(util::OrderedJson& out, bool v) { out = v; }
  static ReadError read(const util::Json& in, bool& out) {
    if (!in.is_boolean()) return ReadError(invalid_type(in, expecting()), in);
    out = in.get<bool>();
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog&) { return TypeDesc::prim(Primitive::Bool); }
  static std::string expecting() { return "a boolean"; }
};

template <class I>
struct IntegerCodec {
  static void write(util::OrderedJson& out, I v) { out = v; }
  static ReadError read(const util::Json& in, I& out) {
    if (in.is_number_unsigned()) {
      const auto v = in.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return ReadError(invalid_value(in, expecting()), in);
      out = static_cast<I>(v);
      return std::nullopt;
    }
    if (in.is_number_integer()) {
      const auto v = in.get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
        return ReadError(invalid_value(in, expecting()), in);
      out = static_cast<I>(v);
      return std::nullopt;
    }
    return ReadError(invalid_type(in, expecting()), in);
  }
  static std::string expecting() {
    if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  }
  static TypeDesc describe(TypeCatalog&) {
    if constexpr (std::is_same_v<I, std::uint8_t>) return TypeDesc::prim(Primitive::U8);
    if constexpr (std::is_same_v<I, std::uint16_t>) return TypeDesc::prim(Primitive::U16);
    if constexpr (std::is_same_v<I, std::uint32_t>) return TypeDesc::prim(Primitive::U32);
    if constexpr (std::is_same_v<I, std::int32_t>) return TypeDesc::prim(Primitive::I32);
  }
};
template <>
struct Codec<std::uint8_t> : IntegerCodec<std::uint8_t> {};
template <>
struct Codec<std::uint16_t> : IntegerCodec<std::uint16_t> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t> {};
template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t> {};

// An integer argument held to a range only known at run time, such as this machine's memory:
// `Range::bounds()` gives the lowest and the highest value accepted. A value outside fails the
// read as a value too large for its type does; on the wire it is the plain integer.
template <class I, class Range>
struct Ranged {
  I value{};
  operator I() const { return value; }
};
template <class I, class Range>
struct Codec<Ranged<I, Range>> {
  static void write(util::OrderedJson& out, const Ranged<I, Range>& v) { Codec<I>::write(out, v.value); }
  static ReadError read(const util::Json& in, Ranged<I, Range>& out) {
    if (auto failed = Codec<I>::read(in, out.value)) return failed;
    const auto [low, high] = Range::bounds();
    if (out.value < low || out.value > high)
      return ReadError(invalid_value(in, Codec<I>::expecting() + " from " + std::to_string(low) + " to " +
                                             std::to_string(high)),
                       in);
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog& catalog) { return Codec<I>::describe(catalog); }
  static std::string expecting() { return Codec<I>::expecting(); }
};

// Sizes in the game's own files. Never crosses to the front end (no 64-bit integer there), so
// it has no description.
template <>
struct Codec<std::uint64_t> {
  static void write(util::OrderedJson& out, std::uint64_t v) { out = v; }
  static ReadError read(const util::Json& in, std::uint64_t& out) {
    if (in.is_number_unsigned()) {
      out = in.get<std::uint64_t>();
      return std::nullopt;
    }
    if (in.is_number_integer()) return ReadError(invalid_value(in, expecting()), in);
    return ReadError(invalid_type(in, expecting()), in);
  }
  static std::string expecting() { return "u64"; }
};

// Build numbers of outside services; like u64, never sent to the front end.
template <>
struct Codec<std::int64_t> {
  static void write(util::OrderedJson& out, std::int64_t v) { out = v; }
  static ReadError read(const util::Json& in, std::int64_t& out) {
    if (in.is_number_unsigned()) {
      const auto v = in.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return ReadError(invalid_value(in, expecting()), in);
      out = static_cast<std::int64_t>(v);
      return std::nullopt;
    }
    if (in.is_number_integer()) {
      out = in.get<std::int64_t>();
      return std::nullopt;
    }
    return ReadError(invalid_type(in, expecting()), in);
  }
  static std::string expecting() { return "i64"; }
};

template <>
struct Codec<double> {
  static void write(util::OrderedJson& out, double v) {
    if (std::isfinite(v)) {
      out = v;
    } else {
      out = nullptr;
    }
  }
  static ReadError read(const util::Json& in, double& out) {
    if (!in.is_number()) return ReadError(invalid_type(in, expecting()), in);
    out = in.get<double>();
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog&) { return TypeDesc::prim(Primitive::F64); }
  static std::string expecting() { return "f64"; }
};

template <>
struct Codec<std::string> {
  static void write(util::OrderedJson& out, const std::string& v) { out = v; }
  static ReadError read(const util::Json& in, std::string& out) {
    if (!in.is_string()) return ReadError(invalid_type(in, expecting()), in);
    out = in.get<std::string>();
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog&) { return text_type(); }
  static std::string expecting() { return "a string"; }
};

// The unit value: written as null, accepted whatever it is.
template <>
struct Codec<std::monostate> {
  static void write(util::OrderedJson& out, std::monostate) { out = nullptr; }
  static ReadError read(const util::Json& in, std::monostate&) {
    if (!in.is_null()) return ReadError(invalid_type(in, expecting()), in);
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog&) { return TypeDesc::unit(); }
  static std::string expecting() { return "unit"; }
};

// ---- containers ----

template <class T>
struct Codec<std::optional<T>> {
  static void write(util::OrderedJson& out, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(out, *v);
    } else {
      out = nullptr;
    }
  }
  static ReadError read(const util::Json& in, std::optional<T>& out) {
    if (in.is_null()) {
      out.reset();
      return std::nullopt;
    }
    T value{};
    if (auto err = Codec<T>::read(in, value)) return err;
    out = std::move(value);
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog& c) { return TypeDesc::nullable(Codec<T>::describe(c)); }
  static std::string expecting() { return Codec<T>::expecting(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(util::OrderedJson& out, const std::vector<T>& v) {
    out = util::OrderedJson::array();
    for (const auto& item : v) {
      util::OrderedJson element;
      Codec<T>::write(element, item);
      out.push_back(std::move(element));
    }
  }
  static ReadError read(const util::Json& in, std::vector<T>& out) {
    if (!in.is_array()) return ReadError(invalid_type(in, expecting()), in);
    out.clear();
    out.reserve(in.size());
    for (const auto& element : in) {
      T value{};
      if (auto err = Codec<T>::read(element, value)) return std::move(err).within(element);
      out.push_back(std::move(value));
    }
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog& c) { return list_of(c, Codec<T>::describe(c)); }
  static std::string expecting() { return "a sequence"; }
};

// A JSON object read as a map from its keys; written in key order.
template <class T>
struct Codec<std::map<std::string, T>> {
  static void write(util::OrderedJson& out, const std::map<std::string, T>& v) {
    out = util::OrderedJson::object();
    for (const auto& [key, item] : v) {
      util::OrderedJson element;
      Codec<T>::write(element, item);
      out[key] = std::move(element);
    }
  }
  static ReadError read(const util::Json& in, std::map<std::string, T>& out) {
    if (!in.is_object()) return ReadError(invalid_type(in, expecting()), in);
    out.clear();
    for (const auto& [key, element] : in.items()) {
      T value{};
      if (auto err = Codec<T>::read(element, value)) return std::move(err).within(element);
      out[key] = std::move(value);
    }
    return std::nullopt;
  }
  static std::string expecting() { return "a map"; }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static void write(util::OrderedJson& out, const std::pair<A, B>& v) {
    util::OrderedJson a, b;
    Codec<A>::write(a, v.first);
    Codec<B>::write(b, v.second);
    out = util::OrderedJson::array({std::move(a), std::move(b)});
  }
  static ReadError read(const util::Json& in, std::pair<A, B>& out) {
    if (!in.is_array()) return ReadError(invalid_type(in, expecting()), in);
    if (in.size() != 2) {
      return ReadError("invalid length " + std::to_string(in.size()) + ", expected " + expecting(),
                       in, ReadError::Spot::Content);
    }
    if (auto err = Codec<A>::read(in[0], out.first)) return std::move(err).within(in[0]);
    return Codec<B>::read(in[1], out.second).within(in[1]);
  }
  static TypeDesc describe(TypeCatalog& c) {
    return TypeDesc::tuple({Codec<A>::describe(c), Codec<B>::describe(c)});
  }
  static std::string expecting() { return "a tuple of size 2"; }
};

// ---- records ----
//
// A record lists its fields once:
//   struct Greeting {
//     std::string message;
//     static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands", "Greeting"};
//     static constexpr auto kFields = std::tuple(ipc::field("message", &Greeting::message));
//   };

struct RecordSpec {
  std::string_view module_path;
  std::string_view name;
  std::string_view documentation = {};
  std::optional<Case> rename_all = {};
  bool deny_unknown_fields = false;
};

template <class T, class M>
struct FieldSpec {
  using member_type = M;

  std::string_view name;
  M T::*member;
  std::string_view documentation = {};
  std::string_view rename = {};
  bool default_value = false;
  bool skip_if_none = false;

  constexpr FieldSpec doc(std::string_view text) const {
    FieldSpec f = *this;
    f.documentation = text;
    return f;
  }
  constexpr FieldSpec wire(std::string_view wire_name) const {
    FieldSpec f = *this;
    f.rename = wire_name;
    return f;
  }
  constexpr FieldSpec defaulted() const {
    FieldSpec f = *this;
    f.default_value = true;
    return f;
  }
  constexpr FieldSpec skip_none() const {
    FieldSpec f = *this;
    f.skip_if_none = true;
    return f;
  }
};

template <class T, class M>
constexpr FieldSpec<T, M> field(std::string_view name, M T::*member) {
  return FieldSpec<T, M>{name, member};
}

template <class T>
concept RecordType = requires {
  { T::kSpec } -> std::convertible_to<RecordSpec>;
  T::kFields;
};

template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

template <class T, class M>
std::string wire_name_of(const RecordSpec& spec, const FieldSpec<T, M>& f) {
  if (!f.rename.empty()) return std::string(f.rename);
  if (spec.rename_all == Case::Camel) return snake_to_camel(f.name);
  return std::string(f.name);
}

template <RecordType T>
struct Codec<T> {
  static constexpr std::size_t kFieldCount = std::tuple_size_v<std::decay_t<decltype(T::kFields)>>;

  // The fields' wire names, made once: a record's fields have names of their own, so a write
  // appends each member without looking its name up among those already written (an ordered
  // object's lookup is a linear search, and records are written by the thousand).
  static const std::vector<std::string>& wire_names() {
    static const std::vector<std::string> names = [] {
      auto list = std::apply([](const auto&... f) { return std::vector<std::string>{wire_name_of(T::kSpec, f)...}; },
                             T::kFields);
      for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size(); ++j)
          if (list[i] == list[j]) throw std::logic_error("two fields named " + list[i]);
      return list;
    }();
    return names;
  }

  static void write(util::OrderedJson& out, const T& v) {
    out = util::OrderedJson::object();
    auto& members = static_cast<util::OrderedJson::object_t::Container&>(out.get_ref<util::OrderedJson::object_t&>());
    const auto& names = wire_names();
    members.reserve(kFieldCount);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            const auto& f = std::get<I>(T::kFields);
            const auto& value = v.*(f.member);
            if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
              if (f.skip_if_none && !value) return;
            }
            util::OrderedJson member;
            Codec<std::decay_t<decltype(value)>>::write(member, value);
            members.emplace_back(names[I], std::move(member));
          }(),
          ...);
    }(std::make_index_sequence<kFieldCount>{});
  }

  static ReadError read(const util::Json& in, T& out) {
    if (in.is_array()) return read_array(in, out);
    if (!in.is_object()) return ReadError(invalid_type(in, expecting()), in);
    ReadError error;
    if (T::kSpec.deny_unknown_fields) {
      std::vector<std::string> names;
      std::apply([&](const auto&... f) { (names.push_back(wire_name_of(T::kSpec, f)), ...); },
                 T::kFields);
      for (const auto& [key, value] : in.items()) {
        if (std::find(names.begin(), names.end(), key) == names.end()) {
          std::vector<std::string_view> views(names.begin(), names.end());
          return ReadError("unknown field `" + key + "`, expected " +
                               (views.empty() ? std::string("nothing") : one_of(views)),
                           value);
        }
      }
    }
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (error) return;
                auto& value = out.*(f.member);
                using M = std::decay_t<decltype(value)>;
                const std::string key = wire_name_of(T::kSpec, f);
                auto it = in.find(key);
                if (it == in.end()) {
                  if constexpr (IsOptional<M>::value) {
                    value.reset();
                  } else {
                    if (!f.default_value)
                      error =
                          ReadError("missing field `" + key + "`", in, ReadError::Spot::Content);
                  }
                  return;
                }
                error = Codec<M>::read(*it, value).within(*it);
              }(),
              ...);
        },
        T::kFields);
    return error;
  }

  static TypeDesc describe(TypeCatalog& catalog) {
    const std::string path = std::string(T::kSpec.module_path) + "::" + std::string(T::kSpec.name);
    return catalog.reference(path, {}, false, [&catalog] {
      NamedTypeDesc d;
      d.name = std::string(T::kSpec.name);
      d.module_path = std::string(T::kSpec.module_path);
      d.documentation = std::string(T::kSpec.documentation);
      d.rules.rename_all = T::kSpec.rename_all;
      d.body.kind = TypeDesc::Kind::Record;
      d.body.shape = FieldsShape::Named;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  using M = std::decay_t<decltype(std::declval<T&>().*(f.member))>;
                  FieldDesc fd;
                  fd.name = std::string(f.name);
                  fd.type = Codec<M>::describe(catalog);
                  fd.documentation = std::string(f.documentation);
                  if (!f.rename.empty()) fd.rules.rename = std::string(f.rename);
                  fd.rules.default_value = f.default_value;
                  fd.rules.skip_if_none = f.skip_if_none;
                  d.body.fields.push_back(std::move(fd));
                }(),
                ...);
          },
          T::kFields);
      return d;
    });
  }

  static std::string expecting() { return "struct " + std::string(T::kSpec.name); }

 private:
  static constexpr std::size_t kArity = std::tuple_size_v<std::decay_t<decltype(T::kFields)>>;

  // How many leading fields an array must give: a trailing field with a default may be left out.
  static std::size_t required_arity() {
    std::size_t required = 0, index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                ++index;
                if (!f.default_value) required = index;
              }(),
              ...);
        },
        T::kFields);
    return required;
  }

  // A record may also arrive as an array of its fields in declaration order.
  static ReadError read_array(const util::Json& in, T& out) {
    if (in.size() < required_arity()) {
      return ReadError("invalid length " + std::to_string(in.size()) + ", expected " + expecting() +
                           " with " + std::to_string(kArity) + " elements",
                       in, ReadError::Spot::Content);
    }
    if (in.size() > kArity) {
      return ReadError(
          "invalid length " + std::to_string(in.size()) + ", expected fewer elements in array", in,
          ReadError::Spot::Content);
    }
    ReadError error;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const std::size_t at = index++;
                if (error || at >= in.size()) return;
                auto& value = out.*(f.member);
                error = Codec<std::decay_t<decltype(value)>>::read(in[at], value).within(in[at]);
              }(),
              ...);
        },
        T::kFields);
    return error;
  }
};

// ---- string enumerations ----
// Token enums declare `constexpr TypeMeta type_meta(E)` beside their names so they can be
// described, and may give per-value documentation with `variant_docs(E)` in the same order.
// They are read from the bare token or from the externally tagged unit form {"token": null}.

template <class E>
concept DescribedTokenEnum = util::TokenEnum<E> && requires(E e) {
  { type_meta(e) } -> std::convertible_to<TypeMeta>;
};

template <class E>
concept DocumentedValues = requires(E e) {
  { variant_docs(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <util::TokenEnum E>
struct Codec<E> {
  static void write(util::OrderedJson& out, E v) { out = util::to_token(v); }

  static ReadError read(const util::Json& in, E& out) {
    if (in.is_string()) return read_token(in.get_ref<const std::string&>(), out).within(in);
    if (in.is_object()) {
      if (in.size() != 1)
        return ReadError("invalid value: map, expected map with a single key", in);
      const auto it = in.begin();
      if (auto err = read_token(it.key(), out)) return std::move(err).within(in);
      if (!it.value().is_null()) return ReadError(invalid_type(it.value(), "unit"), it.value());
      return std::nullopt;
    }
    return ReadError(invalid_type(in, expecting()), in);
  }

  static TypeDesc describe(TypeCatalog& catalog) requires DescribedTokenEnum<E> {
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

// ---- tagged unions ----
//
// A type whose values carry data lists each value as a nested struct with its wire `tag`, its
// declared `name` and its fields, and travels as one object: the tag key, then the fields.
//   struct FolderProblem {
//     struct TimedOut {
//       static constexpr const char* tag = "timed_out";
//       static constexpr const char* name = "TimedOut";
//       std::uint32_t seconds = 0;
//       template <class Self, class F> static void fields(Self& self, F&& f) { f("seconds",
//       self.seconds); }
//     };
//     struct Missing : ipc::UnitValue<"missing", "Missing"> {};
// A field may pass a third argument, `TaggedField{.doc = ..., .skip_none = true}`, for its
// documentation and to leave an empty optional out of the written object.
//     using Value = std::variant<..., TimedOut, Missing>;
//     Value value;
//     static constexpr TaggedSpec kSpec{"quarnel_lib::data_root", "FolderProblem", "kind"};
//   };
// A value may instead list its fields like a record, every member in declaration order:
//   static constexpr auto kFields = std::tuple(ipc::field("seconds", &TimedOut::seconds));
// It is then read by making it from the fields read, so a field's type needs no default
// constructor; such a type's codec makes the value itself, through
// `read(const util::Json&, std::optional<M>&)`.

struct TaggedField {
  std::string_view doc = {};
  bool skip_none = false;
};

struct TaggedSpec {
  std::string_view module_path;
  std::string_view name;
  std::string_view tag_key = "kind";
  std::string_view documentation = {};
};

template <class T>
concept TaggedType = requires {
  { T::kSpec } -> std::convertible_to<TaggedSpec>;
  typename T::Value;
};

// A string literal as a template argument.
template <std::size_t N>
struct FixedString {
  char chars[N] = {};
  constexpr FixedString(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
};

// A value that carries no data, with its documentation as an optional third argument:
//   struct Missing : ipc::UnitValue<"missing", "Missing"> {};
// Each value derives its own struct, so that values of different unions stay different types.
template <FixedString Tag, FixedString Name, FixedString Doc = "">
struct UnitValue {
  static constexpr const char* tag = Tag.chars;
  static constexpr const char* name = Name.chars;
  static constexpr const char* doc = Doc.chars;
  template <class Self, class F>
  static void fields(Self&, F&&) {}
  friend bool operator==(const UnitValue&, const UnitValue&) = default;
};

template <class A>
concept ListsFieldsByMember = requires {
  A::kFields;
};

// Calls visit(key, field, TaggedField) for each field of a value, in wire order.
template <class A, class Visit>
void visit_tagged_fields(A& alt, Visit&& visit) {
  using Plain = std::remove_const_t<A>;
  if constexpr (ListsFieldsByMember<Plain>) {
    std::apply(
        [&](const auto&... f) {
          (visit(std::string_view(f.name), alt.*(f.member),
                 TaggedField{.doc = f.documentation, .skip_none = f.skip_if_none}),
           ...);
        },
        Plain::kFields);
  } else {
    Plain::fields(alt, [&](std::string_view key, auto& field, TaggedField opts = {}) {
      visit(key, field, opts);
    });
  }
}

// Reads a value into empty storage. A type with no default constructor has its codec make it.
template <class M>
ReadError read_new(const util::Json& in, std::optional<M>& out) {
  if constexpr (std::is_default_constructible_v<M>) {
    M value{};
    if (auto err = Codec<M>::read(in, value)) return err;
    out.emplace(std::move(value));
    return std::nullopt;
  } else {
    return Codec<M>::read(in, out);
  }
}

template <TaggedType T>
struct Codec<T> {
  static void write(util::OrderedJson& out, const T& v) {
    out = util::OrderedJson::object();
    std::visit(
        [&](const auto& alt) {
          out[std::string(T::kSpec.tag_key)] = alt.tag;
          visit_tagged_fields(alt, [&](std::string_view key, const auto& field, TaggedField opts) {
            using M = std::decay_t<decltype(field)>;
            if constexpr (IsOptional<M>::value) {
              if (opts.skip_none && !field) return;
            }
            util::OrderedJson member;
            Codec<M>::write(member, field);
            out[std::string(key)] = std::move(member);
          });
        },
        v.value);
  }

  static ReadError read(const util::Json& in, T& out) {
    if (!in.is_object()) return ReadError(invalid_type(in, expecting()), in);
    const std::string key(T::kSpec.tag_key);
    auto it = in.find(key);
    if (it == in.end())
      return ReadError("missing field `" + key + "`", in, ReadError::Spot::Content);
    if (!it->is_string()) return ReadError(invalid_type(*it, "variant identifier"), *it);
    const std::string& tag = it->template get_ref<const std::string&>();
    ReadError error("unknown variant `" + tag + "`, expected " + one_of(tags()), *it);
    read_alternative(in, tag, out, error,
                     std::make_index_sequence<std::variant_size_v<typename T::Value>>{});
    return error;
  }

  static TypeDesc describe(TypeCatalog& catalog) {
    const std::string path = std::string(T::kSpec.module_path) + "::" + std::string(T::kSpec.name);
    return catalog.reference(path, {}, false, [&catalog] {
      NamedTypeDesc d;
      d.name = std::string(T::kSpec.name);
      d.module_path = std::string(T::kSpec.module_path);
      d.documentation = std::string(T::kSpec.documentation);
      d.rules.rename_all = Case::Snake;
      d.rules.tag = std::string(T::kSpec.tag_key);
      d.body.kind = TypeDesc::Kind::Enumeration;
      describe_alternatives(catalog, d.body.variants,
                            std::make_index_sequence<std::variant_size_v<typename T::Value>>{});
      return d;
    });
  }

  static std::string expecting() { return "internally tagged enum " + std::string(T::kSpec.name); }

 private:
  static std::vector<std::string_view> tags() {
    std::vector<std::string_view> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (out.push_back(std::variant_alternative_t<I, typename T::Value>::tag), ...);
    }
    (std::make_index_sequence<std::variant_size_v<typename T::Value>>{});
    return out;
  }

  // Reads the field `key` of `in` into empty storage; a missing optional reads as none.
  template <class M>
  static ReadError read_field(const util::Json& in, const std::string& key, std::optional<M>& out) {
    auto member = in.find(key);
    if (member == in.end()) {
      if constexpr (IsOptional<M>::value) {
        out.emplace();
        return std::nullopt;
      } else {
        return ReadError("missing field `" + key + "`", in, ReadError::Spot::Content);
      }
    }
    return read_new(*member, out).within(*member);
  }

  // A value that lists its fields by member is made from them once all have been read.
  template <class A>
  static std::optional<A> read_by_member(const util::Json& in, ReadError& error) {
    using Specs = std::remove_const_t<decltype(A::kFields)>;
    std::optional<A> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      std::tuple<std::optional<typename std::tuple_element_t<I, Specs>::member_type>...> values;
      const auto read_one = [&](std::string_view key, auto& value) {
        if (!error) error = read_field(in, std::string(key), value);
      };
      (read_one(std::get<I>(A::kFields).name, std::get<I>(values)), ...);
      if (!error) out = A{std::move(*std::get<I>(values))...};
    }
    (std::make_index_sequence<std::tuple_size_v<Specs>>{});
    return out;
  }

  // Any other value is read into a default one, field by field.
  template <class A>
  static std::optional<A> read_in_place(const util::Json& in, ReadError& error) {
    A alt{};
    A::fields(alt, [&](const char* key, auto& field, TaggedField = {}) {
      if (error) return;
      using M = std::decay_t<decltype(field)>;
      auto member = in.find(key);
      if (member == in.end()) {
        if constexpr (IsOptional<M>::value) {
          field.reset();
        } else {
          error =
              ReadError("missing field `" + std::string(key) + "`", in, ReadError::Spot::Content);
        }
        return;
      }
      error = Codec<M>::read(*member, field).within(*member);
    });
    if (error) return std::nullopt;
    return alt;
  }

  template <std::size_t... I>
  static void read_alternative(const util::Json& in, const std::string& tag, T& out,
                               ReadError& error, std::index_sequence<I...>) {
    (
        [&] {
          using A = std::variant_alternative_t<I, typename T::Value>;
          if (tag != A::tag) return;
          error.reset();
          std::optional<A> alt;
          if constexpr (ListsFieldsByMember<A>) {
            alt = read_by_member<A>(in, error);
          } else {
            alt = read_in_place<A>(in, error);
          }
          if (alt) out.value = std::move(*alt);
        }(),
        ...);
  }

  template <std::size_t... I>
  static void describe_alternatives(TypeCatalog& catalog, std::vector<VariantDesc>& out,
                                    std::index_sequence<I...>) {
    (
        [&] {
          using A = std::variant_alternative_t<I, typename T::Value>;
          VariantDesc v;
          v.name = A::name;
          if (camel_to_snake(A::name) != std::string_view(A::tag)) v.rules.rename = A::tag;
          if constexpr (requires { A::doc; }) v.documentation = A::doc;
          const auto add = [&]<class M>(std::string_view key, std::type_identity<M>,
                                        TaggedField opts) {
            FieldDesc f;
            f.name = std::string(key);
            f.type = Codec<M>::describe(catalog);
            f.documentation = std::string(opts.doc);
            f.rules.skip_if_none = opts.skip_none;
            v.fields.push_back(std::move(f));
          };
          if constexpr (ListsFieldsByMember<A>) {
            // From the type alone: a field's type may have no default constructor.
            std::apply(
                [&](const auto&... f) {
                  (add(f.name,
                       std::type_identity<typename std::decay_t<decltype(f)>::member_type>{},
                       TaggedField{.doc = f.documentation, .skip_none = f.skip_if_none}),
                   ...);
                },
                A::kFields);
          } else {
            A sample{};
            visit_tagged_fields(
                sample, [&](std::string_view key, const auto& field, TaggedField opts) {
                  add(key, std::type_identity<std::decay_t<decltype(field)>>{}, opts);
                });
          }
          v.shape = v.fields.empty() ? FieldsShape::None : FieldsShape::Named;
          out.push_back(std::move(v));
        }(),
        ...);
  }
};

// JSON and debug text of a tagged union for code outside the IPC layer (records, messages).
template <TaggedType T>
void debug_write_tagged(std::string& out, const T& v) {
  std::visit(
      [&](const auto& alt) {
        util::DebugRecord record(out, alt.name);
        visit_tagged_fields(alt, [&](std::string_view key, const auto& field, TaggedField) {
          record.field(key, field);
        });
      },
      v.value);
}

// Declares to_json/from_json (and the debug text, with _DEBUG) of a tagged union; use in the
// type's own namespace.
#define QUARNEL_TAGGED_JSON(T)                                  \
  inline void to_json(nlohmann::ordered_json& j, const T& v) {  \
    ::quarnel::ipc::Codec<T>::write(j, v);                      \
  }                                                             \
  inline void to_json(nlohmann::json& j, const T& v) {          \
    nlohmann::ordered_json o;                                   \
    ::quarnel::ipc::Codec<T>::write(o, v);                      \
    j = ::quarnel::util::to_sorted(o);                          \
  }                                                             \
  inline void from_json(const nlohmann::json& j, T& v) {        \
    if (auto err = ::quarnel::ipc::Codec<T>::read(j, v))        \
      throw nlohmann::json::other_error::create(501, *err, &j); \
  }
#define QUARNEL_TAGGED_JSON_DEBUG(T)                      \
  QUARNEL_TAGGED_JSON(T)                                  \
  inline void debug_write(std::string& out, const T& v) { \
    ::quarnel::ipc::debug_write_tagged(out, v);           \
  }

// ---- helpers for callers ----

template <class T>
util::OrderedJson to_wire(const T& value) {
  util::OrderedJson out;
  Codec<T>::write(out, value);
  return out;
}

template <class T>
TypeDesc describe(TypeCatalog& catalog) {
  return Codec<T>::describe(catalog);
}

}  // namespace quarnel::ipc

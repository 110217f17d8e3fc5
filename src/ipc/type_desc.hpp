#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Descriptions of every value that crosses the IPC boundary, from which the front end's typed
// bindings are generated. A named type is described once in the catalog; every use of it holds
// a reference to its registered path.
namespace quarnel::ipc {

enum class Primitive { Bool, U8, U16, U32, I32, F64, Char, Text };

enum class Case { Snake, Camel };

// Serialisation rules as declared; readers of the descriptions apply them.
struct Rules {
  std::optional<Case> rename_all;   // records and enumerations
  std::optional<std::string> tag;   // internally tagged enumerations
  bool default_value = false;       // fields: may be missing when read
  std::optional<std::string> rename;  // fields and variants: the wire name
  bool skip_if_none = false;        // fields: left out when empty
  bool custom_reader = false;       // fields: read by a reader of their own
  bool type_override = false;       // fields: type given explicitly

  friend bool operator==(const Rules&, const Rules&) = default;
};

struct TypeDesc;
struct FieldDesc;
struct VariantDesc;
struct GenericArg;

enum class FieldsShape { None, Unnamed, Named };

struct TypeDesc {
  enum class Kind { Primitive, Nullable, List, Tuple, Record, Enumeration, Reference, Generic };
  Kind kind = Kind::Tuple;

  Primitive primitive = Primitive::Bool;  // Primitive
  std::vector<TypeDesc> items;            // Nullable and List: the inner type; Tuple: elements
  FieldsShape shape = FieldsShape::None;  // Record
  std::vector<FieldDesc> fields;          // Record
  std::vector<VariantDesc> variants;      // Enumeration
  std::string path;                       // Reference: registered path
  std::vector<GenericArg> generic_args;   // Reference
  bool inline_ref = false;                // Reference
  std::string generic;                    // Generic: the parameter's name

  static TypeDesc prim(Primitive p);
  static TypeDesc nullable(TypeDesc inner);
  static TypeDesc list(TypeDesc element);
  static TypeDesc tuple(std::vector<TypeDesc> elements);
  static TypeDesc unit();
  static TypeDesc param(std::string name);
  static TypeDesc reference(std::string path, std::vector<GenericArg> args, bool inline_ref);

  friend bool operator==(const TypeDesc&, const TypeDesc&);
};

struct FieldDesc {
  std::string name;               // as declared
  std::optional<TypeDesc> type;   // absent for a field that is never serialised
  std::string documentation;
  Rules rules;
  friend bool operator==(const FieldDesc&, const FieldDesc&);
};

struct VariantDesc {
  std::string name;  // as declared
  FieldsShape shape = FieldsShape::None;
  std::vector<FieldDesc> fields;
  std::string documentation;
  Rules rules;
  friend bool operator==(const VariantDesc&, const VariantDesc&);
};

struct GenericArg {
  std::string name;
  TypeDesc type;
  friend bool operator==(const GenericArg&, const GenericArg&);
};

// Defined once every member type is complete: clang instantiates the vectors' destructors here.
inline TypeDesc TypeDesc::unit() { return tuple({}); }

struct NamedTypeDesc {
  std::string name;
  std::string module_path;
  std::string documentation;
  std::vector<std::string> generics;
  TypeDesc body;
  Rules rules;

  std::string registered_path() const { return module_path + "::" + name; }
};

// Registered paths of the built-in named types.
namespace builtin {
inline constexpr std::string_view kText = "std::string::String";
inline constexpr std::string_view kPath = "std::path::PathBuf";
inline constexpr std::string_view kList = "std::vec::Vec";
inline constexpr std::string_view kResult = "std::result::Result";
inline constexpr std::string_view kBox = "std::boxed::Box";
inline constexpr std::string_view kMarker = "std::marker::PhantomData";
inline constexpr std::string_view kChannel = "quarnel_lib::ipc::Channel";
}  // namespace builtin

// The named types met while describing commands and events, each defined once.
class TypeCatalog {
 public:
  TypeCatalog();

  // Returns a reference to `path`, building and registering its definition on first use. A
  // type that refers to itself meets its own placeholder and ends in a reference.
  TypeDesc reference(const std::string& path, std::vector<GenericArg> args, bool inline_ref,
                     const std::function<NamedTypeDesc()>& build);

  const NamedTypeDesc* find(std::string_view path) const;
  bool contains(std::string_view path) const;
  // Every defined type, in order of registered path.
  std::vector<const NamedTypeDesc*> all() const;

 private:
  std::map<std::string, std::optional<NamedTypeDesc>, std::less<>> entries_;
};

// Common references.
TypeDesc text_type();
TypeDesc path_type();
TypeDesc list_of(TypeCatalog& catalog, TypeDesc element);
TypeDesc boxed(TypeCatalog& catalog, TypeDesc content);
TypeDesc result_of(TypeCatalog& catalog, TypeDesc value, TypeDesc error);
TypeDesc channel_of(TypeCatalog& catalog, TypeDesc message);

}  // namespace quarnel::ipc

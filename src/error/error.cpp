/*
 * Stores an application error as one heap object that hides which variant struct it holds. The
 * list in variants.def is expanded several times here, giving the name, tag and message table, a
 * field walker for each variant and the constructors of Error. Message text, debug text and JSON
 * all take the same path: for_each_field wraps a lambda in a FieldAdapter, the held variant passes
 * its fields to it in declaration order, and overloads choose the form by field type. Errors
 * nested in a Box are rendered by recursion.
 */
#include "error/error.hpp"

#include <array>
#include <cmath>

#include "util/debug_text.hpp"

namespace quarnel::error {

namespace {

// The views point at string literals, so the names and tags handed out stay valid for the whole
// run.
struct VariantInfo {
  std::string_view name;
  std::string_view tag;
  std::string_view message;
};

// Indexed by ErrorKind without a bounds check. The enum and this table expand the same list, which
// keeps their order and length equal.
constexpr std::array<VariantInfo, kVariantCount> kVariants = {{
#define QV(Name, tag, fields, message) {#Name, #tag, message},
#include "error/variants.def"
#undef QV
}};

// Every type a field of a variant can have.
#define QUARNEL_ERROR_FIELD_TYPES(X)                                                      \
  X(Str) X(OptStr) X(bool) X(std::uint16_t) X(std::uint32_t) X(double) X(StrList)         \
  X(StrPairs) X(LoaderKind) X(LoaderList) X(Box) X(NetworkFailure) X(KeyringOp) X(JreStage) \
  X(JreUnavailableReason) X(ModsAuthKind) X(MigrationRole) X(TransferRole)                 \
  X(DatapackRejection) X(PickedFileProblem) X(RestartBlock) X(FolderProblem) X(JavaOrigin)  \
  X(JavaUnusableReason)                                                                  \
  X(OfflineNameRejection) X(Refusal) X(ModSource) X(FormatError) X(BundleError)            \
  X(Opt<SyncKind>) X(Opt<SyncFile>) X(SyncFile) X(FileReason)

// Sees each field of a variant in declaration order, with its wire and declared names.
// Kept non-generic so that the 190 variants cost one small function each to compile.
class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
// One overload for each type in the list, chosen by the static type of the field. A new field type
// has to be added to the list before a variant uses it.
#define QUARNEL_VISIT(T) \
  virtual void on(std::string_view wire, std::string_view declared, const T& value) = 0;
  QUARNEL_ERROR_FIELD_TYPES(QUARNEL_VISIT)
#undef QUARNEL_VISIT
};

// A FieldVisitor that hands every field to one generic callable.
template <class F>
class FieldAdapter final : public FieldVisitor {
 public:
  explicit FieldAdapter(F f) : f_(std::move(f)) {}
// Every override instantiates the callable, so a lambda given to for_each_field must compile for
// all listed types, even those its own variant lacks.
#define QUARNEL_VISIT(T) \
  void on(std::string_view wire, std::string_view declared, const T& value) override { \
    f_(wire, declared, value);                                                              \
  }
  QUARNEL_ERROR_FIELD_TYPES(QUARNEL_VISIT)
#undef QUARNEL_VISIT

 private:
  F f_;
};

// QF uses the member name for both names, QFW changes the JSON name only, and QFK replaces both,
// so the C++ member name then shows up nowhere.
#define QF(Type, field) f.on(#field, #field, v.field);
#define QFW(Type, field, wire) f.on(wire, #field, v.field);
#define QFK(Type, field, name) f.on(name, name, v.field);
// The field list arrives in parentheses; putting this macro name before it turns it into a call
// that strips them. A list of (QF(Str, path)) becomes f.on("path", "path", v.path);
#define QUARNEL_ERROR_FIELDS(...) __VA_ARGS__
// The void casts keep variants without fields free of unused-parameter warnings.
#define QV(Name, tag, fields, message)                            \
  void visit_fields(const variants::Name& v, FieldVisitor& f) {   \
    (void)v;                                                      \
    (void)f;                                                      \
    QUARNEL_ERROR_FIELDS fields                                   \
  }
#include "error/variants.def"
#undef QV
#undef QUARNEL_ERROR_FIELDS
#undef QFK
#undef QFW
#undef QF

}  // namespace

struct Error::Impl {
  explicit Impl(ErrorKind k) : kind(k) {}
  virtual ~Impl() = default;
  virtual std::unique_ptr<Impl> clone() const = 0;
  virtual void visit(FieldVisitor& visitor) const = 0;
  virtual const void* data() const = 0;
  // Must match the struct behind data(): Error::get() compares this value and then casts the raw
  // pointer.
  ErrorKind kind;
};

// Lets the free functions below reach the private pointer. It stays outside the unnamed namespace
// because the friend declaration in Error names this exact function.
const Error::Impl& impl_of(const Error& e) { return *e.impl_; }

namespace {

// Both the kind and the visit_fields overload follow from V, so they cannot disagree with the
// stored value. A clone copies the fields, but a Box field keeps sharing its nested error.
template <class V>
struct Holder final : Error::Impl {
  explicit Holder(V v) : Impl(kind_of<V>), value(std::move(v)) {}
  std::unique_ptr<Impl> clone() const override { return std::make_unique<Holder>(value); }
  void visit(FieldVisitor& visitor) const override { visit_fields(value, visitor); }
  const void* data() const override { return &value; }
  V value;
};

// The walk finishes before this returns, so callables may capture locals by reference.
template <class F>
void for_each_field(const Error::Impl& impl, F f) {
  FieldAdapter<F> adapter(std::move(f));
  impl.visit(adapter);
}

// JSON form of a field; every field is always written, absent values as null.
template <class T>
util::OrderedJson field_json(const T& v);
util::OrderedJson field_json(const std::string& v) { return v; }
util::OrderedJson field_json(bool v) { return v; }
util::OrderedJson field_json(std::uint16_t v) { return v; }
util::OrderedJson field_json(std::uint32_t v) { return v; }
// JSON has no NaN or infinity, so these become null.
util::OrderedJson field_json(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}
util::OrderedJson field_json(const Box& v) {
  if (!v) return nullptr;
  return error_to_ordered(*v);
}
// The inner call can reach the generic overload only because that one is declared above:
// argument-dependent lookup would not search here for types such as LoaderKind.
template <class T>
util::OrderedJson field_json(const std::optional<T>& v) {
  if (!v) return nullptr;
  return field_json(*v);
}
// A pair becomes a two-element array, so a list of pairs keeps its order and repeated keys. This
// overload must precede the vector one, which would not find it otherwise.
template <class A, class B>
util::OrderedJson field_json(const std::pair<A, B>& v) {
  return util::OrderedJson::array({field_json(v.first), field_json(v.second)});
}
// An empty list gives an empty array, not null.
template <class T>
util::OrderedJson field_json(const std::vector<T>& v) {
  util::OrderedJson out = util::OrderedJson::array();
  for (const auto& item : v) out.push_back(field_json(item));
  return out;
}
template <class T>
util::OrderedJson field_json(const T& v) {
  util::OrderedJson out;
  to_json(out, v);
  return out;
}

// Text of a field inside an English message: texts as they are, numbers in decimal, nested
// errors by their own message, anything else in its debug form.
template <class T>
std::string field_display(const T& v);
std::string field_display(const std::string& v) { return v; }
std::string field_display(bool v) { return v ? "true" : "false"; }
std::string field_display(std::uint16_t v) { return std::to_string(v); }
std::string field_display(std::uint32_t v) { return std::to_string(v); }
std::string field_display(double v) { return util::display_number(v); }
std::string field_display(const Box& v) { return v ? v->message() : std::string("None"); }
template <class T>
std::string field_display(const T& v) {
  std::string out;
  using util::debug_write;
  // The unqualified call considers the util overloads together with those in the namespace of the
  // value's type.
  debug_write(out, v);
  return out;
}

}  // namespace

// Debug text of nested values: a Box shows the error it holds.
void debug_write(std::string& out, const Box& v) {
  if (v) {
    debug_write(out, *v);
  } else {
    out += "None";
  }
}

// The constructors are implicit, which lets a function returning Error return a variant directly,
// as io_error does.
#define QV(Name, tag, fields, message) \
  Error::Error(variants::Name value) : impl_(std::make_unique<Holder<variants::Name>>(std::move(value))) {}
#include "error/variants.def"
#undef QV

Error::Error(const Error& other) : impl_(other.impl_->clone()) {}

Error& Error::operator=(const Error& other) {
  // The clone is complete before the old object is released, so a failed allocation leaves this
  // error unchanged.
  if (this != &other) impl_ = other.impl_->clone();
  return *this;
}

// These are defaulted here because destroying the pointer needs the complete Impl. A moved-from
// error holds null and may only be assigned to or destroyed; even kind() would dereference the
// null.
Error::Error(Error&& other) noexcept = default;
Error& Error::operator=(Error&& other) noexcept = default;
Error::~Error() = default;

ErrorKind Error::kind() const { return impl_->kind; }

std::string_view Error::tag() const { return kVariants[static_cast<std::size_t>(kind())].tag; }

std::string_view Error::name() const { return kVariants[static_cast<std::size_t>(kind())].name; }

// The pointer lives as long as the held object: assigning to this error ends it, while moving the
// error carries the object along.
const void* Error::raw() const { return impl_->data(); }

// Copies literal text up to each brace, then the matching field. With the template "read {path}:
// {details}", the first brace is at 5 and its end at 10, so "path" is looked up and scanning
// resumes at 11.
std::string Error::message() const {
  std::string_view tmpl = kVariants[static_cast<std::size_t>(kind())].message;
  std::string out;
  out.reserve(tmpl.size() + 32);
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const std::size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, open - i));
    const std::size_t close = tmpl.find('}', open);
    // Templates must close each brace they open; there is no escape for a literal one.
    const std::string_view placeholder = tmpl.substr(open + 1, close - open - 1);
    for_each_field(*impl_, [&](std::string_view, std::string_view declared, const auto& value) {
      // Matches the declared name, not the JSON one; an unknown placeholder adds nothing. Inserted
      // text is not scanned again, so braces inside a path survive.
      if (declared == placeholder) out += field_display(value);
    });
    i = close + 1;
  }
  return out;
}

std::string Error::debug() const {
  std::string out;
  debug_write(out, *this);
  return out;
}

void debug_write(std::string& out, const Error& error) {
  util::DebugRecord record(out, error.name());
  for_each_field(impl_of(error), [&](std::string_view, std::string_view declared, const auto& value) {
    record.field(declared, value);
  });
}

// No field may use "kind" as its JSON name, since assigning by key would replace the tag.
util::OrderedJson error_to_ordered(const Error& error) {
  util::OrderedJson out = util::OrderedJson::object();
  out["kind"] = error.tag();
  for_each_field(impl_of(error), [&](std::string_view wire, std::string_view, const auto& value) {
    out[std::string(wire)] = field_json(value);
  });
  return out;
}

util::Json error_write(const Error& error) { return util::to_sorted(error_to_ordered(error)); }

// Appends to out and keeps what it already holds.
void error_write_text(const Error& error, std::string& out) {
  out += util::dump_compact(error_to_ordered(error));
}

std::string error_write_text(const Error& error) {
  std::string out;
  error_write_text(error, out);
  return out;
}

void to_json(util::OrderedJson& j, const Error& error) { j = error_to_ordered(error); }
void to_json(util::Json& j, const Error& error) { j = error_write(error); }

Error io_error(std::string path, const std::error_code& code) {
  return variants::Io{.path = std::move(path), .details = code.message()};
}

Error io_failure(std::string path, std::string details) {
  return variants::Io{.path = std::move(path), .details = std::move(details)};
}

Error io_error_at(std::string_view path, const std::error_code& code) {
  return io_error(std::string(path), code);
}

Error picked_file_error(std::string path, const std::error_code& code) {
  auto problem = PickedFileProblem::Unreadable;
  // "Not a directory" counts as missing because the path runs through a regular file, as in
  // "pack.zip/x", so nothing can exist there. Codes outside both groups, such as permission
  // denied, stay Unreadable.
  if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
    problem = PickedFileProblem::Missing;
  else if (code == std::errc::is_a_directory || code == std::errc::invalid_argument)
    problem = PickedFileProblem::NotAFile;
  return variants::PickedFileUnusable{.path = std::move(path), .problem = problem, .details = code.message()};
}

std::string_view variant_name(ErrorKind kind) { return kVariants[static_cast<std::size_t>(kind)].name; }
std::string_view variant_tag(ErrorKind kind) { return kVariants[static_cast<std::size_t>(kind)].tag; }

JreUnavailableReason JreUnavailableReason::download(Error cause) {
  return JreUnavailableReason{Download{box(std::move(cause))}};
}

}  // namespace quarnel::error

// Gives a cause inside a typed reason, such as a failed runtime download, the same shape as a Box
// held directly by a variant.
void quarnel::ipc::Codec<quarnel::error::Box>::write(util::OrderedJson& out, const error::Box& v) {
  if (v) {
    out = error::error_to_ordered(*v);
  } else {
    out = nullptr;
  }
}

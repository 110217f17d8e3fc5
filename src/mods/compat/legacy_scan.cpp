/*
 * Recovers mod ids, versions and hard dependencies from the @Mod annotations compiled into a jar's
 * classes. The scan walks the archive, parses just the classes that mention one of two annotation
 * descriptors, and collects one record for each annotated class. It then reads version.properties
 * or mcmod.info, but only if a record needs it, and turns the records into declared dependencies
 * and provided mods. An unreadable piece that matters fails the whole scan instead of giving a
 * partial answer, and the public entry point logs that failure and returns nothing.
 */
#include "mods/compat/legacy_scan.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "diag/diag.hpp"
#include "mods/local/descriptors.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::compat {

namespace {

constexpr std::string_view kForgeMod = "Lnet/minecraftforge/fml/common/Mod;";
constexpr std::string_view kCpwMod = "Lcpw/mods/fml/common/Mod;";
// Arrays and nested annotations make the element parser recursive, so this bounds the stack a
// class file can consume. Elements of a top-level annotation start at depth 1; depth 16 is still
// read and 17 is refused.
constexpr int kMaxElementDepth = 16;

// Reads big-endian fields; any read past the end marks the reader failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // `n` must not exceed 4, the width of the result. Bytes 0x01 0x02 read with n = 2 give 0x0102.
  // The subtraction cannot wrap, because `at_` never passes the end. After a failure this keeps
  // returning 0, so callers may read several fields and check ok() once, and loops over a failed
  // count do not run.
  std::uint32_t u(std::size_t n) {
    if (!ok_ || bytes_.size() - at_ < n) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += n;
    return v;
  }
  // Returns a view into the input, not a copy, so the class bytes must outlive whatever is taken
  // from them.
  std::string_view take(std::size_t n) {
    if (!ok_ || bytes_.size() - at_ < n) {
      ok_ = false;
      return {};
    }
    const auto out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }
  void fail() { ok_ = false; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct Constant {
  std::uint8_t tag = 0;  // 0: unusable slot (index 0, the second slot of a Long or Double)
  std::string_view utf8;
  std::int32_t integer = 0;
};

// Single-use parser for one class file: run() walks the structure in file order, since each part's
// position depends on the lengths before it. The constant pool comes first because later names are
// indexes into it. Fields and methods are stepped over just to reach the class attributes.
class ClassParser {
 public:
  explicit ClassParser(std::string_view bytes) : r_(bytes) {}

  tl::expected<std::optional<ModAnnotation>, UnreadableClass> run() {
    if (r_.u(4) != 0xCAFEBABE) return fail();
    r_.u(2);
    r_.u(2);
    if (!constants()) return fail();
    r_.u(2);  // access flags
    r_.u(2);  // this class
    r_.u(2);  // super class
    // The interface table is a count followed by two bytes for each entry; three interfaces skip 6
    // bytes.
    r_.take(2 * static_cast<std::size_t>(r_.u(2)));
    for (int members = 0; members < 2; ++members) {  // fields, then methods
      const std::uint32_t count = r_.u(2);
      for (std::uint32_t i = 0; i < count && r_.ok(); ++i) {
        r_.u(2);
        r_.u(2);
        r_.u(2);
        skip_attributes();
      }
    }
    const std::uint32_t count = r_.u(2);
    for (std::uint32_t i = 0; i < count && r_.ok(); ++i) {
      const auto name = utf8_at(r_.u(2));
      const std::uint32_t length = r_.u(4);
      // Taking the whole body moves the main reader to the next attribute even if the annotation
      // parser leaves bytes unread.
      const std::string_view body = r_.take(length);
      if (!r_.ok() || !name) return fail();
      if (*name == "RuntimeVisibleAnnotations" || *name == "RuntimeInvisibleAnnotations") {
        // A separate reader confines annotation parsing to this attribute, so a bad length inside
        // cannot run into the data that follows.
        Reader attr(body);
        if (!annotations(attr)) return fail();
      }
    }
    // Two @Mod annotations on one class are treated as unreadable, because there is no rule for
    // choosing between them. An empty result is a success: the class parsed but is not a mod.
    if (!r_.ok() || two_found_) return fail();
    return found_;
  }

 private:
  static tl::unexpected<UnreadableClass> fail() { return tl::unexpected(UnreadableClass{}); }

  // Entries have no length prefix, so an unknown tag makes everything after it unreadable and
  // parsing has to stop. Most kinds are only measured and skipped; just the text and integer
  // values are kept. The stored count is one more than the last index: a count of 5 means slots 1
  // to 4.
  bool constants() {
    const std::uint32_t count = r_.u(2);
    pool_.assign(count == 0 ? 1 : count, Constant{});
    for (std::uint32_t i = 1; i < count; ++i) {
      Constant c;
      c.tag = static_cast<std::uint8_t>(r_.u(1));
      switch (c.tag) {
        case 1: c.utf8 = r_.take(r_.u(2)); break;
        case 3: c.integer = static_cast<std::int32_t>(r_.u(4)); break;
        case 4: r_.u(4); break;
        case 5:
        case 6:
          r_.take(8);
          // A Long or Double takes two indexes, so one at slot 3 leaves slot 4 empty and the next
          // constant goes to slot 5. Without the extra step, all later indexes would be off by
          // one.
          pool_[i] = c;
          ++i;  // the second slot stays unusable
          continue;
        case 7: case 8: case 16: case 19: case 20: r_.u(2); break;
        case 9: case 10: case 11: case 12: case 17: case 18: r_.u(4); break;
        case 15: r_.u(3); break;
        default: return false;
      }
      if (!r_.ok()) return false;
      pool_[i] = c;
    }
    return r_.ok();
  }

  void skip_attributes() {
    const std::uint32_t count = r_.u(2);
    for (std::uint32_t i = 0; i < count && r_.ok(); ++i) {
      r_.u(2);
      r_.take(r_.u(4));
    }
  }

  // Returns null for index 0, an index past the pool, or an unusable slot, so a malformed
  // reference becomes a parse failure rather than an invalid access.
  const Constant* at(std::uint32_t index) const {
    if (index == 0 || index >= pool_.size() || pool_[index].tag == 0) return nullptr;
    return &pool_[index];
  }
  std::optional<std::string_view> utf8_at(std::uint32_t index) const {
    const Constant* c = at(index);
    if (!c || c->tag != 1) return std::nullopt;
    return c->utf8;
  }

  bool annotations(Reader& in) {
    const std::uint32_t count = in.u(2);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i)
      if (!annotation(in, 0, true)) return false;
    return in.ok();
  }

  // `top`: an annotation of the class itself, which may be the @Mod one.
  bool annotation(Reader& in, int depth, bool top) {
    const auto type = utf8_at(in.u(2));
    if (!in.ok() || !type) return false;
    // Nested annotations come in with `top` false, so a @Mod held as a value inside another
    // annotation is not taken for the class's own.
    const bool is_mod = top && (*type == kForgeMod || *type == kCpwMod);
    ModAnnotation record;
    const std::uint32_t pairs = in.u(2);
    for (std::uint32_t i = 0; i < pairs && in.ok(); ++i) {
      const auto name = utf8_at(in.u(2));
      if (!in.ok() || !name) return false;
      Value value;
      // The value has to be parsed even when this is not @Mod, because its size is known only by
      // reading it, and the next pair starts right after it.
      if (!element(in, depth + 1, value)) return false;
      if (!is_mod) continue;
      // The tag is checked along with the name, so an element of an unexpected type leaves the
      // field unset. An element left at its default is not stored in the class file, so unset also
      // means "not written".
      if (value.tag == 's' && *name == "modid") record.modid = util::lossy_utf8(value.text);
      if (value.tag == 's' && *name == "version") record.version = util::lossy_utf8(value.text);
      if (value.tag == 's' && *name == "dependencies") record.dependencies = util::lossy_utf8(value.text);
      if (value.tag == 'Z' && *name == "useMetadata") record.use_metadata = value.flag;
    }
    if (!in.ok()) return false;
    if (is_mod) {
      if (found_) two_found_ = true;
      found_ = std::move(record);
    }
    return true;
  }

  struct Value {
    char tag = 0;
    std::string_view text;
    bool flag = false;
  };

  // `out` carries a value only for strings and booleans. Other kinds are validated and consumed,
  // which leaves the reader at the next element.
  bool element(Reader& in, int depth, Value& out) {
    if (depth > kMaxElementDepth) return false;
    out.tag = static_cast<char>(in.u(1));
    if (!in.ok()) return false;
    switch (out.tag) {
      case 's': {
        const auto text = utf8_at(in.u(2));
        if (!text) return false;
        out.text = *text;
        return in.ok();
      }
      case 'Z': {
        const Constant* c = at(in.u(2));
        // Class files store booleans as integer constants, hence the check for tag 3.
        if (!c || c->tag != 3) return false;
        out.flag = c->integer != 0;
        return in.ok();
      }
      case 'B': case 'C': case 'D': case 'F': case 'I': case 'J': case 'S': case 'c':
        return at(in.u(2)) != nullptr && in.ok();
      case 'e':
        return utf8_at(in.u(2)) && utf8_at(in.u(2)) && in.ok();
      case '@':
        return annotation(in, depth, false);
      case '[': {
        const std::uint32_t count = in.u(2);
        for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
          Value inner;
          if (!element(in, depth + 1, inner)) return false;
        }
        return in.ok();
      }
      default:
        return false;
    }
  }

  Reader r_;
  std::vector<Constant> pool_;
  std::optional<ModAnnotation> found_;
  bool two_found_ = false;
};

struct ScanFailure {
  std::string message;
};

struct EntryFailure {
  bool unopened = false;  // the archive cannot open the entry; `message` is its own text
  std::string message;
};

// The size is checked twice. The declared size rejects an oversized entry before inflating it, and
// the limit passed to read_index catches data that grows beyond what was declared. `unopened`
// stays separate so that callers can word that case differently.
tl::expected<std::string, EntryFailure> read_entry(util::MemoryZip& zip, std::uint64_t index,
                                                   const std::string& name, std::uint64_t limit) {
  if (const auto declared = zip.declared_size_at(index); declared && *declared > limit)
    return tl::unexpected(
        EntryFailure{false, fmt::format("{} declares {} bytes, over the {}-byte cap", name, *declared, limit)});
  auto bytes = zip.read_index(index, limit);
  if (bytes) return std::move(*bytes);
  using Kind = util::MemoryZip::ReadFailure::Kind;
  if (bytes.error().kind == Kind::OverCap)
    return tl::unexpected(EntryFailure{false, fmt::format("{} inflates past the {}-byte cap", name, limit)});
  return tl::unexpected(EntryFailure{bytes.error().kind == Kind::Unopened, std::move(bytes.error().message)});
}

bool is_candidate_class(const std::string& name) {
  // The "$" test looks at the start of the whole path, so an inner class such as a/B$C.class is
  // still a candidate.
  if (name.empty() || name.starts_with("__MACOSX") || name.starts_with("$")) return false;
  // The length test rejects an entry named just ".class", which has no stem.
  if (name.size() <= 6 || !name.ends_with(".class")) return false;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = util::utf8_sequence_length(name, i);
    if (length == 0) return false;  // zip_name_text always gives UTF-8
    if (util::is_white_space(util::utf8_code_point(name, i, length))) return false;
    i += length;
  }
  return true;
}

// Each byte becomes the code point of the same value, so byte 0xE9 turns into U+00E9, two bytes in
// UTF-8. Any input can be converted, and the result is valid UTF-8 for the white-space checks that
// follow.
std::string latin1_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) util::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// Trims both ends to find where the text begins, then cuts the original there, so trailing white
// space stays. The pointer subtraction requires trim_white_space to return a view into the same
// buffer.
std::string_view trim_start(std::string_view text) {
  const std::string_view both = util::trim_white_space(text);
  if (both.empty()) return both;
  return text.substr(static_cast<std::size_t>(both.data() - text.data()));
}

// The end of the key: the first white-space character, ":" or "=".
std::size_t key_end(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ':' || line[i] == '=') return i;
    std::size_t length = util::utf8_sequence_length(line, i);
    // A malformed byte is stepped over singly, so the loop still advances.
    if (length == 0) length = 1;
    else if (util::is_white_space(util::utf8_code_point(line, i, length))) return i;
    i += length;
  }
  return line.size();
}

// With the key "foo.version", the line "foo.version = 1.2" ends its key at offset 11. The rest,
// trimmed to "= 1.2", loses one separator and yields "1.2". Reading continues to the end of the
// text, so the last definition wins, and an empty one clears an earlier value.
tl::expected<std::optional<std::string>, ScanFailure> property_version(std::string_view text,
                                                                       const std::string& key) {
  std::optional<std::string> value;
  while (true) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_start(line);
    if (!line.empty() && line[0] != '#' && line[0] != '!') {
      const std::size_t end = key_end(line);
      if (line.substr(0, end) == key) {
        // Escapes are not decoded here. A backslash on the line that defines the key is reported
        // as a failure instead of returning a wrong version; one on a line with another key is
        // ignored.
        if (line.find('\\') != std::string_view::npos)
          return tl::unexpected(ScanFailure{
              fmt::format("version.properties: the line defining {} uses a backslash escape", key)});
        std::string_view rest = trim_start(line.substr(end));
        if (!rest.empty() && (rest[0] == '=' || rest[0] == ':')) rest.remove_prefix(1);
        const std::string_view v = util::trim_white_space(rest);
        value = v.empty() ? std::nullopt : std::optional<std::string>(std::string(v));
      }
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return value;
}

tl::expected<LegacyAnnotations, ScanFailure> scan(util::MemoryZip& zip) {
  std::vector<ModAnnotation> records;
  const std::uint64_t count = zip.count();
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto raw = zip.name_at(i);
    if (!raw) continue;
    const std::string name = util::zip_name_text(*raw);
    if (!is_candidate_class(name)) continue;
    // Checked before reading. A candidate class that stays closed could hold a @Mod, so skipping
    // it would leave the result silently incomplete.
    if (zip.encrypted_at(i))
      return tl::unexpected(ScanFailure{
          fmt::format("{} is listed but cannot be opened: {}", name, "Password required to decrypt file")});
    auto bytes = read_entry(zip, i, name, kLegacyClassCap);
    if (!bytes && bytes.error().unopened)
      return tl::unexpected(
          ScanFailure{fmt::format("{} is listed but cannot be opened: {}", name, bytes.error().message)});
    if (!bytes) return tl::unexpected(ScanFailure{std::move(bytes.error().message)});
    // An annotation's type is stored as plain text in the constant pool, so a class without either
    // string cannot carry @Mod. This saves parsing most classes and keeps an odd but unrelated
    // class from failing the scan.
    if (bytes->find(kForgeMod) == std::string::npos && bytes->find(kCpwMod) == std::string::npos) continue;
    auto record = read_mod_annotation(*bytes);
    if (!record) return tl::unexpected(ScanFailure{name + " is not a readable class"});
    if (*record) records.push_back(std::move(**record));
  }

  auto named = [](const ModAnnotation& r) { return r.modid && !r.modid->empty(); };
  std::optional<std::string> properties;
  // version.properties is opened only when a mod with an id has no version of its own. A missing
  // file just leaves the version unknown, while one that exists but cannot be read fails the scan.
  if (std::any_of(records.begin(), records.end(),
                  [&](const ModAnnotation& r) { return named(r) && (!r.version || r.version->empty()); })) {
    auto bytes = read_named_entry(zip, "version.properties", kVersionPropertiesCap);
    if (!bytes) return tl::unexpected(ScanFailure{std::move(bytes.error())});
    if (*bytes) properties = latin1_text(**bytes);
  }
  bool every_mod_uses_info = false;
  std::set<std::string> info_mods;
  if (std::any_of(records.begin(), records.end(), [&](const ModAnnotation& r) {
        return named(r) && r.dependencies && !r.dependencies->empty();
      })) {
    auto bytes = read_named_entry(zip, "mcmod.info", kLegacyMcmodInfoCap);
    if (!bytes) return tl::unexpected(ScanFailure{std::move(bytes.error())});
    if (*bytes) {
      const std::string text = util::lossy_utf8(**bytes);
      // Parsing with exceptions off gives a discarded document on bad JSON, which the next branch
      // tests for.
      const auto doc = util::Json::parse(text, nullptr, false);
      if (doc.is_discarded()) {
        // The file cannot be parsed, so it is unclear which mods set the flag. A plain text search
        // decides for all of them: if the word occurs anywhere, each mod with useMetadata is taken
        // to rely on the file.
        every_mod_uses_info = text.find("useDependencyInformation") != std::string::npos;
      } else if (doc.is_array()) {
        info_mods = dependency_info_mod_ids(doc);
      } else if (doc.is_object() && doc.contains("modList") && doc["modList"].is_array()) {
        info_mods = dependency_info_mod_ids(doc["modList"]);
      }
    }
  }

  LegacyAnnotations out;
  for (const auto& r : records) {
    if (!named(r)) continue;
    std::optional<std::string> version;
    if (r.version && !r.version->empty()) {
      version = r.version;
    } else if (properties) {
      auto found = property_version(*properties, *r.modid + ".version");
      if (!found) return tl::unexpected(std::move(found.error()));
      version = std::move(*found);
    }
    // Annotation dependencies are dropped only if the mod sets useMetadata and mcmod.info claims
    // the dependency information for it. Either one alone leaves the annotation in force.
    const bool use_info = r.use_metadata.value_or(false) && (every_mod_uses_info || info_mods.contains(*r.modid));
    if (!use_info && r.dependencies) {
      std::string_view rest = *r.dependencies;
      // For "required-after:foo@[1.2,);after:bar", the first piece gives kind "required-after", id
      // "foo" and range "[1.2,)"; the second has another kind and is dropped. A piece without a
      // colon is skipped, and a target without "@" gets an empty range.
      while (true) {
        const auto semi = rest.find(';');
        const std::string_view piece = util::trim_white_space(rest.substr(0, semi));
        if (const auto colon = piece.find(':'); colon != std::string_view::npos) {
          const std::string kind = util::ascii_lower(util::trim_white_space(piece.substr(0, colon)));
          const std::string_view target = piece.substr(colon + 1);
          const auto at = target.find('@');
          const std::string id(util::trim_white_space(target.substr(0, at)));
          const std::string range(at == std::string_view::npos ? std::string_view()
                                                               : util::trim_white_space(target.substr(at + 1)));
          if ((kind == "required-after" || kind == "required-before") && !id.empty() && id != "*" &&
              !local::is_platform_dep_id(id)) {
            // The check covers the whole jar, so two mods stating the same requirement give one
            // entry. The same id with a different range is kept as a second entry.
            const bool seen = std::any_of(out.deps.begin(), out.deps.end(), [&](const DeclaredDep& d) {
              return d.dep_id == id && d.range == range;
            });
            if (!seen)
              out.deps.push_back(DeclaredDep{id, range, local::DeclaredDepKind::Required, local::DeclaredSide::Both,
                                             RangeFamily::Maven, DescriptorSource::McmodAnnotation});
          }
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
      }
    }
    // Reached even when the dependencies were ignored: the jar provides the mod either way.
    out.provided.push_back(ProvidedMod{*r.modid, std::move(version), DescriptorSource::McmodAnnotation});
  }
  return out;
}

}  // namespace

tl::expected<std::optional<ModAnnotation>, UnreadableClass> read_mod_annotation(std::string_view class_bytes) {
  return ClassParser(class_bytes).run();
}

// An absent entry is a success with an empty optional; the error side is for an entry that exists
// but cannot be read. The name is prefixed only to the archive's own message about an unopened
// entry, as the size-cap messages already begin with it.
tl::expected<std::optional<std::string>, std::string> read_named_entry(util::MemoryZip& zip,
                                                                       std::string_view name,
                                                                       std::uint64_t limit) {
  const auto index = zip.locate(name);
  if (!index) return std::optional<std::string>();
  auto bytes = read_entry(zip, *index, std::string(name), limit);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().unopened) return tl::unexpected(fmt::format("{}: {}", name, bytes.error().message));
  return tl::unexpected(std::move(bytes.error().message));
}

std::set<std::string> dependency_info_mod_ids(const util::Json& entries) {
  std::set<std::string> out;
  if (!entries.is_array()) return out;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    const auto flag = entry.find("useDependencyInformation");
    const auto id = entry.find("modid");
    if (flag == entry.end() || id == entry.end() || !id->is_string()) continue;
    // Accepts a JSON boolean or the string "true" in any letter case; other values, such as the
    // number 1, count as off.
    const bool on = (flag->is_boolean() && flag->get<bool>()) ||
                    (flag->is_string() && util::ascii_iequals(flag->get<std::string>(), "true"));
    if (on) out.insert(id->get<std::string>());
  }
  return out;
}

// An empty optional means the jar could not be scanned, while a result with empty lists means it
// was read and declares nothing, so callers should keep the two apart. Bytes that do not open as
// an archive return nothing without a log line.
std::optional<LegacyAnnotations> scan_legacy_annotations(std::string_view jar) {
  auto zip = util::MemoryZip::open(jar);
  if (!zip) return std::nullopt;
  auto result = scan(*zip);
  if (!result) {
    diag::write("[mods] legacy @Mod scan could not read a jar: " + result.error().message);
    return std::nullopt;
  }
  return std::move(*result);
}

}  // namespace quarnel::mods::compat

/*
 * Finds the language files inside a mod jar and turns them into key-to-text maps. JarLangs::open
 * walks the archive's names once, keeps those that parse_lang_entry_name accepts and records each
 * one's archive index. JarLangs::read later uses that index to inflate a single entry under the
 * size cap and passes the bytes to the strict JSON parser or the lenient line parser. A jar that
 * cannot be opened is an error with a reason, while an unreadable entry is just an empty optional,
 * so one bad file need not spoil the rest.
 */
#include "l10n/lang_files.hpp"

#include <atomic>

#include "l10n/store.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n {

namespace v = error::variants;

namespace {
// Atomic because it is shared by the whole process, and jars may be opened from several threads.
std::atomic<std::uint64_t> opens{0};
}  // namespace

std::uint64_t jar_opens() { return opens.load(); }

std::optional<LangEntry> parse_lang_entry_name(std::string_view name) {
  constexpr std::string_view prefix = "assets/";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  const auto slash1 = rest.find('/');
  if (slash1 == std::string_view::npos) return std::nullopt;
  const std::string_view ns = rest.substr(0, slash1);
  const std::string_view after = rest.substr(slash1 + 1);
  if (!after.starts_with("lang/")) return std::nullopt;
  const std::string_view file = after.substr(5);
  if (file.find('/') != std::string_view::npos) return std::nullopt;
  // The last dot splits off the extension, so "a.b.json" has the code "a.b".
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view ext = file.substr(dot + 1);
  const std::string_view code = file.substr(0, dot);
  if (ext != "json" && ext != "lang") return std::nullopt;
  // An empty code comes from ".json", an empty namespace from "assets//lang/". Both parts are
  // later used as names, so path-like ones are refused here. "..json" is caught too, as its code
  // is a single dot.
  if (ns.empty() || code.empty() || is_traversal_unsafe(ns) || is_traversal_unsafe(code)) return std::nullopt;
  // The code is lower-cased so that en_US and en_us meet, but the namespace keeps its case. The
  // index 0 is a placeholder that JarLangs::open fills in.
  return LangEntry{std::string(ns), util::ascii_lower(code), ext == "lang", std::string(name), 0};
}

namespace {

// The top-level object's members straight into the map, with the parser's own grammar: building
// a document of json values and copying it out was most of a cold coverage's time. A repeated
// key keeps its last value, as the document did; a last value that is no string drops the key.
class LangSax {
 public:
  using number_integer_t = util::Json::number_integer_t;
  using number_unsigned_t = util::Json::number_unsigned_t;
  using number_float_t = util::Json::number_float_t;
  using string_t = util::Json::string_t;
  using binary_t = util::Json::binary_t;

  bool null() { return other(); }
  bool boolean(bool) { return other(); }
  bool number_integer(number_integer_t) { return other(); }
  bool number_unsigned(number_unsigned_t) { return other(); }
  bool number_float(number_float_t, const string_t&) { return other(); }
  bool binary(binary_t&) { return other(); }
  bool string(string_t& value) {
    // Depth 1 is directly inside the top object. Strings deeper down are ignored, and a lone
    // top-level string is let through here and rejected by take().
    if (depth_ != 1) return true;
    // When the key already exists, try_emplace leaves its arguments unmoved, so value is still
    // whole for the assignment below.
    auto [it, fresh] = out_.try_emplace(std::move(key_), std::move(value));
    if (!fresh) it->second = std::move(value);
    return true;
  }
  bool key(string_t& key) {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool start_object(std::size_t) {
    // Runs before the depth goes up, so other() still sees depth 1 and drops an earlier string
    // under the same key: {"a":"A","a":{}} ends without "a".
    if (depth_ == 0) object_ = true;
    other();
    return ++depth_ <= kMaxDepth;
  }
  // The top level must be an object.
  bool start_array(std::size_t) { return depth_ > 0 && other() && ++depth_ <= kMaxDepth; }
  bool end_object() {
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<LangMap> take() && {
    // False when the document was a bare scalar, which parses without error but is not an object.
    if (!object_) return std::nullopt;
    return std::move(out_);
  }

 private:
  // util::parse_json's nesting limit.
  static constexpr std::size_t kMaxDepth = 128;

  bool other() {
    // Only a member of the top object can displace an earlier value. Elements of nested arrays and
    // objects leave the map alone.
    if (depth_ == 1) out_.erase(key_);
    return true;
  }

  LangMap out_;
  std::string key_;
  std::size_t depth_ = 0;
  bool object_ = false;
};

}  // namespace

std::optional<LangMap> parse_json_lang(std::string_view bytes) {
  // The JSON parser would skip a byte-order mark; the game's reader does not.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  LangSax sax;
  try {
    // Parses to the end of the input, so trailing text or a comment fails the whole file, and no
    // partial map gets out.
    if (!util::Json::sax_parse(bytes, &sax)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(sax).take();
}

LangMap parse_legacy_lang(std::string_view bytes) {
  // Invalid bytes become replacement characters first, so keys and values are valid UTF-8. All the
  // views below point into this string.
  std::string text = util::lossy_utf8(bytes);
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  LangMap out;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Leading white space only: the value keeps its trailing spaces.
    const std::string_view trimmed = util::trim_white_space(line);
    if (trimmed.empty()) continue;
    // trimmed is a view into line, so the pointer difference is the number of leading blanks to
    // cut.
    line = line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
    if (line.starts_with('#')) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // For " key = a=b " the key is "key" and the value " a=b ": only the first equals sign splits,
    // and only the key is trimmed. A repeated key takes the later value.
    out[std::string(util::trim_white_space(line.substr(0, eq)))] = std::string(line.substr(eq + 1));
  }
  return out;
}

std::optional<std::string> read_capped_entry(util::MemoryZip& zip, std::uint64_t index) {
  // The declared size rejects a large entry before any inflating. It may be untrue, so the read
  // below applies the same cap to the real output.
  const auto declared = zip.declared_size_at(index);
  if (!declared || *declared > kLangEntryCap) return std::nullopt;
  auto bytes = zip.read_index(index, kLangEntryCap);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<JarLangs> JarLangs::open(const std::filesystem::path& jar) {
  // Counted before the attempt, so failed opens are included.
  ++opens;
  auto zip = util::MemoryZip::open_regular_file(jar);
  if (!zip) {
    // An operating system error code means the file itself could not be opened; without one, the
    // bytes are not a usable archive.
    if (zip.error().os) return error::fail(error::io_error(jar.string(), zip.error().os));
    return error::fail(v::ModsDecode{.platform = "local jar", .details = zip.error().text});
  }
  std::vector<LangEntry> entries;
  const std::uint64_t n = zip->count();
  for (std::uint64_t i = 0; i < n; ++i) {
    auto name = zip->name_at(i);
    // An entry whose name cannot be read is skipped, yet i still advances, so the stored indexes
    // stay those of the archive.
    if (!name) continue;
    if (auto e = parse_lang_entry_name(*name)) {
      e->index = i;
      entries.push_back(std::move(*e));
    }
  }
  return JarLangs(std::move(*zip), std::move(entries));
}

std::optional<LangMap> JarLangs::read(const LangEntry& entry) {
  // Only the index and the legacy flag are used, not the name, so the entry must come from this
  // same object's entries().
  auto bytes = read_capped_entry(zip_, entry.index);
  if (!bytes) return std::nullopt;
  if (entry.legacy) return parse_legacy_lang(*bytes);
  return parse_json_lang(*bytes);
}

}  // namespace quarnel::l10n

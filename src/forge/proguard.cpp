/*
 * Turns a ProGuard mapping text into one line per class with tab-indented fields and methods below
 * it, original names first. parse_proguard_mappings strips comments from each line and files
 * members under the class line last seen. Output is written only after the last line has been
 * read, because classes and fields are sorted by their UTF-16 names and methods follow the order a
 * Java HashMap would give, worked out by method_order. The small string helpers copy Java's
 * behaviour where it shapes the result; any error returns a text and no partial output.
 */
#include "forge/proguard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "util/utf8.hpp"

namespace quarnel::forge {

namespace {

using Fail = tl::unexpected<std::string>;

// Names compare and hash as Java strings do: over UTF-16 code units.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = util::utf8_sequence_length(s, i);
    // A length of 0 marks a bad sequence: it yields U+FFFD and moves on one byte, so the loop
    // still ends.
    const std::uint32_t cp = n == 0 ? 0xFFFD : util::utf8_code_point(s, i, n);
    i += n == 0 ? 1 : n;
    // Characters above U+FFFF become two units: U+1F600 leaves 0xF600, giving D83D and DE00. They
    // therefore sort before U+E000 to U+FFFF, which an order by code point or by UTF-8 byte would
    // not do.
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// String.hashCode followed by the mixing step of java.util.HashMap. Unsigned arithmetic wraps to
// the same bits as Java's int: "ab" gives 31 * 97 + 98 = 3105, which the shift leaves unchanged.
std::uint32_t java_hash(const std::u16string& s) {
  std::uint32_t h = 0;
  for (char16_t u : s) h = 31 * h + u;
  return h ^ (h >> 16);
}

// The byte where the UTF-8 character ending just before `end` starts.
std::size_t previous_char(std::string_view s, std::size_t end) {
  // end must be above zero, which strip_comment ensures by returning early when '#' is the first
  // byte. Continuation bytes are stepped over, so a two-byte character before end 2 starts at 0.
  std::size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

// A comment cuts the line and the character before its '#'; trailing spaces go, down to one.
std::string strip_comment(std::string_view line) {
  std::string out(line);
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
    if (hash == 0) return {};
    const std::size_t start = previous_char(line, hash);
    // Java drops one UTF-16 unit: of a character outside the BMP its high surrogate remains,
    // which becomes U+FFFD.
    const bool astral = hash - start == 4;
    // For "a b #x" the '#' is at 4 and the character before it at 3, so "a b" remains.
    out = std::string(line.substr(0, start));
    if (astral) out += "\xEF\xBF\xBD";
  }
  while (out.size() > 1 && out.back() == ' ') out.pop_back();
  return out;
}

// Like String.trim, this removes control characters as well as spaces. The cast matters where char
// is signed, as bytes of non-ASCII characters would otherwise be negative and be cut.
std::string_view java_trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// String.split: every separator splits, trailing empty pieces are dropped.
std::vector<std::string_view> java_split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  // An empty input keeps its one empty piece, as in Java; the loop below would remove it. "a,,b,,"
  // split at commas gives a, an empty piece and b.
  if (s.empty()) return out;
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Expects names with slashes already in place of dots. int[][] becomes [[I, one bracket pair per
// recursion, and java/lang/String becomes Ljava/lang/String;. A name that is neither primitive nor
// contains a slash is an error.
tl::expected<std::string, std::string> to_desc(std::string_view type) {
  if (type.size() > 1 && type.ends_with("[]")) {
    auto inner = to_desc(type.substr(0, type.size() - 2));
    if (!inner) return inner;
    return "[" + *inner;
  }
  static const std::pair<std::string_view, const char*> primitives[] = {
      {"int", "I"},   {"void", "V"},  {"byte", "B"},   {"char", "C"},   {"long", "J"},
      {"short", "S"}, {"float", "F"}, {"double", "D"}, {"boolean", "Z"}};
  for (const auto& [name, code] : primitives)
    if (type == name) return std::string(code);
  if (type.find('/') != std::string_view::npos) return fmt::format("L{};", type);
  return Fail(fmt::format("Invalid toDesc input: {}", type));
}

bool parse_int32(std::string_view s) {
  // from_chars does not accept a leading plus, so one is removed first. Text after the digits or a
  // number such as 2147483648 fails; the value itself is not kept.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// hash covers name and descriptor together and decides the bucket; name16 holds the name alone,
// for the final sort.
struct Method {
  std::string name;
  std::string desc;
  std::string obf;
  std::u16string name16;
  std::uint32_t hash = 0;
};

// method_index maps name plus descriptor to a position in methods. That vector is only appended
// to, so positions stay valid and record the insertion order that method_order needs.
struct ClassMapping {
  std::string obf;
  std::map<std::u16string, std::pair<std::string, std::string>> fields;  // name16 -> name, obf
  std::vector<Method> methods;
  std::unordered_map<std::string, std::size_t> method_index;
};

// The order a java.util.HashMap of these keys hands them out, then a stable sort by name.
tl::expected<std::vector<std::size_t>, std::string> method_order(const std::vector<Method>& ms) {
  std::uint32_t capacity = 16;
  std::vector<std::uint32_t> counts(capacity);
  // Doubling the capacity changes the bucket mask, so the counts are rebuilt for the entries
  // inserted so far.
  auto recount = [&](std::size_t upto) {
    counts.assign(capacity, 0);
    for (std::size_t j = 0; j <= upto; ++j) ++counts[ms[j].hash & (capacity - 1)];
  };
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const std::uint32_t bucket = ms[i].hash & (capacity - 1);
    // The ninth entry in one bucket makes Java double a table smaller than 64; from 64 on it turns
    // the bucket into a tree, whose order is not modelled here.
    if (++counts[bucket] >= 9) {
      if (capacity >= 64)
        return Fail(
            "a java.util.HashMap bucket would treeify; srgutils' method order cannot be "
            "reproduced");
      capacity *= 2;
      recount(i);
    }
    // This is the load factor of 0.75. At capacity 16 the thirteenth entry has i = 12, and 48 >=
    // 48 doubles the table to 32.
    if (i * 4 >= static_cast<std::size_t>(capacity) * 3) {
      capacity *= 2;
      recount(i);
    }
  }
  std::vector<std::size_t> order(ms.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Entries sharing a bucket keep their insertion order, as they do in Java's chains, where a
  // resize also preserves it. The sort must be stable for that, and the next one too, so that
  // overloads of one name stay in bucket order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return (ms[a].hash & (capacity - 1)) < (ms[b].hash & (capacity - 1));
  });
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ms[a].name16 < ms[b].name16; });
  return order;
}

// Accepts \n, \r and \r\n as line ends and keeps a last line without one. The pieces are views
// into text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  std::erase_if(lines, [](std::string_view l) { return l.empty(); });
  return lines;
}

}  // namespace

tl::expected<std::string, std::string> parse_proguard_mappings(std::string_view text) {
  if (!util::valid_utf8(text)) return Fail("not valid UTF-8");
  const auto lines = split_lines(text);
  {
    // The first line with content must contain an arrow, so an empty text or one made of comments
    // alone is refused here as well.
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](std::string_view l) { return !strip_comment(l).empty(); });
    if (first == lines.end() || first->find(" -> ") == std::string_view::npos)
      return Fail("not a ProGuard mapping file");
  }
  std::map<std::u16string, std::pair<std::string, ClassMapping>> classes;
  // Points into the map. std::map does not move its elements on insertion, so the pointer stays
  // valid while classes are added.
  ClassMapping* current = nullptr;
  for (std::string_view line : lines) {
    std::string s = strip_comment(line);
    if (s.empty()) continue;
    std::replace(s.begin(), s.end(), '.', '/');
    // A class line has no four-space indent and ends with a colon; anything else counts as a
    // member, even unindented.
    const bool member = (s.size() >= 4 && s.starts_with("    ")) || !s.ends_with(':');
    if (!member) {
      const auto pieces = java_split(s, " -> ");
      if (pieces.size() < 2 || pieces[1].empty())
        return Fail(fmt::format("class line without ' -> ': {}", line));
      auto& slot = classes[utf16(pieces[0])];
      // A class named a second time starts afresh: the members collected under the earlier line
      // are dropped.
      slot = {std::string(pieces[0]), ClassMapping{}};
      slot.second.obf = std::string(pieces[1].substr(0, pieces[1].size() - 1));
      current = &slot.second;
      continue;
    }
    if (!current) return Fail(fmt::format("Invalid PG line, missing class: {}", line));
    const bool method = s.find('(') != std::string::npos && s.find(')') != std::string::npos;
    if (!method) {
      // "int count -> a" splits into int, count, -> and a, so the names are pieces 1 and 3. The
      // type is only checked, as field lines carry no descriptor in the output.
      const auto pieces = java_split(java_trim(s), " ");
      if (pieces.size() < 4) return Fail(fmt::format("malformed field line: {}", line));
      if (auto d = to_desc(pieces[0]); !d) return Fail(d.error());
      current->fields[utf16(pieces[1])] = {std::string(pieces[1]), std::string(pieces[3])};
      continue;
    }
    std::string_view t = java_trim(s);
    // A line range is optional: "12:15:void run(int) -> a" is cut to "void run(int) -> a". Its
    // numbers are checked and then discarded.
    if (const std::size_t first = t.find(':'); first != std::string_view::npos) {
      const std::size_t second = t.find(':', first + 1);
      if (second == std::string_view::npos)
        return Fail(fmt::format("line range without a second ':': {}", line));
      if (!parse_int32(t.substr(0, first)) || !parse_int32(t.substr(first + 1, second - first - 1)))
        return Fail(fmt::format("line range is not numeric: {}", line));
      t = t.substr(second + 1);
    }
    const auto sides = java_split(t, " -> ");
    if (sides.size() < 2) return Fail(fmt::format("method line without ' -> ': {}", line));
    const std::size_t space = t.find(' ');
    const std::size_t open = t.find('(');
    const std::size_t close = t.find(')');
    // The order space, '(' and ')' is required because the lengths below are differences of these
    // positions and would wrap around otherwise.
    if (space == std::string_view::npos || open == std::string_view::npos ||
        close == std::string_view::npos || space > open || open > close)
      return Fail(fmt::format("malformed method line: {}", line));
    auto ret = to_desc(t.substr(0, space));
    if (!ret) return Fail(ret.error());
    std::string desc = "(";
    for (std::string_view arg : java_split(t.substr(open + 1, close - open - 1), ",")) {
      // For "()" the split gives one empty piece, which ends the loop with no arguments.
      if (arg.empty()) break;
      auto d = to_desc(arg);
      if (!d) return Fail(d.error());
      desc += *d;
    }
    desc += ")" + *ret;
    std::string name(t.substr(space + 1, open - space - 1));
    std::string key = name + desc;
    if (auto it = current->method_index.find(key); it != current->method_index.end()) {
      // A repeated signature keeps its first position and takes the later name, as a put on an
      // existing HashMap key does.
      current->methods[it->second].obf = std::string(sides[1]);
    } else {
      current->method_index.emplace(std::move(key), current->methods.size());
      Method m{name, desc, std::string(sides[1]), utf16(name), 0};
      m.hash = java_hash(m.name16 + utf16(desc));
      current->methods.push_back(std::move(m));
    }
  }
  std::string out;
  out.reserve(text.size());
  for (const auto& [key, named] : classes) {
    const auto& [orig, c] = named;
    out += orig + " " + c.obf + "\n";
    for (const auto& [k, field] : c.fields) out += "\t" + field.first + " " + field.second + "\n";
    auto order = method_order(c.methods);
    if (!order) return Fail(order.error());
    for (std::size_t i : *order) {
      const Method& m = c.methods[i];
      out += "\t" + m.name + " " + m.desc + " " + m.obf + "\n";
    }
  }
  return out;
}

}  // namespace quarnel::forge

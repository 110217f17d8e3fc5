#include "mods/catalogues/html.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods {

namespace {

using namespace std::string_view_literals;

constexpr std::array kAllowedElements = {
    "a"sv,          "abbr"sv,   "acronym"sv, "area"sv,    "article"sv, "aside"sv,  "b"sv,
    "bdi"sv,        "bdo"sv,    "blockquote"sv, "br"sv,   "caption"sv, "center"sv, "cite"sv,
    "code"sv,       "col"sv,    "colgroup"sv, "data"sv,   "dd"sv,      "del"sv,    "details"sv,
    "dfn"sv,        "div"sv,    "dl"sv,      "dt"sv,      "em"sv,      "figcaption"sv,
    "figure"sv,     "footer"sv, "h1"sv,      "h2"sv,      "h3"sv,      "h4"sv,     "h5"sv,
    "h6"sv,         "header"sv, "hgroup"sv,  "hr"sv,      "i"sv,       "img"sv,    "ins"sv,
    "kbd"sv,        "li"sv,     "map"sv,     "mark"sv,    "nav"sv,     "ol"sv,     "p"sv,
    "pre"sv,        "q"sv,      "rp"sv,      "rt"sv,      "rtc"sv,     "ruby"sv,   "s"sv,
    "samp"sv,       "small"sv,  "span"sv,    "strike"sv,  "strong"sv,  "sub"sv,    "summary"sv,
    "sup"sv,        "table"sv,  "tbody"sv,   "td"sv,      "tfoot"sv,   "th"sv,     "thead"sv,
    "time"sv,
    "tr"sv,         "tt"sv,     "u"sv,       "ul"sv,      "var"sv,     "wbr"sv,
};

constexpr std::array kVoidElements = {"area"sv, "br"sv, "col"sv, "hr"sv, "img"sv, "wbr"sv};

struct ElementAttributes {
  std::string_view element;
  std::string_view attributes;  // space separated
};

constexpr ElementAttributes kElementAttributes[] = {
    {"a", "href hreflang"},
    {"bdo", "dir"},
    {"blockquote", "cite"},
    {"col", "align char charoff span"},
    {"colgroup", "align char charoff span"},
    {"del", "cite datetime"},
    {"hr", "align size width"},
    {"img", "align alt height src width"},
    {"ins", "cite datetime"},
    {"ol", "start"},
    {"q", "cite"},
    {"table", "align char charoff summary"},
    {"tbody", "align char charoff"},
    {"td", "align char charoff colspan headers rowspan"},
    {"tfoot", "align char charoff"},
    {"th", "align char charoff colspan headers rowspan scope"},
    {"thead", "align char charoff"},
    {"tr", "align char charoff"},
};

constexpr std::array kUrlAttributes = {"href"sv, "src"sv, "cite"sv};

constexpr std::array kSchemes = {
    "bitcoin"sv, "ftp"sv,    "ftps"sv, "geo"sv,  "http"sv,        "https"sv, "im"sv,
    "irc"sv,     "ircs"sv,   "magnet"sv, "mailto"sv, "mms"sv,     "mx"sv,    "news"sv,
    "nntp"sv,    "openpgp4fpr"sv, "sip"sv, "sms"sv, "smsto"sv,    "ssh"sv,   "tel"sv,
    "url"sv,     "webcal"sv, "wtai"sv, "xmpp"sv,
};

static_assert(std::is_sorted(kAllowedElements.begin(), kAllowedElements.end()));

// kAllowedElements is in order, so a name is looked up by halving.
bool element_allowed(std::string_view name) {
  return std::binary_search(kAllowedElements.begin(), kAllowedElements.end(), name);
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool attribute_allowed(std::string_view element, std::string_view attribute) {
  if (attribute == "lang" || attribute == "title") return true;
  for (const auto& entry : kElementAttributes) {
    if (entry.element != element) continue;
    std::string_view rest = entry.attributes;
    while (!rest.empty()) {
      const auto space = rest.find(' ');
      if (rest.substr(0, space) == attribute) return true;
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  return false;
}

// An address is kept when it is relative or its scheme is on the list. Browsers ignore tabs
// and line breaks inside a scheme and blanks around the address, so those go before judging.
bool address_allowed(std::string_view value) {
  std::string cleaned;
  for (const char c : value) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    cleaned.push_back(c);
  }
  std::size_t start = 0;
  while (start < cleaned.size() && static_cast<unsigned char>(cleaned[start]) <= 0x20) ++start;
  const std::string_view text = std::string_view(cleaned).substr(start);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return true;
  const auto delimiter = text.find_first_of("/?#");
  if (delimiter != std::string_view::npos && delimiter < colon) return true;  // relative
  const std::string_view scheme = text.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (scheme.empty() || !is_alpha(scheme.front())) return true;  // not a scheme: a relative path
  std::string lowered;
  for (const char c : scheme) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return true;
    lowered.push_back(util::ascii_lower(c));
  }
  return contains(kSchemes, lowered);
}

void escape_into(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // The parser can hand back a stray byte; the next read would make it U+FFFD, so it is one.
      const std::size_t length = util::utf8_sequence_length(text, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        continue;
      }
      // A C1 control from a reference ("&#144;") is read back raw as U+FFFD; it goes back as one.
      if (length == 2 && static_cast<unsigned char>(c) == 0xC2 &&
          static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
        out += "&#" + std::to_string(static_cast<unsigned char>(text[i + 1])) + ';';
      } else {
        out.append(text.substr(i, length));
      }
      i += length - 1;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
        } else {
          out.push_back(c);
        }
        break;
      default:
        // A control character reached the tree through a reference ("&#1;"); written raw, the
        // next read would replace it or turn a CR into a line feed, so it goes back as one.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\f') ||
            c == 0x7f) {
          out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ';';
        } else {
          out.push_back(c);
        }
    }
  }
}

// One attribute of an allowed element, written only when it is harmless.
void write_attribute(std::string& out, std::string_view element, std::string_view name,
                     std::string_view value) {
  if (!attribute_allowed(element, name)) return;
  if (contains(kUrlAttributes, name) && !address_allowed(value)) return;
  out += ' ';
  out += name;
  out += "=\"";
  escape_into(out, value, true);
  out += '"';
}

std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data ? piece.data : "", piece.length);
  for (char& c : name) c = util::ascii_lower(c);
  return name;
}

// Opens an allowed element, or says how its content goes: dropped (script, style, void
// elements), or in place of the element (anything else not allowed). Sets the closing tag to
// write after the children.
enum class Content { Drop, Unwrap, Keep };

// Elements the parser's list-item rules stop at, of those written here.
constexpr std::array kListScopeStops = {
    "area"sv,  "article"sv, "aside"sv,  "blockquote"sv, "br"sv,    "caption"sv, "center"sv,
    "col"sv,   "colgroup"sv, "details"sv, "dl"sv,       "figcaption"sv, "figure"sv, "footer"sv,
    "h1"sv,    "h2"sv,      "h3"sv,     "h4"sv,         "h5"sv,    "h6"sv,      "header"sv,
    "hgroup"sv, "hr"sv,     "img"sv,    "nav"sv,        "ol"sv,    "pre"sv,     "summary"sv,
    "table"sv, "tbody"sv,   "td"sv,     "tfoot"sv,      "th"sv,    "thead"sv,   "tr"sv,
    "ul"sv,
    "wbr"sv,
};

// Elements written here that close an open paragraph, and the ones that bound its reach.
constexpr std::array kParagraphClosers = {
    "article"sv, "aside"sv,  "blockquote"sv, "center"sv, "dd"sv,     "details"sv, "div"sv,
    "dl"sv,      "dt"sv,      "figcaption"sv, "figure"sv, "footer"sv, "h1"sv,     "h2"sv,      "h3"sv,
    "h4"sv,      "h5"sv,     "h6"sv,         "header"sv, "hgroup"sv, "hr"sv,      "li"sv,
    "nav"sv,     "ol"sv,     "p"sv,          "pre"sv,    "summary"sv, "table"sv,  "ul"sv,
};
constexpr std::array kParagraphBounds = {"caption"sv, "table"sv, "td"sv, "th"sv};
constexpr std::array kTableParts = {"caption"sv, "col"sv,   "colgroup"sv, "tbody"sv, "td"sv,
                                    "tfoot"sv,   "th"sv,    "thead"sv,    "tr"sv};

bool is_heading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// The elements written and not yet closed, with what the parser's rules about them need.
struct OpenElements {
  std::vector<std::string_view> names;  // outermost first
  std::size_t links = 0;
  std::size_t tables = 0;
  std::vector<std::size_t> paragraphs{0};  // open <p> since each bound, innermost last

  void push(std::string_view name) {
    if (contains(kParagraphBounds, name)) paragraphs.push_back(0);
    if (name == "a") ++links;
    if (name == "table") ++tables;
    if (name == "p") ++paragraphs.back();
    names.push_back(name);
  }
  void pop() {
    const std::string_view name = names.back();
    names.pop_back();
    if (name == "p") --paragraphs.back();
    if (name == "a") --links;
    if (name == "table") --tables;
    if (contains(kParagraphBounds, name)) paragraphs.pop_back();
  }

  // Whether an element the parser's repairs left here would, written here, be read back
  // elsewhere: the next pass would close an outer element at it and rebuild the rest otherwise.
  // So a link in a link, a list item (or dd, dt) in another through inline elements only, a
  // heading right in a heading, a block in a paragraph (left there by an element not written,
  // like a button), or a part of a table outside any (whose table was not written).
  bool misnested(std::string_view name) const {
    if (name == "a") return links > 0;
    if (contains(kTableParts, name)) return tables == 0;
    if (contains(kParagraphClosers, name) && paragraphs.back() > 0) return true;
    if (is_heading(name)) return !names.empty() && is_heading(names.back());
    const bool item = name == "li";
    if (!item && name != "dd" && name != "dt") return false;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (item ? *it == "li" : (*it == "dd" || *it == "dt")) return true;
      if (contains(kListScopeStops, *it) || (item ? (*it == "dd" || *it == "dt") : *it == "li"))
        return false;
    }
    return false;
  }
};

Content open_element(std::string& out, const GumboElement& element,
                     const OpenElements& open, std::string& closing, bool& is_pre) {
  const std::string name = element_name(element);
  if (name == "script" || name == "style") return Content::Drop;
  const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
  // Gumbo knows every element allowed here. One it does not know is unwrapped even when its name
  // reads like an allowed one ("p\vp" is read as "p"): kept, it would nest where that element
  // cannot, and the next pass would read the output differently.
  if (!html || element.tag == GUMBO_TAG_UNKNOWN || !element_allowed(name)) return Content::Unwrap;
  // Such an element's content stays where it is, in the outer one.
  if (open.misnested(name)) return Content::Unwrap;
  out += '<';
  out += name;
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    write_attribute(out, name, attr->name, attr->value);
  }
  if (name == "a") out += " rel=\"noopener noreferrer\"";
  out += '>';
  if (contains(kVoidElements, name)) return Content::Drop;
  closing = "</" + name + ">";
  is_pre = name == "pre";
  return Content::Keep;
}

// Walks the tree with a stack of its own: descriptions come from strangers, and a few hundred
// thousand nested elements must not run the thread out of stack.
void write_tree(std::string& out, const GumboVector& top) {
  struct Frame {
    const GumboVector* children;
    unsigned next;
    std::string closing;
    bool named = false;  // an element was opened for this frame
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&top, 0, {}});
  OpenElements open;
  // A parser drops one line feed right after <pre>: where the written text starts with one, a
  // second goes before it, or each pass through the sanitiser would lose one.
  std::size_t pre_opened_at = std::string::npos;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children->length) {
      out += frame.closing;
      if (frame.named) open.pop();
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (out.size() == pre_opened_at && node->v.text.text[0] == '\n') out += '\n';
        escape_into(out, node->v.text.text, false);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        std::string closing;
        bool is_pre = false;
        if (open_element(out, node->v.element, open, closing, is_pre) != Content::Drop) {
          const bool named = !closing.empty();
          // Every element kept is one gumbo knows, whose name it holds for good.
          if (named) open.push(gumbo_normalized_tagname(node->v.element.tag));
          stack.push_back(Frame{&node->v.element.children, 0, std::move(closing), named});
        }
        if (is_pre) pre_opened_at = out.size();
        break;
      }
      case GUMBO_NODE_DOCUMENT:
        stack.push_back(Frame{&node->v.document.children, 0, {}});
        break;
      case GUMBO_NODE_COMMENT:
        break;
    }
  }
}

// Rendered Markdown is mostly plain markup: a few elements, well nested, where the parser builds
// exactly the tree the text shows. Such a text is cleaned in one scan, with the same output the
// parser's road gives; anything the scan is not sure of goes through the parser instead.
namespace plain {

// How an element sits in the tree, as far as the parser's rules for it go.
enum class Shape : unsigned char {
  Phrase,   // inline, holds text and inline elements
  Void,     // inline, empty
  Text,     // block, holds text and inline elements
  Flow,     // block, holds anything
  List,     // block, holds list items
  Item,     // in a list, holds anything
  Rule,     // block, empty
  Table,    // block, holds table sections
  Section,  // in a table, holds rows
  Row,      // in a section, holds cells
  Cell,     // in a row, holds text and inline elements
};

struct Element {
  std::string_view name;
  Shape shape;
};

constexpr Element kElements[] = {
    {"a", Shape::Phrase},      {"b", Shape::Phrase},      {"blockquote", Shape::Flow},
    {"br", Shape::Void},       {"code", Shape::Phrase},   {"del", Shape::Phrase},
    {"div", Shape::Flow},      {"em", Shape::Phrase},     {"h1", Shape::Text},
    {"h2", Shape::Text},       {"h3", Shape::Text},       {"h4", Shape::Text},
    {"h5", Shape::Text},       {"h6", Shape::Text},       {"hr", Shape::Rule},
    {"i", Shape::Phrase},      {"img", Shape::Void},      {"kbd", Shape::Phrase},
    {"li", Shape::Item},       {"ol", Shape::List},       {"p", Shape::Text},
    {"pre", Shape::Text},      {"s", Shape::Phrase},      {"span", Shape::Phrase},
    {"strong", Shape::Phrase}, {"sub", Shape::Phrase},    {"sup", Shape::Phrase},
    {"table", Shape::Table},   {"tbody", Shape::Section}, {"td", Shape::Cell},
    {"th", Shape::Cell},       {"thead", Shape::Section}, {"tr", Shape::Row},
    {"u", Shape::Phrase},      {"ul", Shape::List},
};
constexpr std::size_t kElementCount = std::size(kElements);
static_assert(std::is_sorted(std::begin(kElements), std::end(kElements),
                             [](const Element& a, const Element& b) { return a.name < b.name; }));

int element_index(std::string_view name) {
  const auto* it = std::lower_bound(std::begin(kElements), std::end(kElements), name,
                                    [](const Element& e, std::string_view n) { return e.name < n; });
  if (it == std::end(kElements) || it->name != name) return -1;
  return static_cast<int>(it - std::begin(kElements));
}

// Whether an element of `child` shape may open where `parent` is the current one (the top level
// counts as Flow) without the parser closing, moving or adding anything.
bool fits(Shape parent, Shape child) {
  switch (child) {
    case Shape::Phrase:
    case Shape::Void:
      return parent == Shape::Phrase || parent == Shape::Text || parent == Shape::Flow ||
             parent == Shape::Item || parent == Shape::Cell;
    case Shape::Text:
    case Shape::Flow:
    case Shape::List:
    case Shape::Rule:
    case Shape::Table:
      return parent == Shape::Flow || parent == Shape::Item;
    case Shape::Item: return parent == Shape::List;
    case Shape::Section: return parent == Shape::Table;
    case Shape::Row: return parent == Shape::Section;
    case Shape::Cell: return parent == Shape::Row;
  }
  return false;
}

// In lists and tables only white space stays in place; other text would move.
bool holds_any_text(Shape shape) {
  return shape != Shape::List && shape != Shape::Table && shape != Shape::Section &&
         shape != Shape::Row;
}

// Every byte is valid UTF-8 that the parser passes through unchanged and unremarked: no NUL,
// carriage return, form feed or other control character, no noncharacter, no byte order mark.
bool plain_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return false;
      ++i;
      continue;
    }
    const std::size_t length = util::utf8_sequence_length(text, i);
    if (length == 0) return false;
    const std::uint32_t code = util::utf8_code_point(text, i, length);
    if (code <= 0x9F || (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE ||
        code == 0xFEFF)
      return false;
    i += length;
  }
  return true;
}

// The character a reference at the start of `text` stands for, and its length; only the few
// references rendered Markdown uses.
bool reference(std::string_view text, char& c, std::size_t& length) {
  static constexpr struct {
    std::string_view text;
    char c;
  } kReferences[] = {{"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
                     {"&quot;", '"'}, {"&#39;", '\''}, {"&#x27;", '\''}};
  for (const auto& r : kReferences) {
    if (text.starts_with(r.text)) {
      c = r.c;
      length = r.text.size();
      return true;
    }
  }
  return false;
}

// `text` without its references, or false when it holds one this scan does not read.
bool decode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t at = 0; at < text.size();) {
    const auto amp = text.find('&', at);
    out.append(text.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
    if (amp == std::string_view::npos) break;
    char c;
    std::size_t length;
    if (!reference(text.substr(amp), c, length)) return false;
    out.push_back(c);
    at = amp + length;
  }
  return true;
}

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool attribute_name_char(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }
std::optional<std::string> sanitize(std::string_view html) {
  if (!plain_characters(html)) return std::nullopt;
  struct Open {
    int element;
    Shape shape;
  };
  std::vector<Open> stack;
  std::array<unsigned, kElementCount> open_count{};
  std::string out;
  out.reserve(html.size());
  std::string value;
  std::vector<std::pair<std::string_view, std::size_t>> attributes;  // name, end in `values`
  std::string values;
  const auto current = [&] { return stack.empty() ? Shape::Flow : stack.back().shape; };
  std::size_t at = 0;
  while (at < html.size()) {
    const auto lt = html.find('<', at);
    const std::string_view text = html.substr(at, lt == std::string_view::npos ? std::string_view::npos : lt - at);
    if (!text.empty()) {
      if (!holds_any_text(current()) &&
          text.find_first_not_of(" \t\n") != std::string_view::npos)
        return std::nullopt;
      if (!decode(text, value)) return std::nullopt;
      escape_into(out, value, false);
    }
    if (lt == std::string_view::npos) break;
    at = lt + 1;
    const bool closing = at < html.size() && html[at] == '/';
    if (closing) ++at;
    const std::size_t name_start = at;
    while (at < html.size() && name_char(html[at])) ++at;
    const int index = element_index(html.substr(name_start, at - name_start));
    if (index < 0) return std::nullopt;
    const Element& element = kElements[index];
    if (closing) {
      if (at >= html.size() || html[at] != '>') return std::nullopt;
      ++at;
      // Only the element that is open closes; any other end tag makes the parser repair.
      if (stack.empty() || stack.back().element != index) return std::nullopt;
      stack.pop_back();
      --open_count[index];
      out += "</";
      out += element.name;
      out += '>';
      continue;
    }
    attributes.clear();
    values.clear();
    bool self_closing = false;
    while (true) {
      if (at >= html.size()) return std::nullopt;
      if (html[at] == '>') {
        ++at;
        break;
      }
      std::size_t spaces = 0;
      while (at < html.size() && html[at] == ' ') ++at, ++spaces;
      if (at < html.size() && html[at] == '/') {
        if (at + 1 >= html.size() || html[at + 1] != '>') return std::nullopt;
        self_closing = true;
        at += 2;
        break;
      }
      if (spaces == 0) return std::nullopt;
      const std::size_t attr_start = at;
      while (at < html.size() && attribute_name_char(html[at])) ++at;
      const std::string_view attr_name = html.substr(attr_start, at - attr_start);
      if (attr_name.empty() || at + 1 >= html.size() || html[at] != '=' || html[at + 1] != '"')
        return std::nullopt;
      at += 2;
      const auto quote = html.find('"', at);
      if (quote == std::string_view::npos) return std::nullopt;
      for (const auto& [seen, end] : attributes) {
        if (seen == attr_name) return std::nullopt;  // the parser keeps the first; leave it to it
      }
      if (!decode(html.substr(at, quote - at), value)) return std::nullopt;
      values += value;
      attributes.emplace_back(attr_name, values.size());
      at = quote + 1;
      if (at < html.size() && html[at] != ' ' && html[at] != '>' && html[at] != '/') return std::nullopt;
    }
    const bool is_void = element.shape == Shape::Void || element.shape == Shape::Rule;
    if (self_closing && !is_void) return std::nullopt;
    if (!fits(current(), element.shape)) return std::nullopt;
    // Inline elements do not nest in themselves: the parser would close or rebuild some.
    if (element.shape == Shape::Phrase && open_count[index] > 0) return std::nullopt;
    // The parser drops a line feed right after <pre>.
    if (element.name == "pre" && at < html.size() && html[at] == '\n') return std::nullopt;
    out += '<';
    out += element.name;
    std::size_t value_start = 0;
    for (const auto& [attr_name, end] : attributes) {
      write_attribute(out, element.name, attr_name,
                      std::string_view(values).substr(value_start, end - value_start));
      value_start = end;
    }
    if (element.name == "a") out += " rel=\"noopener noreferrer\"";
    out += '>';
    if (is_void) continue;
    stack.push_back(Open{index, element.shape});
    ++open_count[index];
  }
  // What is still open closes at the end, as the parser's tree has it.
  while (!stack.empty()) {
    out += "</";
    out += kElements[stack.back().element].name;
    out += '>';
    stack.pop_back();
  }
  return out;
}

}  // namespace plain

// Gumbo frees its tree recursively, which a deep enough tree turns into a stack overflow. Its
// memory comes from this arena instead and goes in one sweep. A long description makes millions
// of small allocations, so they are carved out of large chunks rather than asked of malloc.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* block : blocks_) std::free(block);
  }

  void* allocate(std::size_t size) {
    size = size ? (size + kAlign - 1) & ~(kAlign - 1) : kAlign;
    if (size > static_cast<std::size_t>(end_ - next_)) {
      // A large block gets its own; the chunk being carved keeps its room.
      if (size > kChunk / 8) return own_block(size);
      next_ = static_cast<char*>(own_block(kChunk));
      end_ = next_ + kChunk;
    }
    void* block = next_;
    next_ += size;
    return block;
  }

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kChunk = std::size_t{256} << 10;

  void* own_block(std::size_t size) {
    void* block = std::malloc(size);
    if (!block) std::abort();
    blocks_.push_back(block);
    return block;
  }

  std::vector<void*> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

void* arena_allocate(void* userdata, size_t size) { return static_cast<Arena*>(userdata)->allocate(size); }

void arena_release(void*, void*) {}

// Deep nesting makes the parser's scope checks quadratic: a hostile description of a few
// hundred thousand open tags would hold a thread for minutes. No real description nests this
// deep, so such a text is shown as plain text instead. The count is rough (it takes every tag
// that is not closed in place as one level), which only errs towards plain text.
constexpr std::size_t kMaxNesting = 1000;

bool nesting_exceeds(std::string_view html, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (at + 1 >= html.size()) break;
    const char next = html[at + 1];
    const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    if (next == '/') {
      if (depth > 0) --depth;
      continue;
    }
    if (!letter) continue;
    const auto end = html.find('>', at);
    if (end != std::string_view::npos && html[end - 1] == '/') continue;
    std::string name;
    for (std::size_t i = at + 1; i < html.size(); ++i) {
      const char c = html[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) break;
      name.push_back(util::ascii_lower(c));
    }
    if (contains(kVoidElements, name) || name == "input" || name == "meta" || name == "link")
      continue;
    if (++depth > limit) return true;
  }
  return false;
}

void register_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

namespace html_detail {

std::optional<std::string> sanitize_plain_markup(std::string_view html) { return plain::sanitize(html); }

std::string sanitize_parsed(std::string_view html) {
  Arena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = arena_allocate;
  options.deallocator = arena_release;
  options.userdata = &arena;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string out;
  if (!output) return out;
  out.reserve(html.size());
  // A fragment's nodes hang under the synthetic root element.
  const GumboNode* root = output->root;
  if (root->type == GUMBO_NODE_ELEMENT) {
    write_tree(out, root->v.element.children);
  } else if (root->type == GUMBO_NODE_DOCUMENT) {
    write_tree(out, root->v.document.children);
  }
  return out;
}

}  // namespace html_detail

std::string sanitize_description_html(std::string_view html) {
  if (html.empty()) return {};
  if (nesting_exceeds(html, kMaxNesting)) {
    std::string out;
    escape_into(out, html, false);
    return out;
  }
  if (auto plain = html_detail::sanitize_plain_markup(html)) return std::move(*plain);
  return html_detail::sanitize_parsed(html);
}

std::string render_markdown_html(std::string_view markdown) {
  register_extensions();
  // Raw HTML in the Markdown passes through to the sanitiser, which judges it; descriptions
  // lean on it for images and centred blocks.
  const int options = CMARK_OPT_UNSAFE;
  cmark_parser* parser = cmark_parser_new(options);
  for (const char* name : {"table", "strikethrough"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, ext);
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(parser);
  char* rendered = cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser));
  std::string html = rendered ? rendered : "";
  std::free(rendered);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return sanitize_description_html(html);
}

}  // namespace quarnel::mods

#include "mods/catalogues/html.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "util/ascii.hpp"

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
    "sup"sv,        "table"sv,  "tbody"sv,   "td"sv,      "th"sv,      "thead"sv,  "time"sv,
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
  for (const char c : text) {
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

Content open_element(std::string& out, const GumboElement& element, std::string& closing, bool& is_pre) {
  const std::string name = element_name(element);
  if (name == "script" || name == "style") return Content::Drop;
  const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
  // Gumbo knows every element allowed here. One it does not know is unwrapped even when its name
  // reads like an allowed one ("p\vp" is read as "p"): kept, it would nest where that element
  // cannot, and the next pass would read the output differently.
  if (!html || element.tag == GUMBO_TAG_UNKNOWN || !element_allowed(name)) return Content::Unwrap;
  out += '<';
  out += name;
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    const std::string_view attr_name = attr->name;
    if (!attribute_allowed(name, attr_name)) continue;
    if (contains(kUrlAttributes, attr_name) && !address_allowed(attr->value)) continue;
    out += ' ';
    out += attr_name;
    out += "=\"";
    escape_into(out, attr->value, true);
    out += '"';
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
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&top, 0, {}});
  // A parser drops one line feed right after <pre>: where the written text starts with one, a
  // second goes before it, or each pass through the sanitiser would lose one.
  std::size_t pre_opened_at = std::string::npos;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children->length) {
      out += frame.closing;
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
        if (open_element(out, node->v.element, closing, is_pre) != Content::Drop)
          stack.push_back(Frame{&node->v.element.children, 0, std::move(closing)});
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

std::string sanitize_description_html(std::string_view html) {
  if (html.empty()) return {};
  if (nesting_exceeds(html, kMaxNesting)) {
    std::string out;
    escape_into(out, html, false);
    return out;
  }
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

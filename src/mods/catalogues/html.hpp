#pragma once

#include <optional>
#include <string>
#include <string_view>

// Author-written descriptions and changelogs, made safe to show in our window.
namespace quarnel::mods {

// Any HTML to HTML that holds only harmless formatting, links and images: an allow-list of
// elements and attributes, addresses only with known schemes, script and style dropped with
// their content, comments dropped, links marked rel="noopener noreferrer". Never fails.
std::string sanitize_description_html(std::string_view html);

// Markdown (with tables and strikethrough) to HTML, then through the sanitiser. Never fails.
std::string render_markdown_html(std::string_view markdown);

// The sanitiser's two roads, for the tests that hold them to the same answer. Plain markup
// (well-nested elements of the few kinds rendered Markdown uses, where the parser would build
// just the tree the text shows) is cleaned in one scan; none when the text is not such. The
// parser's road takes any text.
namespace html_detail {
std::optional<std::string> sanitize_plain_markup(std::string_view html);
std::string sanitize_parsed(std::string_view html);
}  // namespace html_detail

}  // namespace quarnel::mods

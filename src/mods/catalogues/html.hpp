#pragma once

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

}  // namespace quarnel::mods

// The pure rules of the catalogues: sanitising, the changelog window, build choice and filters.
#include <gtest/gtest.h>

#include "mods/assets/asset_update.hpp"
#include "mods/catalogues/changelog_window.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "mods/deps/dep_select.hpp"

namespace quarnel::mods {
namespace {

using instances::LoaderKind;

// Each row pairs an input with its exact output. A form loses its tags but keeps its text, while
// script and style go together with their content. Links have their rel replaced, and a script
// address is recognised despite capitals, a leading space or a tab inside the word. A colon after
// a slash, as in "/relative:path", does not count as a scheme. The added tbody comes from the
// parser's own repair of the table.
TEST(DescriptionSanitiser, KeepsOnlyHarmlessMarkup) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
      {"<form action=\"/x\">Name <input name=q><button>Go</button></form>", "Name Go"},
      {"<p>hi<script>alert(1)</script><style>p{}</style></p>", "<p>hi</p>"},
      {"<p onclick=\"x()\" style=\"color:red\" class=\"c\" title=\"t\">x</p>", "<p title=\"t\">x</p>"},
      {"<a href=\"javascript:alert(1)\">a</a>", "<a rel=\"noopener noreferrer\">a</a>"},
      {"<a href=\" JaVa\tScript:alert(1)\">a</a>", "<a rel=\"noopener noreferrer\">a</a>"},
      {"<a href=\"https://x.org/?a=1&amp;b=2\" rel=\"opener\">a</a>",
       "<a href=\"https://x.org/?a=1&amp;b=2\" rel=\"noopener noreferrer\">a</a>"},
      {"<a href=\"/relative:path\">r</a>", "<a href=\"/relative:path\" rel=\"noopener noreferrer\">r</a>"},
      {"<img src=\"https://x/i.png\" alt=\"A\" width=\"5\" onerror=\"x\">",
       "<img src=\"https://x/i.png\" alt=\"A\" width=\"5\">"},
      {"<img src=\"data:image/png;base64,AAAA\" alt=\"A\">", "<img alt=\"A\">"},
      {"x<!-- hidden -->y", "xy"},
      {"<table><tr><td colspan=\"2\" bgcolor=\"r\">c</td></tr></table>",
       "<table><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>"},
      {"<svg><a href=\"https://x\">s</a></svg>", "s"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_description_html(c.in), c.out) << c.in;
}

// Output must be a fixed point: cleaning it again may not change it. The inputs are mostly markup
// that an HTML parser closes, moves or rewrites, because there the first output can easily parse
// differently from what was meant.
TEST(DescriptionSanitiser, SanitisingTwiceChangesNothing) {
  const char* inputs[] = {
      "<pre>\n\nx</pre>", "<pre>\r\n\r\nx</pre>", "<pre><x-y>\n\nx</x-y></pre>", "<pre>\n</pre>", "<listing>\n\nx</listing>", "<textarea>\n\na</textarea>",
      "<p><table><tr><td>x</td></tr></table></p>", "<a href=x>1<a href=y>2</a>", "<xmp><b>x</b></xmp>",
      "<noscript><p>x</p></noscript>", "<plaintext><b>x", "<table>t<tr><td>x", "<select><option>a",
      "<form><form>x</form>", "<a href=\"java&#x09;script:x\">j</a>", "<img src=\"  javascript:x\">",
      "<p>&amp;lt;</p>", "a&nbsp;b", "<math><mi>x</mi></math>", "<svg><style>x</style></svg>",
      "<iframe><p>x</p></iframe>", "<noembed><b>x</b></noembed>", "<title><b>x</b></title>",
      "<ruby>a<rt>b</ruby>", "<li>a<li>b", "<dd>a<dt>b", "<h1><h2>x</h2></h1>", "<b><p>x</b>y</p>",
      "<table><td>x</td></table><td>y", "<image src=\"https://i\">", "<template><p>x</p></template>",
      "<img src=\"https://i\" alt='\"&amp;'>", "<a title=\"&quot;&amp;<>\">t</a>", "<p>a</p\n>b",
      "<div><button><p>x</button></div>", "<table><caption><p>c</table>", "<ul><li><ul><li>x</ul>y",
      "<!-- c --><p>x<!-- d -->", "<script>a</script><style>b</style>c", "\xEF\xBB\xBFx", "a\0b",
      "<a href=\"mailto:x\"><img src=\"data:x\"></a>", "<p>x</P>", "<col span=2>", "<table><colgroup><col>",
      "<p\vp>a<p>b", "a&#13;b&#1;c&#127;d",
      // Repairs the parser gives up on or that an element not written hid: a link left in a link
      // by misnesting across many code blocks, list items and dd moved into inline elements of
      // another, a heading in a heading, blocks and table parts whose holder was not written.
      "<a href=x>1<pre><pre><pre><pre><pre><pre><pre><pre><pre><pre><a href=y>2",
      "<p><a>1<pre>2<pre>2<pre>2<pre>2<pre>2<pre>2<pre>2<pre>2<pre>2</p><p><a>3",
      "<li><a>x<table><li>y", "<li><b>x<table><li>y", "<dd><b>x<table><dt>y", "<h3>d<g><h3>x",
      "<p><button><p>x", "<p><button><div>x", "<p>a<button><hr>b", "<p><object><table><tr><td>x",
      "a&#144;b",  // a C1 control, read back raw as U+FFFD
      "<table><tfoot><tr><td>x</td></tr></tfoot></table>",
  };
  for (const char* in : inputs) {
    // HTML parsing drops one newline right after an opening pre tag. Two newlines in the source
    // therefore leave one in the tree, and the writer has to put two back, or each further pass
    // would eat a line.
    const std::string once = sanitize_description_html(in);
    EXPECT_EQ(sanitize_description_html(once), once) << in;
  }
  // The blank line an author put at the top of a code block stays.
  EXPECT_EQ(sanitize_description_html("<pre>\n\nx</pre>"), "<pre>\n\nx</pre>");
}

// Plain markup is cleaned in one scan; the parser's road must give the same answer for it, and
// whatever the scan is unsure of goes to the parser.
TEST(DescriptionSanitiser, PlainMarkupScanAnswersAsTheParser) {
  // Input the quick scan must accept by itself. The last two rows show that elements still open at
  // the end of the text do not by themselves send it to the parser.
  const char* plain[] = {
      "<h2>Section 1</h2>\n<p>Some <em>emphasis</em>, <strong>strong</strong>, <del>struck</del> and "
      "<code>code</code>, a <a href=\"https://example.org/1\">link</a> and <b>raw</b> html.</p>\n",
      "<table>\n<thead>\n<tr>\n<th>key</th>\n<th align=\"center\">value</th>\n</tr>\n</thead>\n"
      "<tbody>\n<tr>\n<td>a</td>\n<td>1</td>\n</tr>\n</tbody>\n</table>\n",
      "<ul>\n<li>one</li>\n<li>two\n<ul>\n<li>nested</li>\n</ul>\n</li>\n</ul>\n<blockquote>\n<p>q</p>\n"
      "</blockquote>\n<pre><code class=\"language-rust\">a &lt; b &amp;&amp; c\n</code></pre>\n",
      "<p><img src=\"https://i/x.png\" alt=\"A &quot;b&quot;\" /> <a href=\"javascript:x\" title=\"t\">j</a>"
      "<br />\n<a href=\"x&#x27;y\" rel=\"opener\" onclick=\"z\">r</a></p>\n<hr />\n<div><p>\u00e9\u4e2d</p></div>",
      "<p>unclosed <b>bold", "<ol><li>x",
  };
  for (const char* in : plain) {
    // Calls the scan directly. An empty optional means it declines the input, which is different
    // from an empty result.
    const auto scanned = html_detail::sanitize_plain_markup(in);
    // An assertion that stops the test, since the next lines dereference the optional.
    ASSERT_TRUE(scanned.has_value()) << in;
    // The parser's output is the reference: both roads must agree byte for byte, or the same
    // description would look different depending on the road taken.
    EXPECT_EQ(*scanned, html_detail::sanitize_parsed(in)) << in;
    EXPECT_EQ(sanitize_description_html(*scanned), *scanned) << in;
  }
  // Each of these makes the parser close, move, add or change something, or is markup the scan
  // does not read; it goes the parser's road.
  const char* parsed[] = {
      "<p>a<div>b</div></p>", "<a href=\"x\">a<a href=\"y\">b</a></a>", "<b>a<i>b</b>c</i>",
      "<b><b>x</b></b>", "<p>a</b></p>", "<pre>\nx</pre>", "<table>x</table>", "<table><tr><td>x",
      "<tr><td>x", "<li>x", "<ul>x<li>y", "<p>a\rb</p>", "<p>a&nbsp;b</p>", "<p>a & b</p>",
      "<P>x</P>", "<p>a<!-- c -->b</p>", "<p class=x>a</p>", "<p a=\"1\" a=\"2\">x</p>",
      "<p>x</p >", "<p/>", "<br>x</br>", "<font>x</font>", "<script>x</script>", "a\x7f",
      "\xEF\xBB\xBFx", "a\x01b", "\xC2\x80", "\xFF", "<h1><h2>x</h2></h1>",
  };
  for (const char* in : parsed) {
    // Declining is the required answer here. A scan that accepted "<p>a & b</p>" or a div inside a
    // paragraph would have to repeat the parser's repairs itself.
    EXPECT_FALSE(html_detail::sanitize_plain_markup(in).has_value()) << in;
    // The public function must then fall back to the parser and not return the input or nothing.
    EXPECT_EQ(sanitize_description_html(in), html_detail::sanitize_parsed(in)) << in;
  }
}

TEST(DescriptionSanitiser, SurvivesVeryDeepNesting) {
  std::string deep;
  // Builds 1,500,000 characters of opening tags that are never closed, deep enough to exhaust the
  // stack of code that recurses once per level.
  for (int i = 0; i < 300000; ++i) deep += "<div>";
  deep += "x";
  // Shown as plain text: nothing this deep is a real description.
  const std::string html = sanitize_description_html(deep);
  // The tags come back escaped, so the whole text was treated as characters and not as elements.
  EXPECT_TRUE(html.starts_with("&lt;div&gt;&lt;div&gt;"));
  EXPECT_TRUE(html.ends_with("x"));
  std::string shallow;
  // Long but not deep: each new div closes the paragraph left open before it, so 500 rounds do not
  // nest and must still be kept as markup.
  for (int i = 0; i < 500; ++i) shallow += "<div>a</div><p>b<br><img src=\"https://i\"/>";
  EXPECT_TRUE(sanitize_description_html(shallow).starts_with("<div>a</div><p>b<br>"));
  // A line of 100000 quote marks asks for as many nested block quotes. The check is only that
  // rendering returns with some output.
  EXPECT_FALSE(render_markdown_html(std::string(100000, '>') + " quoted").empty());
}

// One document runs through Markdown rendering and sanitising together, so raw HTML inside
// Markdown and addresses in Markdown links are covered as well as the table and strikethrough
// extensions.
TEST(MarkdownRenderer, RendersTablesAndStrikethroughAndSanitisesRawHtml) {
  const std::string html = render_markdown_html(
      "| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ <img src=\"https://i\" onload=\"x\">\n\n"
      "<script>bad()</script>\n\n[l](javascript:x)");
  EXPECT_NE(html.find("<table>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>1</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<del>gone</del>"), std::string::npos) << html;
  // The whole tag is matched, which proves that onload is gone and src has stayed.
  EXPECT_NE(html.find("<img src=\"https://i\">"), std::string::npos) << html;
  // The bare word also occurs inside "javascript", so this fails for a kept script block and for a
  // kept link address alike.
  EXPECT_EQ(html.find("script"), std::string::npos) << html;
  EXPECT_EQ(html.find("javascript"), std::string::npos) << html;
  EXPECT_EQ(render_markdown_html(""), "");
}

// Makes a list in which the number in each id is its index: ids(3) gives v0, v1, v2. The lists are
// read newest first, so v0 is the newest build.
std::vector<std::string> ids(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("v" + std::to_string(i));
  return out;
}

// The window includes the target and stops before the base. From v2 to v22 that is v2 to v21,
// exactly 20 builds. From v0 to v25 it is 25 builds, of which the newest 20 are shown. A base that
// is absent, newer than the target or equal to it leaves the target alone, and an unknown target
// shows nothing.
TEST(ChangelogWindow, RunsFromTheTargetDownToTheBase) {
  const struct {
    const char* name;
    int builds;
    std::string target;
    std::optional<std::string> base;
    std::size_t start, shown;
    // When set, this is the full number of builds in the window, 25 in the long case, and not the
    // 5 left out.
    std::optional<std::uint32_t> truncated;
  } cases[] = {
      {"no base", 30, "v3", std::nullopt, 3, 1, std::nullopt},
      {"base not listed", 30, "v3", "nope", 3, 1, std::nullopt},
      {"base newer than target", 30, "v3", "v1", 3, 1, std::nullopt},
      {"base is the target", 30, "v3", "v3", 3, 1, std::nullopt},
      {"25 builds", 30, "v0", "v25", 0, 20, 25},
      {"exactly 20", 30, "v2", "v22", 2, 20, std::nullopt},
      {"target not listed", 5, "zz", "v4", 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto list = ids(c.builds);
    const auto w = changelog_window(list, c.target, c.base);
    EXPECT_EQ(w.shown, c.shown) << c.name;
    // With nothing shown the start has no meaning, so it is not compared.
    if (c.shown) {
      EXPECT_EQ(w.start, c.start) << c.name;
    }
    EXPECT_EQ(w.truncated(), c.truncated) << c.name;
  }
}

TEST(ChangelogWindow, SortsNewestFirstWithUndatedLast) {
  // A local type shows that the sort depends on the accessor alone and not on ModVersion.
  struct B {
    std::string id;
    std::optional<std::string> at;
  };
  std::vector<B> builds{{"a", std::nullopt}, {"b", "2024-01"}, {"c", "2025-01"}, {"d", "2024-01"}};
  sort_newest_first(builds, [](const B& b) -> const std::optional<std::string>& { return b.at; });
  std::string order;
  for (const auto& b : builds) order += b.id;
  // The 2025 build comes first, b and d share a date and keep their input order, and the undated a
  // goes last although it was listed first.
  EXPECT_EQ(order, "cbda");
}

TEST(HttpsImages, OnlyExactHttpsAddressesStay) {
  const auto kept = keep_https_images({{"https://a", "1"}, {"http://b", {}}, {"HTTPS://c", {}},
                                       {"https://", {}}, {"https:/", {}}});
  // Stops the test on a wrong size, because the lines below index into the list.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].url, "https://a");
  EXPECT_EQ(kept[1].url, "https://");
}

// The featured image has no ordering and still comes before the one ordered 1. The plain http
// image is ordered 0, so it would lead the unfeatured ones if it were not dropped.
TEST(ModrinthGallery, PutsFeaturedFirstThenOrderingAndDropsPlainHttp) {
  std::vector<modrinth::GalleryEntry> gallery{
      {"https://two", std::nullopt, false, SignedInt{2}},
      {"https://featured", std::nullopt, true, std::nullopt},
      {"https://one", std::nullopt, false, SignedInt{1}},
      {"http://plain", std::nullopt, false, SignedInt{0}},
  };
  const auto images = modrinth_gallery(gallery);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].url, "https://featured");
  EXPECT_EQ(images[1].url, "https://one");
  EXPECT_EQ(images[2].url, "https://two");
}

// Fills in only the id, file name and loaders; the other fields keep their defaults, so the tests
// below cannot rest on them.
ModVersion build(std::string id, std::string file, std::vector<LoaderKind> loaders = {}) {
  ModVersion v;
  v.version_id = std::move(id);
  v.primary_file.filename = std::move(file);
  v.loaders = std::move(loaders);
  return v;
}

// Capitals do not matter, and "+" separates tokens as "-" does. "forgeconfig" gives no hint
// because Forge is only part of the token, and a name with both Fabric and NeoForge reads as
// NeoForge.
TEST(LoaderHints, ReadWholeTokensOfTheFileName) {
  EXPECT_EQ(loader_hint_from_filename("sodium-fabric-0.5.3.jar"), LoaderKind::Fabric);
  EXPECT_EQ(loader_hint_from_filename("jei-1.20.1-forge-15.2.jar"), LoaderKind::Forge);
  EXPECT_EQ(loader_hint_from_filename("x-FABRIC+NeoForge.jar"), LoaderKind::NeoForge);
  EXPECT_EQ(loader_hint_from_filename("create-0.5.1.jar"), std::nullopt);
  EXPECT_EQ(loader_hint_from_filename("forgeconfig-1.jar"), std::nullopt);

  // The file name can overrule the listed loaders: a NeoForge file is dropped for Forge even when
  // it lists Forge. Fabric and Quilt are treated more finely. Quilt takes a Fabric file only if
  // Quilt is listed, and Fabric takes a Quilt file that lists Fabric but not one that lists Quilt
  // too.
  const struct {
    const char* name;
    ModVersion b;
    LoaderKind wanted;
    bool kept;
  } cases[] = {
      {"quilt keeps fabric file listing quilt", build("a", "x-fabric-1.0.jar", {LoaderKind::Fabric, LoaderKind::Quilt}), LoaderKind::Quilt, true},
      {"quilt drops fabric file without loaders", build("a", "x-fabric-1.0.jar"), LoaderKind::Quilt, false},
      {"forge drops neoforge file", build("a", "x-neoforge-1.0.jar", {LoaderKind::Forge}), LoaderKind::Forge, false},
      {"fabric keeps quilt file listing fabric", build("a", "x-quilt-1.0.jar", {LoaderKind::Fabric}), LoaderKind::Fabric, true},
      {"fabric drops quilt file listing quilt", build("a", "x-quilt-1.0.jar", {LoaderKind::Fabric, LoaderKind::Quilt}), LoaderKind::Fabric, false},
      {"no hint stays", build("a", "x-1.0.jar"), LoaderKind::Forge, true},
  };
  for (const auto& c : cases) {
    // Each list holds a single build, so a size of 1 or 0 says whether it was kept.
    const auto kept = filter_by_file_loader_hint({c.b}, c.wanted);
    EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.name;
  }
}

// The result is an index into the offered builds with the reason for the choice, or nothing when
// no build is offered, even if a pin is set. Builds come newest first, so index 0 is the default.
TEST(DependencyChoice, HonoursAPinOnlyWhenOffered) {
  const std::vector<ModVersion> builds{build("new", "a.jar"), build("old", "b.jar")};
  EXPECT_FALSE(select_dep_version({}, std::string("old")));
  EXPECT_EQ(select_dep_version(builds, std::nullopt),
            std::pair(std::size_t{0}, SelectionReason::NewestNoPin));
  EXPECT_EQ(select_dep_version(builds, std::string("old")),
            std::pair(std::size_t{1}, SelectionReason::PinHonored));
  // Picks the same build as having no pin does, but the reason differs, so a caller can tell that
  // the pinned build was not found.
  EXPECT_EQ(select_dep_version(builds, std::string("gone")),
            std::pair(std::size_t{0}, SelectionReason::FellBackFromPin));
}

// Having no installed build or no offered builds counts as up to date, since there is nothing to
// compare. Otherwise the installed id is held against the first offered build.
TEST(AssetUpdates, AreClassifiedAgainstTheNewestOfferedBuild) {
  const std::vector<ModVersion> offered{build("new", "a.zip"), build("old", "b.zip")};
  const auto is_up_to_date = [](const AssetUpdateState& s) {
    return std::holds_alternative<AssetUpdateState::UpToDate>(s.value);
  };
  EXPECT_TRUE(is_up_to_date(classify_asset_update(std::nullopt, offered)));
  EXPECT_TRUE(is_up_to_date(classify_asset_update(std::string("old"), {})));
  EXPECT_TRUE(is_up_to_date(classify_asset_update(std::string("new"), offered)));
  // The installed id is missing from the offered list, and the newest build is still reported as
  // an update.
  const auto update = classify_asset_update(std::string("withdrawn"), offered);
  const auto* available = std::get_if<AssetUpdateState::UpdateAvailable>(&update.value);
  ASSERT_TRUE(available);
  EXPECT_EQ(available->latest.version_id, "new");
}

// An id has to be a base62 number that fits in 64 bits. Length alone cannot decide it, as the last
// three rows all have 11 characters and only one is accepted.
TEST(ModrinthIds, AreShortBase62Numbers) {
  EXPECT_TRUE(is_modrinth_id("AABBCCDD"));
  EXPECT_TRUE(is_modrinth_id("12345"));
  // A hyphen is not a base62 digit, so this can only be a slug.
  EXPECT_FALSE(is_modrinth_id("abc-def"));
  EXPECT_FALSE(is_modrinth_id(""));
  EXPECT_FALSE(is_modrinth_id("zzzzzzzzzzz"));  // 11 digits beyond 64 bits
  EXPECT_TRUE(is_modrinth_id("LygHa16AHYF"));   // 2^64 - 1
  // One above the largest value: with digits ordered 0-9, A-Z, a-z, the final F counts 15 and G
  // counts 16.
  EXPECT_FALSE(is_modrinth_id("LygHa16AHYG"));
}

}  // namespace
}  // namespace quarnel::mods

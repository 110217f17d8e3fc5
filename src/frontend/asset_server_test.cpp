/*
 * Checks how requests become responses, on two tables: a small one packed in memory by Fixture and
 * the one compiled into the program. Fixture compresses and hashes its files with the build step's
 * functions, and its get() sends a path through serve_asset under the application origin. The
 * tests then trace a response's status, type, policy and body back to the file it should come
 * from. Hashing, inline script extraction, compression and key decoding are also tested on their
 * own.
 */
#include "frontend/asset_server.hpp"

#include <gtest/gtest.h>

#include <array>

#include "frontend/asset_build.hpp"

namespace quarnel::frontend {
namespace {

constexpr std::string_view kOrigin = kAppOrigin;

// A small table built the way the build step builds the real one.
struct Fixture {
  // The views and spans in the members below point into these strings and vectors, so each vector
  // must be complete before anything refers to it: growing it could move its strings. Copying a
  // Fixture would leave the copy's table looking at the original.
  std::vector<std::string> paths;
  std::vector<std::string> packed;
  std::vector<AssetEntry> entries;
  std::vector<std::string> hash_text;
  std::vector<std::string_view> hashes;
  std::vector<std::string_view> inline_hash;
  std::vector<InlineScriptHashes> inline_rows;
  AssetTable table;

  Fixture() {
    // The binary files pass their length because they hold NUL bytes, where a plain literal would
    // end: the font would shrink from 8 bytes to 4.
    const std::pair<std::string, std::string> files[] = {
        {"/_app/a.js", "export const a = 1;\r\n"},
        {"/_app/b.js", "export const b = 2;\n"},
        {"/_app/version.json", "{\"version\":\"1\"}"},
        {"/fonts/OFL.txt", "Open Font License"},
        {"/fonts/fonts.css", "@font-face{}"},
        {"/fonts/x.woff2", std::string("wOF2\0\1\0\0", 8)},
        {"/favicon.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"/index.html",
         "<!DOCTYPE html><html><head><script>boot()</script>"
         "<script src=\"/_app/a.js\"></script></head></html>"},
        {"/sub/index.html", "  <html><body>sub</body></html>"},
    };
    for (const auto& [path, bytes] : files) {
      paths.push_back(path);
      packed.push_back(brotli_compress(bytes));
    }
    // A second loop, since entries may view paths and packed only once both have stopped growing.
    for (std::size_t i = 0; i < std::size(files); ++i) {
      entries.push_back({paths[i], packed[i]});
      if (files[i].first.ends_with(".js")) hash_text.push_back(script_hash(files[i].second));
    }
    // The inline hash goes in last, giving a.js, b.js, boot(); the end() - 1 below relies on that
    // to keep it out of the file hashes.
    hash_text.push_back(script_hash("boot()"));
    // The table expects its entries sorted by path, and the list above is not: /favicon.png stands
    // after the fonts there but sorts before them.
    std::sort(entries.begin(), entries.end(),
              [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
    hashes.assign(hash_text.begin(), hash_text.end() - 1);
    inline_hash.push_back(hash_text.back());
    inline_rows.push_back({"/index.html", inline_hash});
    table = AssetTable{entries, hashes, inline_rows};
  }

  AssetResponse get(std::string_view path) const {
    return serve_asset(table, std::string(kOrigin) + std::string(path), kOrigin);
  }
};

TEST(AssetServer, ScriptHashNormalisesLineEnds) {
  EXPECT_EQ(script_hash("a\r\nb\rc"), script_hash("a\nb\nc"));
  // SHA-256 of the empty string, base64.
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // 8 characters for the opening quote and sha256-, 44 of base64 for the 32-byte digest, and the
  // closing quote.
  EXPECT_EQ(script_hash("x").size(), 53u);
}

TEST(AssetServer, InlineScriptsSkipExternalAndEmptyOnes) {
  // Tag names match in any case, data-src does not count as src, and the empty script yields no
  // entry, so two of the four remain.
  EXPECT_EQ(inline_scripts("<SCRIPT type=module>one()</Script><script src='/x.js'></script>"
                           "<script data-src=\"y\">two()</script><script></script>"),
            (std::vector<std::string>{"one()", "two()"}));
}

TEST(AssetServer, BrotliRoundTrip) {
  std::string big;
  // The pattern covers bytes 0 to 250, NUL included, and repeats every 251; the largest product,
  // 99999 * 7919, still fits a 32-bit int.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7919 % 251);
  EXPECT_EQ(brotli_decompress(brotli_compress(big)), big);
  EXPECT_FALSE(brotli_decompress("not brotli"));
}

TEST(AssetServer, LookupsAndContentTypes) {
  const Fixture f;
  struct Row {
    const char* address;
    const char* type;
    bool policy;
    const char* body_start;
  };
  // The empty address is the bare origin. /settings matches no file and falls back to the root
  // document, while /sub finds its own index.html.
  const Row rows[] = {
      {"", "text/html", true, "<!DOCTYPE"},
      {"/", "text/html", true, "<!DOCTYPE"},
      {"/index.html?x=1#top", "text/html", true, "<!DOCTYPE"},
      {"/settings", "text/html", true, "<!DOCTYPE"},
      {"/sub/", "text/html", true, "  <html>"},
      {"/sub", "text/html", true, "  <html>"},
      {"/fonts/OFL.txt", "text/plain", false, "Open"},
      {"/fonts%2Ffonts.css", "text/css", false, "@font"},
      {"/fonts//./fonts.css", "text/css", false, "@font"},
      {"/fonts\\fonts.css", "text/css", false, "@font"},
      {"/fonts/x.woff2", "application/font-woff", false, "wOF2"},
      {"/favicon.png", "image/png", false, "\x89PNG"},
      {"/_app/version.json", "application/json", false, "{"},
      {"/_app/b.js", "text/javascript", false, "export"},
      {"/fonts/../index.html", "text/html", true, "<!DOCTYPE"},  // ".." matches nothing
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    const AssetResponse r = f.get(row.address);
    EXPECT_EQ(r.status, 200);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(r.header("Content-Type"), nullptr);
    EXPECT_EQ(*r.header("Content-Type"), row.type);
    EXPECT_EQ(r.header("Content-Security-Policy") != nullptr, row.policy);
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_TRUE(r.body.starts_with(row.body_start)) << r.body;
  }
  // Only a key that the table lacks falls back; the foreign address is the root.
  EXPECT_EQ(serve_asset(f.table, "https://evil.example/fonts/OFL.txt", kOrigin).body.substr(0, 9),
            "<!DOCTYPE");
}

TEST(AssetServer, PolicyListsSelfFileHashesThenInlineHashes) {
  const Fixture f;
  const AssetResponse r = f.get("/");
  // Indexes 0 and 1 are a.js and b.js, 2 is the inline boot(); they stand between 'self' and the
  // semicolon that ends script-src.
  const std::string want =
      "default-src 'self'; script-src 'self' " + f.hash_text[0] + " " + f.hash_text[1] + " " +
      f.hash_text[2] +
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; connect-src 'self' "
      "ipc:; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";
  EXPECT_EQ(*r.header("Content-Security-Policy"), want);
  // A policy without 'self' in script-src gains it; without hashes it stays as it is.
  EXPECT_EQ(policy_with_hashes(" script-src  https: ;img-src 'self'", {"'h'"}),
            "script-src 'self' https: 'h'; img-src 'self'");
  EXPECT_EQ(policy_with_hashes("script-src https:", {}), "script-src https:");
}

TEST(AssetServer, MissingDocumentIsA500WithTheKey) {
  Fixture f;
  std::vector<AssetEntry> no_index;
  // Drops both /index.html and /sub/index.html, leaving no document to fall back to; the rest keep
  // their sorted order.
  for (const auto& e : f.entries)
    if (!e.path.ends_with("index.html")) no_index.push_back(e);
  // The table only views no_index, which must live until the request below is served.
  f.table.entries = no_index;
  const AssetResponse r = f.get("/nothing%20here");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(*r.header("Content-Type"), "text/plain");
  // The message names the key that was asked for, decoded (%20 is a space), not a fallback that
  // was tried after it.
  EXPECT_EQ(r.body, "asset not found: /nothing here");
}

TEST(AssetServer, InvalidUtf8InAPathBecomesReplacementCharacters) {
  // FF cannot occur in UTF-8, so it turns into U+FFFD, the three bytes EF BF BD. The expected
  // literal is split because the b would otherwise be read as one more hex digit of \xBD.
  EXPECT_EQ(asset_key(std::string(kOrigin) + "/a%FFb", kOrigin),
            "/a\xEF\xBF\xBD"
            "b");
}

TEST(AssetServer, EmbeddedTableServesItsDocumentWithEveryScriptHash) {
  const AssetTable& table = embedded_assets();
  const AssetResponse r = serve_asset(table, "quarnel://localhost/", kOrigin);
  ASSERT_EQ(r.status, 200);
  const std::string policy = *r.header("Content-Security-Policy");
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(table.script_hashes.empty());
  for (auto hash : table.script_hashes) EXPECT_NE(policy.find(hash), std::string::npos);
  for (const auto& e : table.entries) {
    EXPECT_TRUE(table.get(e.path)) << e.path;
    if (e.path.ends_with(".js")) {
      // Hashes the unpacked bytes afresh, so a table whose listed hashes do not match its files
      // fails here.
      const std::string hash = script_hash(*table.get(e.path));
      EXPECT_NE(std::find(table.script_hashes.begin(), table.script_hashes.end(), hash),
                table.script_hashes.end())
          << e.path;
    }
  }
}

}  // namespace
}  // namespace quarnel::frontend

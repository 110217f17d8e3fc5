#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The front end's files, compiled in as brotli streams.
namespace quarnel::frontend {

struct AssetEntry {
  std::string_view path;  // "/index.html"
  std::string_view data;  // one brotli stream
};

struct InlineScriptHashes {
  std::string_view path;  // an HTML file
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;              // sorted by path
  std::span<const std::string_view> script_hashes;  // every .js file, in path order
  std::span<const InlineScriptHashes> inline_hashes;

  const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes, or nothing.
  std::optional<std::string> get(std::string_view key) const;
  // What a document's script-src lists after 'self': file hashes, then its inline ones.
  std::vector<std::string_view> csp_hashes(std::string_view html_path) const;
};

// The table generated from the front-end build.
const AssetTable& embedded_assets();

}  // namespace quarnel::frontend

// Build tool: writes the C++ asset table for every file of a front-end build folder.
//   quarnel_asset_gen <build folder> <output .cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/asset_build.hpp"

namespace fs = std::filesystem;
using namespace quarnel::frontend;

namespace {

// A C++ string literal of any bytes; octal escapes never swallow the next character.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++column;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      column += 4;
    }
    if (column >= 100) {
      out += "\"\n\"";
      column = 0;
    }
  }
  return out + "\"";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quarnel_asset_gen <build folder> <output .cpp>\n");
    return 2;
  }
  const fs::path root = argv[1];
  struct File {
    std::string key;
    fs::path path;
  };
  std::vector<File> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files.push_back({"/" + fs::relative(it->path(), root).generic_string(), it->path()});
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "quarnel_asset_gen: no files in %s\n", root.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  std::string out =
      "// Generated from the front-end build by quarnel_asset_gen; do not edit.\n"
      "#include \"frontend/asset_table.hpp\"\n\n"
      "namespace quarnel::frontend {\nnamespace {\n\n"
      "using namespace std::string_view_literals;\n\n";
  std::string entries, scripts, inline_tables, inline_rows;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = read_file(files[i].path);
    const std::string packed = brotli_compress(bytes);
    if (packed.empty() && !bytes.empty()) {
      std::fprintf(stderr, "quarnel_asset_gen: cannot compress %s\n", files[i].key.c_str());
      return 1;
    }
    out +=
        "constexpr std::string_view kData" + std::to_string(i) + " = " + literal(packed) + "sv;\n";
    entries += "    {" + literal(files[i].key) + "sv, kData" + std::to_string(i) + "},\n";
    if (files[i].key.ends_with(".js")) scripts += "    " + literal(script_hash(bytes)) + "sv,\n";
    if (files[i].key.ends_with(".html")) {
      const auto inline_list = inline_scripts(bytes);
      if (inline_list.empty()) continue;
      const std::string name = "kInline" + std::to_string(i);
      inline_tables += "constexpr std::string_view " + name + "[] = {\n";
      for (const auto& s : inline_list) inline_tables += "    " + literal(script_hash(s)) + "sv,\n";
      inline_tables += "};\n";
      inline_rows += "    {" + literal(files[i].key) + "sv, " + name + "},\n";
    }
  }
  out += "\nconstexpr AssetEntry kEntries[] = {\n" + entries + "};\n";
  out += "constexpr std::string_view kScripts[] = {\n" + scripts + "    \"\"sv};\n";
  out += inline_tables;
  out += "const InlineScriptHashes kInline[] = {\n" + inline_rows + "    {\"\"sv, {}}};\n";
  out +=
      "\n}  // namespace\n\n"
      "const AssetTable& embedded_assets() {\n"
      "  static const AssetTable table{kEntries,\n"
      "                                std::span(kScripts).first(std::size(kScripts) - 1),\n"
      "                                std::span(kInline).first(std::size(kInline) - 1)};\n"
      "  return table;\n}\n\n}  // namespace quarnel::frontend\n";

  const fs::path target = argv[2];
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file << out;
  return file.flush() ? 0 : 1;
}

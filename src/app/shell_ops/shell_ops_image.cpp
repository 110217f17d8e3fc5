/*
 * Turns raw pixels, encoded bytes or a file into an image stored under a resource number, and
 * reads stored images back by that number. Raw pixels are checked against the stated size here,
 * while bytes and files both go through the shell's decoder. A refusal comes before the image is
 * stored, so it leaves no new resource behind.
 */
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell_ops/shell_ops.hpp"
#include "app/shell_ops/shell_ops_args.hpp"

// The image area: images the page makes from pixels, bytes or files, kept as resources.
namespace quarnel::app {

using namespace shell_args;
namespace fs = std::filesystem;

namespace {

// Larger files are not images a page has any use for.
constexpr std::uintmax_t kMaxImageFile = 64ull << 20;

// Bytes as the page sends them: an array of numbers, or a typed array that became an object
// with its indexes as keys on the way.
std::optional<std::vector<std::uint8_t>> bytes_arg(const util::Json& value) {
  std::vector<std::uint8_t> out;
  auto take = [&out](const util::Json& v) {
    const auto byte = count_of(v);
    // One value outside 0 to 255, such as 256, refuses the whole input.
    if (!byte || *byte > 255) return false;
    out.push_back(static_cast<std::uint8_t>(*byte));
    return true;
  };
  if (value.is_array()) {
    out.reserve(value.size());
    for (const auto& v : value)
      if (!take(v)) return std::nullopt;
    return out;
  }
  if (value.is_object()) {
    out.reserve(value.size());
    // Looking up each index in turn keeps the byte order however the keys are sorted, since as
    // text "10" comes before "2". A gap refuses the input: keys 0 and 2 make a size of 2, and key
    // 1 is not found.
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto it = value.find(std::to_string(i));
      if (it == value.end() || !take(*it)) return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PluginAnswer> ShellOps::image_op(std::string_view op, const util::Json& args) {
  auto decoded = [this](const std::vector<std::uint8_t>& bytes) {
    auto image = shell_.decode_image(bytes);
    if (!image) return PluginAnswer::fail("the image could not be read");
    return PluginAnswer{true, add(std::move(*image))};
  };
  if (op == "new") {
    const auto rgba = args.contains("rgba") ? bytes_arg(args["rgba"]) : std::nullopt;
    const auto width = rid_arg(args, "width"), height = rid_arg(args, "height");
    if (!rgba || !width || !height) return PluginAnswer::fail("invalid image");
    // Four bytes per pixel, so 1 x 1 needs exactly 4. Width is widened first because 65536 x 65536
    // would already wrap to 0 in 32 bits.
    if (rgba->size() != std::uint64_t{*width} * *height * 4) {
      return PluginAnswer::fail(
          fmt::format("{} bytes are no {} x {} RGBA image", rgba->size(), *width, *height));
    }
    return PluginAnswer{true, add(RgbaImage{*width, *height, *rgba})};
  }
  if (op == "from_bytes") {
    const auto bytes = args.contains("bytes") ? bytes_arg(args["bytes"]) : std::nullopt;
    if (!bytes) return PluginAnswer::fail("invalid bytes");
    return decoded(*bytes);
  }
  if (op == "from_path") {
    const fs::path path = text_arg(args, "path");
    std::error_code ec;
    const auto length = fs::file_size(path, ec);
    if (ec)
      return PluginAnswer::fail(fmt::format("cannot read {}: {}", path.string(), ec.message()));
    // Checked before reading, so an oversized file is never loaded into memory.
    if (length > kMaxImageFile) {
      return PluginAnswer::fail(fmt::format("cannot read {}: too large", path.string()));
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit, so the empty read is refused here instead of
    // reaching the decoder.
    if (!in.good() && !in.eof()) return PluginAnswer::fail("cannot read " + path.string());
    return decoded(bytes);
  }
  // A missing image is not an error yet, because an operation unknown to this area must still end
  // in nullopt.
  const auto rid = rid_arg(args);
  const RgbaImage* found = rid ? image(*rid) : nullptr;
  if (op == "rgba" || op == "size") {
    if (!found) return PluginAnswer::fail("resource not found");
    if (op == "size") {
      return PluginAnswer{true, {{"width", found->width}, {"height", found->height}}};
    }
    return PluginAnswer{true, util::Json(found->rgba)};
  }
  return std::nullopt;
}

}  // namespace quarnel::app

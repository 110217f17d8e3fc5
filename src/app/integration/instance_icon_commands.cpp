/*
 * Stores, reads and clears an instance's picture, and keeps an existing icon.ico in step with it.
 * The commands first turn the id into a checked name; the two that change the picture then pass
 * their result through then_refresh, which rebuilds the .ico after a success. The rebuild scales
 * icon.png into several PNG frames, or falls back to the program's own icon when there is no
 * picture.
 */
#include "app/integration/instance_icon_commands.hpp"

#include <fstream>
#include <iterator>

#include "app/integration/app_icon.hpp"
#include "platform/image.hpp"
#include "util/record_reader.hpp"
#include "util/safe_id.hpp"

namespace quarnel::app {

namespace fs = std::filesystem;

namespace {

// Writes the low byte first whatever the machine's byte order, as ICO requires: 0x0102 becomes 02
// 01.
void put_u16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

// An ICO whose frames are PNG files, as Windows reads them since Vista.
std::string ico_of(const std::vector<std::pair<std::uint32_t, std::string>>& frames) {
  std::string out;
  put_u16(out, 0);
  // Type 1 marks an icon; a cursor file would have 2.
  put_u16(out, 1);
  put_u16(out, static_cast<std::uint32_t>(frames.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per frame: four frames put the
  // first PNG at 6 + 64 = 70.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(frames.size());
  for (const auto& [side, png] : frames) {
    // Width and height have one byte each, so 256 doesn't fit; the format reads 0 as 256.
    out += static_cast<char>(side >= 256 ? 0 : side);
    out += static_cast<char>(side >= 256 ? 0 : side);
    out += '\0';
    out += '\0';
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, static_cast<std::uint32_t>(png.size()));
    put_u32(out, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  // The data must follow in the same order as the entries, since the offsets were added up in that
  // order.
  for (const auto& frame : frames) out += frame.second;
  return out;
}

// An id passes only if instance_name accepts it and validate_segment finds nothing to object to.
// Either refusal is reported as an unknown instance, with the id as it was given.
Result<util::SafeName> checked_id(const data_root::DataRoot& root, std::string_view id) {
  auto safe = root.instance_name(id);
  if (!safe || util::validate_segment(id)) {
    return error::fail(error::variants::InstanceNotFound{.id = std::string(id)});
  }
  return std::move(*safe);
}

// The picture change has already happened when this runs. A failed change skips the refresh; a
// failed refresh is returned as the command's error even though the picture itself has changed.
Result<std::monostate> then_refresh(Result<void> changed, const fs::path& instance_dir) {
  if (!changed) return error::fail(std::move(changed.error()));
  if (auto refreshed = refresh_instance_ico(instance_dir); !refreshed) {
    return error::fail(std::move(refreshed.error()));
  }
  return std::monostate{};
}

}  // namespace

Result<void> instance_icon_to_ico(const fs::path& picture, const fs::path& ico) {
  std::error_code ec;
  // Asking for the size first keeps an oversized file out of memory.
  const auto size = fs::file_size(picture, ec);
  if (ec) return error::fail(error::io_error(picture.string(), ec));
  if (size > instances::kMaxPictureBytes) {
    return error::fail(error::variants::Io{.path = picture.string(),
                                           .details = "instance picture too large"});
  }
  std::string bytes;
  if (const auto read = util::read_file_bytes(picture, bytes)) {
    return error::fail(error::io_error(picture.string(), read));
  }
  const auto format = platform::sniff_format(bytes);
  // An unrecognised format becomes the same kind of error as a failed decode, so one check covers
  // both.
  auto image = format ? platform::decode(bytes, *format, 4)
                      : platform::ImageResult<platform::Image>(tl::unexpected(std::string("not a picture")));
  if (!image) return error::fail(error::variants::Io{.path = picture.string(), .details = image.error()});
  std::vector<std::pair<std::uint32_t, std::string>> frames;
  // Each frame is scaled from the full picture, not from the frame before it, so small sizes don't
  // lose detail twice.
  for (const std::uint32_t side : {256u, 48u, 32u, 16u}) {
    auto png = platform::encode_png(platform::resize_lanczos3(*image, side, side));
    if (!png) return error::fail(error::variants::Io{.path = ico.string(), .details = png.error()});
    frames.emplace_back(side, std::move(*png));
  }
  // All frames are ready in memory by now, so an earlier failure leaves the existing file
  // untouched.
  return instances::write_file_atomic(ico, ico_of(frames));
}

std::string builtin_icon_ico() {
  const auto rgba = default_window_icon();
  platform::Image image;
  image.width = image.height = kDefaultIconSize;
  image.pixels.assign(rgba.begin(), rgba.end());
  auto png = platform::encode_png(image);
  // A single 32-pixel frame, unlike the four made from a picture.
  return ico_of({{kDefaultIconSize, png ? *png : std::string()}});
}

Result<void> refresh_instance_ico(const fs::path& instance_dir) {
  const fs::path ico = instance_dir / "icon.ico";
  const fs::path picture = instance_dir / "icon.png";
  std::error_code ec;
  // Without an icon.ico there is nothing to keep in step: this succeeds and creates none. A path
  // that can't be examined counts as absent too.
  if (!fs::is_regular_file(ico, ec)) return {};
  if (fs::is_regular_file(picture, ec)) return instance_icon_to_ico(picture, ico);
  return instances::write_file_atomic(ico, builtin_icon_ico());
}

Result<std::optional<instances::InstanceIcon>> instance_icon(core::App& app, std::string instance_id) {
  auto id = checked_id(app.data_root(), instance_id);
  if (!id) return error::fail(std::move(id.error()));
  return instances::read_instance_icon(app.data_root().instance_icon_png_path(*id));
}

Result<std::monostate> set_instance_icon(core::App& app, std::string instance_id,
                                         std::string png_base64) {
  auto id = checked_id(app.data_root(), instance_id);
  if (!id) return error::fail(std::move(id.error()));
  return then_refresh(
      instances::write_instance_icon(app.data_root().instance_icon_png_path(*id), png_base64),
      app.data_root().instance_dir(*id));
}

Result<std::monostate> clear_instance_icon(core::App& app, std::string instance_id) {
  auto id = checked_id(app.data_root(), instance_id);
  if (!id) return error::fail(std::move(id.error()));
  // With icon.png gone, the refresh takes its last branch and puts the program's icon into an
  // existing icon.ico.
  return then_refresh(instances::delete_icon_png(app.data_root().instance_icon_png_path(*id)),
                      app.data_root().instance_dir(*id));
}

void register_instance_icon_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&set_instance_icon>(
      "set_instance_icon", ipc::Mode::Sync, {"app", "instance_id", "png_base64"},
      " Stores a custom picture (PNG, JPEG, BMP or ICO in Base64, at most 16 MiB), scaled to cover\n"
      " 256 x 256 and cut to its centre."));
  registry.add(ipc::def_command<&clear_instance_icon>(
      "clear_instance_icon", ipc::Mode::Sync, {"app", "instance_id"},
      " Removes the custom picture; the letter avatar shows again."));
  registry.add(ipc::def_command<&instance_icon>(
      "instance_icon", ipc::Mode::Sync, {"app", "instance_id"},
      " The custom picture as Base64 PNG, or null when the instance has none."));
}

}  // namespace quarnel::app

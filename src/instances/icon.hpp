#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// The instance's custom picture, icon.png: always a 256 x 256 PNG.
namespace quarnel::instances {

struct InstanceIcon {
  std::string png_base64;

  bool operator==(const InstanceIcon&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::instances", "InstanceIcon",
                                         " The instance's custom picture."};
  static constexpr auto kFields = std::tuple(
      ipc::field("png_base64", &InstanceIcon::png_base64)
          .doc(" The bytes of `icon.png` in standard Base64, without a data-URL prefix."));
};

inline constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;
inline constexpr std::uint32_t kPictureSide = 256;

// None when the instance has no picture file.
Result<std::optional<InstanceIcon>> read_instance_icon(const std::filesystem::path& picture);

// Decodes the Base64 picture (PNG, JPEG, BMP or ICO), scales it to cover 256 x 256, cuts out the centre
// and replaces icon.png in one rename; a refused picture leaves the old one.
Result<void> write_instance_icon(const std::filesystem::path& picture, std::string_view base64);

// A missing file is success.
Result<void> delete_icon_png(const std::filesystem::path& picture);

// Replaces `target` with `bytes` through the record writer's temporary sibling, making its folder.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quarnel::instances

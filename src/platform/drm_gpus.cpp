/*
 * Lists GPUs from a DRM class folder and picks one by preference. probe_drm_gpus gathers the
 * card<N> entries, sorts them by number, resolves each to its device and reads the PCI ids that
 * make up the name. preferred_gpu_name works only on that list and touches no files, so its
 * "first" is the lowest card number.
 */
#include "platform/drm_gpus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace quarnel::platform {

namespace fs = std::filesystem;

namespace {

// "0x8086\n" → "8086"; none for anything but a 16-bit hexadecimal id.
std::optional<std::string> read_pci_id(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  // Extraction stops at whitespace, which drops the newline; an unreadable or empty file fails
  // here.
  if (!(in >> text)) return std::nullopt;
  if (text.starts_with("0x")) text = text.substr(2);
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  // Pads to four digits, so "0x2" gives "0002". The vendor table and the "8086" comparison rely on
  // this lower-case, four-digit form.
  return std::string(4 - text.size(), '0') + text;
}

std::string vendor_name(const std::string& vendor) {
  static const std::map<std::string, std::string> names = {
      {"8086", "Intel"}, {"1002", "AMD"}, {"10de", "NVIDIA"}, {"1af4", "Virtio"},
      {"15ad", "VMware"}, {"1234", "QEMU"}, {"1a03", "ASPEED"}};
  auto it = names.find(vendor);
  return it == names.end() ? "Unknown vendor" : it->second;
}

// card0, card1, ... (connectors such as card0-HDMI-A-1 and render nodes are left out).
std::optional<unsigned> card_number(const std::string& name) {
  // The bare name "card" has no number and is refused here; "card0-HDMI-A-1" fails later, at its
  // first '-'.
  if (!name.starts_with("card") || name.size() == 4) return std::nullopt;
  unsigned n = 0;
  for (char c : name.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace

std::optional<std::vector<DrmGpu>> probe_drm_gpus(const fs::path& drm) {
  std::error_code ec;
  fs::directory_iterator it(drm, ec);
  if (ec) {
    // A missing folder means no GPUs, an empty list; any other failure to open it means the answer
    // is unknown.
    if (ec == std::errc::no_such_file_or_directory) return std::vector<DrmGpu>{};
    return std::nullopt;
  }
  std::vector<std::pair<unsigned, fs::path>> cards;
  for (const auto& entry : it)
    if (auto n = card_number(entry.path().filename().string())) cards.emplace_back(*n, entry.path());
  // Folder order is unspecified, and sorting by number puts card2 before card10, which sorting by
  // name would not.
  std::sort(cards.begin(), cards.end());
  std::vector<DrmGpu> out;
  std::vector<fs::path> seen;
  for (const auto& [n, card] : cards) {
    // Resolving the link gives one path per device, so two cards on the same device compare equal.
    const fs::path device = fs::weakly_canonical(card / "device", ec);
    if (ec || std::find(seen.begin(), seen.end(), device) != seen.end()) continue;
    auto vendor = read_pci_id(card / "device" / "vendor");
    auto id = read_pci_id(card / "device" / "device");
    // A device without readable PCI ids is left out, and is not marked as seen.
    if (!vendor || !id) continue;
    seen.push_back(device);
    out.push_back({fmt::format("{} GPU [{}:{}]", vendor_name(*vendor), *vendor, *id),
                   *vendor == "8086"});
  }
  return out;
}

std::optional<std::string> preferred_gpu_name(const std::vector<DrmGpu>& gpus,
                                              bool high_performance) {
  if (gpus.size() < 2) return std::nullopt;
  // The flags must differ: high performance (true) takes the first GPU with integrated false,
  // power saving the first with integrated true.
  for (const auto& gpu : gpus)
    if (gpu.integrated != high_performance) return gpu.name;
  return std::nullopt;
}

}  // namespace quarnel::platform

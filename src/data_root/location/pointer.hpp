#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// data-location.json, in the default folder: which folder the next start uses as the data root.
namespace quarnel::data_root {

struct Redirect {
  std::string path;  // absolute
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::data_root", "Redirect"};
  static constexpr auto kFields = std::tuple(ipc::field("path", &Redirect::path));
};

struct PointerState {
  struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
  };
  struct Redirect {
    std::filesystem::path path;
    friend bool operator==(const Redirect&, const Redirect&) = default;
  };
  struct Unreadable {
    std::string details;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  struct Corrupt {
    friend bool operator==(const Corrupt&, const Corrupt&) = default;
  };
  std::variant<Absent, Redirect, Unreadable, Corrupt> value;
  friend bool operator==(const PointerState&, const PointerState&) = default;
};

PointerState read_pointer(const std::filesystem::path& pointer_file);
// Points the next start at `folder`; the file is replaced whole.
Result<void> write_pointer(const std::filesystem::path& pointer_file,
                           const std::filesystem::path& folder);
// Points the next start back at the default folder. A missing file is success.
Result<void> remove_pointer(const std::filesystem::path& pointer_file);
// Moves an unreadable or corrupt pointer aside to data-location.corrupt.json and returns where.
Result<std::optional<std::filesystem::path>> quarantine_corrupt_pointer(
    const std::filesystem::path& pointer_file);

}  // namespace quarnel::data_root

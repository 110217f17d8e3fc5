/*
 * Decides whether a failed install is reported as an unavailable runtime or passed on as it came.
 * Catalogue refusals are converted at once, without looking at the disk; the rest depends on the
 * error's kind and then on the runtime's marker file.
 */
#include "jre/failure.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "data_root/log.hpp"
#include "jre/install.hpp"

namespace quarnel::jre {

namespace fs = std::filesystem;
namespace v = error::variants;

Error classify_runtime_failure(Error error, std::string_view component, std::uint32_t major,
                               error::JreStage stage, const data_root::DataRoot& root) {
  auto unavailable = [&](error::JreUnavailableReason reason) -> Error {
    return v::JreUnavailable{.component = std::string(component),
                             .major = major,
                             .stage = stage,
                             .reason = std::move(reason)};
  };
  using R = error::JreUnavailableReason;
  if (const auto* unknown = error.get<v::UnknownVersion>()) {
    return unavailable(R{R::UnknownComponent{unknown->id}});
  }
  if (const auto* platform = error.get<v::UnsupportedPlatform>()) {
    return unavailable(R{R::UnsupportedPlatform{platform->os, platform->arch}});
  }
  const auto kind = error.kind();
  const bool download_class =
      kind == error::ErrorKind::Network || kind == error::ErrorKind::HostNotAllowed ||
      kind == error::ErrorKind::HashMismatch || kind == error::ErrorKind::Io;
  if (!download_class) return error;

  std::error_code ec;
  const bool present = fs::exists(managed_runtime_marker_path(root, component), ec);
  // A missing marker does not set ec; only a failed check does. Presence is then unknown, so the
  // original error is kept rather than claiming there is no runtime.
  if (ec) {
    data_root::log_line(
        fmt::format("jre: cannot tell whether {} is installed ({})", component, ec.message()));
    return error;
  }
  // With a marker in place a Network error stays a Network error; without one the same error
  // becomes the reason inside JreUnavailable.
  if (present) return error;
  return unavailable(R::download(std::move(error)));
}

}  // namespace quarnel::jre

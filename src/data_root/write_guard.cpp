/*
 * Fails while the root is in recovery and otherwise succeeds without a value.
 */
#include "data_root/write_guard.hpp"

namespace quarnel::data_root {

Result<void> reject_if_root_unusable(const DataRoot& root) {
  if (root.in_recovery()) return error::fail(error::variants::DataLocationUnavailable{});
  return {};
}

}  // namespace quarnel::data_root

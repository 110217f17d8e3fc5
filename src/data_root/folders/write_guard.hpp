#pragma once

#include "data_root/data_root.hpp"
#include "error/error.hpp"

namespace quarnel::data_root {

// Run first by every command that creates data or launches something: a recovery session's
// folder is throw-away, so nothing may be created in it, and a folder being moved (or moved and
// awaiting the restart) is being emptied. Holds no lock and changes nothing.
Result<void> reject_if_root_unusable(const DataRoot& root);

}  // namespace quarnel::data_root

#pragma once

#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"

namespace quarnel::instances {

// Deletes one instance's folder (one rename to a ".tmp-deleting-" name that no listing shows,
// then a deletion in the background) and keeps app.json's active instance pointing at one that
// exists. The id must name one folder directly inside the instances folder, else
// InstanceNotFound before anything is read. The only instance left is refused with
// LastInstance. Links inside the folder are removed as links, never followed. A folder that is
// already gone is not an error. Blocking: run it on the blocking pool.
Result<void> remove_instance(const data_root::DataRoot& root, std::string_view instance_id);

}  // namespace quarnel::instances

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "ipc/codec.hpp"

namespace quarnel::instances {

// What deleting an instance left behind.
struct InstanceDeleted {
  std::optional<std::string> linked_folder;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::instances::schema", "InstanceDeleted",
      " What deleting an instance left behind: when its folder was a link to a folder elsewhere,\n"
      " only the link went and `linked_folder` is where that folder stays."};
  static constexpr auto kFields =
      std::tuple(ipc::field("linked_folder", &InstanceDeleted::linked_folder));
};

// Deletes one instance's folder (one rename to a ".tmp-deleting-" name that no listing shows,
// then a deletion in the background) and keeps app.json's active instance pointing at one that
// exists. The id must name one folder directly inside the instances folder, else
// InstanceNotFound before anything is read. The only instance left is refused with
// LastInstance. A folder that is a link is the player's folder elsewhere: only the link goes,
// and the answer says where that folder stays. Links inside the folder are removed as links,
// never followed. A folder that is already gone is not an error. Blocking: run it on the
// blocking pool.
Result<InstanceDeleted> remove_instance(const data_root::DataRoot& root,
                                        std::string_view instance_id);

}  // namespace quarnel::instances

/*
 * Offers the command that installs the runtime an instance's version asks for. It checks the data
 * root, reads the instance's Java need, installs that component, and only then, if the install
 * failed, reclassifies the error. Errors from the first two steps are passed on as they are.
 */
#include "jre/commands.hpp"

#include "data_root/folders/write_guard.hpp"
#include "java/commands.hpp"
#include "jre/failure.hpp"
#include "jre/install.hpp"

namespace quarnel::jre {

namespace v = error::variants;

Result<std::monostate> ensure_instance_jre(core::App& app, std::string id) {
  const data_root::DataRoot& root = app.data_root();
  if (auto gate = data_root::reject_if_root_unusable(root); !gate) {
    return error::fail(std::move(gate.error()));
  }
  auto need = java::instance_need(root, id);
  if (!need) return error::fail(std::move(need.error()));
  // The need has two layers: the outer one holds a failure, the inner one is empty when there is
  // no need to report. Both must be checked before the double dereference below.
  if (!*need) return error::fail(v::NoVersionSelected{});
  const java::JavaNeed& wanted = **need;
  auto installed = jre::install_managed_runtime(root, app.events(), wanted.component, nullptr);
  if (!installed) {
    return error::fail(jre::classify_runtime_failure(std::move(installed.error()), wanted.component,
                                                     wanted.major, error::JreStage::GameRuntime,
                                                     root));
  }
  return std::monostate{};
}

void register_jre_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&ensure_instance_jre>(
      "ensure_instance_jre", ipc::Mode::Async, {"app", "id"},
      " Download Quarnel's runtime for an instance's version — the action behind\n"
      " `Error::ManagedJavaMissing`. Only the runtime: not a full install, which\n"
      " would re-hash every library and asset."));
}

}  // namespace quarnel::jre

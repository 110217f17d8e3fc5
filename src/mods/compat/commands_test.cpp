// The bodies of the pre-flight and identity commands given an instance id no file name can be:
// an answer, never a throw.
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "mods/compat/commands.hpp"
#include "mods/identity/ident_commands.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

TEST(InstanceIdTooLongForAFileName, IsAnInstanceNotFound) {
  testing::TempDataRoot home;
  ipc::EventHub events;
  core::App app(data_root::DataRoot(home.default_data_root()), events);
  std::filesystem::create_directories(app.data_root().instances_dir());
  const std::string id(300, 'x');
  const auto not_found = [](const Error& e) { return e.get<error::variants::InstanceNotFound>() != nullptr; };

  Result<std::vector<DepNameResolved>> names;
  ASSERT_NO_THROW(names = mods_resolve_dep_names(app, id, {}));
  ASSERT_FALSE(names);
  EXPECT_TRUE(not_found(names.error())) << names.error().message();

  Result<RemovalImpact> impact;
  ASSERT_NO_THROW(impact = compat::mods_removal_impact(app, id, {std::string(40, 'a')}));
  ASSERT_FALSE(impact);
  EXPECT_TRUE(not_found(impact.error())) << impact.error().message();
}

}  // namespace
}  // namespace quarnel::mods

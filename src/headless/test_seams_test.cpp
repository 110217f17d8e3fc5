// The headless file chooser answers from QUARNEL_TEST_PICK_FILES, and only when it is set.
#include <gtest/gtest.h>

#include <cstdlib>

#include "headless/test_seams.hpp"

namespace quarnel::headless {
namespace {

TEST(PickedFilesSeam, AnswersFromTheVariableOnlyWhenSet) {
  ::unsetenv("QUARNEL_TEST_PICK_FILES");
  EXPECT_EQ(picked_files_seam("plugin:dialog|open", util::Json::object()), std::nullopt);

  ::setenv("QUARNEL_TEST_PICK_FILES", "/a/one.jar\n/b/two.jar\n", 1);
  const util::Json several = {{"options", {{"multiple", true}}}};
  EXPECT_EQ(picked_files_seam("plugin:dialog|open", several), util::Json({"/a/one.jar", "/b/two.jar"}));
  EXPECT_EQ(picked_files_seam("plugin:dialog%7Copen", util::Json::object()), util::Json("/a/one.jar"));
  // Other commands, the save dialog among them, go on to the dispatcher.
  EXPECT_EQ(picked_files_seam("plugin:dialog|save", several), std::nullopt);
  EXPECT_EQ(picked_files_seam("mods_list_installed", several), std::nullopt);
  ::setenv("QUARNEL_TEST_PICK_FILES", "", 1);
  EXPECT_EQ(picked_files_seam("plugin:dialog|open", several), util::Json(nullptr));
  ::unsetenv("QUARNEL_TEST_PICK_FILES");
}

}  // namespace
}  // namespace quarnel::headless

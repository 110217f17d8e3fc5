// The source of catalogues without modpacks, and the skin-and-cape file test.
#include "mods/modpack/source/unsupported.hpp"

#include <gtest/gtest.h>

namespace quarnel::mods::modpack {
namespace {

namespace v = error::variants;

// Templated because the operations return different Result types. The null test must stay an
// ASSERT: it leaves this helper before the pointer is read.
template <class R>
void expect_refused(const R& result, ModSource source) {
  ASSERT_FALSE(result);
  const auto* refused = result.error().template get<v::ModsPlatformUnsupported>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->platform, source);
}

TEST(UnsupportedPackSource, EveryOperationRefusesNamingItsSource) {
  // The folder need not exist, since `stage` ignores its arguments.
  const data_root::DataRoot root("/nonexistent-root");
  for (const auto source : {ModSource::Hangar, ModSource::VanillaTweaks}) {
    // Puts the source's number into a failure message, as both sources run the same expectations.
    SCOPED_TRACE(static_cast<int>(source));
    auto pack = pack_source_for(source);
    EXPECT_EQ(pack->caps(), (SourceCaps{false, false, false}));
    expect_refused(pack->search("", 0, std::nullopt, std::nullopt, ModpackSort::Relevance, 20),
                   source);
    expect_refused(pack->versions("x"), source);
    expect_refused(pack->project("x"), source);
    expect_refused(pack->stage(root, "x", "y"), source);
    // A path-like id gets the same refusal as a plain one, because the id is not looked at.
    expect_refused(pack->resolve("../x"), source);
  }
  // Two sources are independent objects.
  EXPECT_NE(pack_source_for(ModSource::Hangar).get(), pack_source_for(ModSource::Hangar).get());
}

TEST(SkinCapeMod, FileNames) {
  // The near misses fix the rule: one letter short, hyphens for underscores, and the prefix
  // present but not at the start are false. A suffix such as ".jar.disabled" changes nothing.
  const struct {
    const char* name;
    bool expected;
  } cases[] = {
      {"TL_Skin_Cape_Forge_1.12.jar", true},
      {"tl_skin_cape", true},
      {"tl_skin_cape_fabric.jar.disabled", true},
      {"tl_skin_cap.jar", false},
      {"skin_cape.jar", false},
      {"my_tl_skin_cape.jar", false},
      {"", false},
      {"TL-Skin-Cape.jar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mods::is_skin_cape_mod(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace quarnel::mods::modpack

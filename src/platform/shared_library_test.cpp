/*
 * Checks `SharedLibrary` and its slot macros against zlib, also called directly for comparison,
 * and against a library that cannot be opened.
 */
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace quarnel::platform {
namespace {

// The prefix is left empty because these names have none; the macros then paste and quote the bare
// name.
#define ZLIB_FUNCTIONS(X) X(, zlibVersion) X(, crc32)

struct Zlib {
  ZLIB_FUNCTIONS(QUARNEL_LIBRARY_SLOT)
};

TEST(SharedLibrary, FindsEveryListedFunctionAndCallsIt) {
  SharedLibrary library("libz.so.1");
  Zlib functions;
  // Expands to lookups that need locals named exactly `library` and `functions`.
  ZLIB_FUNCTIONS(QUARNEL_LIBRARY_FIND)
  ASSERT_TRUE(library.usable()) << library.problem();
  EXPECT_STREQ(functions.zlibVersion(), ::zlibVersion());
  EXPECT_EQ(functions.crc32(0, reinterpret_cast<const Bytef*>("abc"), 3), 0x352441c2u);
}

TEST(SharedLibrary, NamesWhatIsMissing) {
  SharedLibrary absent("libquarnel-no-such-library.so.0");
  EXPECT_FALSE(absent.usable());
  EXPECT_NE(absent.problem().find("libquarnel-no-such-library.so.0"), std::string::npos);
  void (*slot)() = nullptr;
  // With no handle, `find` still clears the slot and keeps the loader's message as the problem.
  absent.find(slot, "anything");
  EXPECT_EQ(slot, nullptr);

  // The first missing symbol is the one named, and the found ones stay found.
  SharedLibrary zlib("libz.so.1");
  void (*gone)() = nullptr;
  decltype(&::zlibVersion) version = nullptr;
  zlib.find(gone, "quarnel_not_in_zlib");
  zlib.find(version, "zlibVersion");
  EXPECT_FALSE(zlib.usable());
  EXPECT_EQ(zlib.problem(), "lacks quarnel_not_in_zlib");
  EXPECT_NE(version, nullptr);
}

}  // namespace
}  // namespace quarnel::platform

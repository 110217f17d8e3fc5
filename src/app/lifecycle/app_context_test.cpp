/*
 * Checks the context's fixed values, the pixels of both icons, and the start thread's stack size
 * and failure paths. The thread tests swap in their own `make` and `create` functions: one pair
 * measures the stack, the others force a refused thread and a throwing builder, which must abort
 * the process.
 */
#include "app/lifecycle/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "app/integration/app_icon.hpp"
#include "frontend/asset_server.hpp"
#include "frontend/asset_table.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::app {
namespace {

TEST(AppContext, CarriesTheFixedIdentity) {
  const AppContext& c = app_context();
  EXPECT_EQ(c.config.product_name, "Quarnel");
  EXPECT_EQ(c.config.version, "0.28.0");
  EXPECT_EQ(c.config.version, build::kVersion);
  EXPECT_EQ(c.config.identifier, "com.quarnel.app");
  EXPECT_EQ(c.config.content_security_policy, frontend::kContentSecurityPolicy);
  EXPECT_TRUE(c.config.policy_rewriting);
  EXPECT_EQ(c.package.name, "Quarnel");
  EXPECT_EQ(c.package.version, (Version{0, 28, 0}));
  EXPECT_EQ(c.package.executable, "quarnel");
  EXPECT_FALSE(c.package.description.empty());
  EXPECT_EQ(c.default_window_icon.size(), 4096u);
  // Same address, so the context views the icon's own bytes and holds no copy.
  EXPECT_EQ(c.default_window_icon.data(), default_window_icon().data());
  EXPECT_EQ(c.permissions, &refuse_plugin_command);
  ASSERT_NE(c.assets, nullptr);
  EXPECT_TRUE(c.assets().get("/index.html"));
  EXPECT_EQ(&app_context(), &c) << "one value for the whole run";
}

// Each icon is the mark: a transparent outside, an opaque inside, blue and white both present.
TEST(AppIcon, SizesAndArtwork) {
  struct Row {
    std::span<const std::uint8_t> rgba;
    int size;
    std::size_t bytes;
  };
  for (const Row& row : {Row{default_window_icon(), kDefaultIconSize, 4096},
                         Row{window_icon(), kWindowIconSize, 2304}}) {
    SCOPED_TRACE(row.size);
    ASSERT_EQ(row.rgba.size(), row.bytes);
    // Four bytes a pixel: 32 * 32 * 4 = 4096, and 2304 bytes means a side of 24.
    ASSERT_EQ(row.bytes, static_cast<std::size_t>(row.size * row.size * 4));
    // Rows are stored top to bottom; at size 32, pixel (16, 3) starts at byte (3 * 32 + 16) * 4 =
    // 448.
    auto pixel = [&](int x, int y) { return row.rgba.subspan((y * row.size + x) * 4, 4); };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "the corners are transparent";
    EXPECT_EQ(pixel(row.size - 1, row.size - 1)[3], 0);
    EXPECT_EQ(pixel(row.size / 2, row.size / 10)[3], 255) << "the square is opaque";
    int opaque = 0, white = 0, blue = 0;
    for (int y = 0; y < row.size; ++y) {
      for (int x = 0; x < row.size; ++x) {
        const auto p = pixel(x, y);
        if (p[3] != 255) continue;
        ++opaque;
        // Opaque pixels that blend the two colours may match neither test, so the counts need not
        // add up to `opaque`.
        if (p[0] > 230 && p[1] > 230) ++white;
        if (p[2] == 255 && p[0] < 80) ++blue;
      }
    }
    // At size 32 this asks for more than 512 opaque, 32 white and 256 blue pixels.
    EXPECT_GT(opaque, row.size * row.size / 2);
    EXPECT_GT(white, row.size);
    EXPECT_GT(blue, row.size * row.size / 4);
  }
}

TEST(StartThread, BuildsTheContextOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t asked = 0;
  std::size_t got = 0;
  std::thread::id builder;
  const AppContext made = build_context_on_start_thread(
      [&] {
        builder = std::this_thread::get_id();
        pthread_attr_t attr;
        // Reads the attributes of the running thread, so `got` is the stack it really has and not
        // just the one requested.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &got);
        pthread_attr_destroy(&attr);
        return app_context();
      },
      [&](pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
        // Notes the requested size, then starts a real thread so that the builder runs.
        pthread_attr_getstacksize(attr, &asked);
        return ::pthread_create(thread, attr, body, arg);
      });
  EXPECT_EQ(asked, 8'388'608u);
  // The system may grant more than was asked for, hence no exact match.
  EXPECT_GE(got, 8'388'608u);
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_EQ(made.config.identifier, "com.quarnel.app");
}

TEST(StartThreadDeathTest, ARefusedThreadOrAFailedBuildAbortsStartUp) {
  // This style runs the death test in a freshly started copy of the test program, because forking
  // a process that may already have threads is unreliable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(build_context_on_start_thread([] { return app_context(); },
                                             [](pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                                void*) { return EAGAIN; }),
               "unable to create thread with 8MiB stack");
  // Uses the real thread creator, so the exception's text has to cross from the new thread into
  // the panic message.
  EXPECT_DEATH(
      build_context_on_start_thread([]() -> AppContext { throw std::runtime_error("no assets"); }),
      "context panicked during creation: no assets");
}

}  // namespace
}  // namespace quarnel::app

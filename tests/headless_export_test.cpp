// Exporting through the real program: `quarnel --headless` answers the export preview, and the
// export's progress reaches the page as numbered frames ending before a complete archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/event_stream.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(HeadlessExport, PreviewThenAFullExportWithItsProgress) {
  quarnel::testing::TempDataRoot data;
  const fs::path root = data.path() / "root";
  const fs::path game = root / "instances" / "src" / ".minecraft";
  quarnel::testing::write_file(root / "instances" / "src" / "instance.json",
                               json{{"id", "src"},
                                    {"name", "Source"},
                                    {"mc_version", "1.20.1"},
                                    {"loader", "fabric"},
                                    {"loader_version", "0.15.11"},
                                    {"max_heap_mb", 2048},
                                    {"extra_jvm_args", ""},
                                    {"created_unix_ms", 1700000000000.0}}
                                   .dump());
  quarnel::testing::write_file(game / "mods" / "a.jar", "jar a");
  // A switched-off mod. It must appear neither in the preview, which lists one mod, nor in the
  // finished archive.
  quarnel::testing::write_file(game / "mods" / "off.jar.disabled", "jar off");
  quarnel::testing::write_file(game / "config" / "a.toml", "x=1");
  ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root));
  auto app = quarnel::testing::start_headless(QUARNEL_BINARY);
  ASSERT_GT(app.port, 0) << app.first_line;
  ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root / "logs" / "quarnel.log"));
  // Opened before the export starts, so that its first frames are not missed.
  quarnel::testing::EventStream events(app.port, app.token, std::chrono::seconds(60));

  const auto [preview_status, preview] = quarnel::testing::call_command(app, "export_preview", {{"instanceId", "src"}});
  EXPECT_EQ(preview_status, 200) << preview;
  ASSERT_EQ(preview["mods"].size(), 1u) << preview;
  EXPECT_EQ(preview["mods"][0]["filename"], "a.jar");
  // The instance has no installed-mods.json, so nothing ties the jar to a project in a catalogue.
  EXPECT_EQ(preview["mods"][0]["has_ids"], false);

  const fs::path dest = data.path() / "out" / "pack.mrpack";
  fs::create_directories(dest.parent_path());
  // The same string is passed as onProgress and then used to pick this export's frames out of the
  // stream.
  const std::string channel = "__CHANNEL__:e-1";
  const auto [status, body] = quarnel::testing::call_command(
      app, "export_modpack",
      {{"instanceId", "src"},
       {"options",
        {{"format", "modrinth"}, {"mode", "full"}, {"include_config", true}, {"include_resourcepacks", false},
         {"include_shaderpacks", false}, {"include_worlds", false}, {"bundle_shas", json::array()},
         {"metadata", {{"name", "Pack"}, {"version", "1"}, {"author", ""}, {"summary", ""}}}}},
       {"destPath", dest.string()},
       {"onProgress", channel}});
  EXPECT_EQ(status, 200) << body;
  // Waits for the frame with "end", which closes the channel and carries no progress message.
  const auto frames = events.until(0, channel, [](const json& f) { return f.contains("end"); });
  quarnel::testing::stop_headless(app);
  ASSERT_FALSE(frames.empty()) << "no end frame in\n" << events.dump();
  std::vector<json> messages;
  // Leaves out the last frame, the one with "end". Writing i + 1 < size() avoids size() - 1, which
  // would wrap round to a huge number for an empty list.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    // The indexes must run 0, 1, 2 without a gap, so a lost, repeated or reordered frame fails
    // here.
    ASSERT_EQ(frames[i]["index"], i) << frames[i];
    messages.push_back(frames[i]["message"]);
  }
  // The total is 1 because a.jar is the only mod bundled; the config file is not counted as a step
  // of its own.
  EXPECT_EQ(messages, (std::vector<json>{{{"phase", "bundling"}, {"current", 1}, {"total", 1}},
                                         {{"phase", "writing"}},
                                         {{"phase", "done"}, {"path", dest.string()}}}));
  // unzip -Z1 prints one entry name per line in archive order. The quotes keep a path with spaces
  // together.
  const std::string listing = "unzip -Z1 '" + dest.string() + "' > '" + (data.path() / "names").string() + "'";
  ASSERT_EQ(std::system(listing.c_str()), 0);
  // The exact text checks three things at once: the disabled jar is absent, the config file is
  // included, and the index is the last entry.
  EXPECT_EQ(quarnel::testing::read_file(data.path() / "names"),
            "overrides/mods/a.jar\noverrides/config/a.toml\nmodrinth.index.json\n");
}

}  // namespace

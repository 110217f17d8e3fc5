// The sync point before a launch with all four kinds on and nothing changed since the last one,
// against `cat` of the same eight files (four game files, four shared copies) to /dev/null.
//
// The instance holds 1,000 saved servers, 50 history lines, nine hotbar rows and a full
// options.txt; one sync point joins it first. Each figure is the median of kRounds runs.
//   no_change_vs_cat   sync_before_launch against `cat`                  goal: at most 3.0
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "settings_sync/engine/engine.hpp"
#include "settings_sync/engine/hooks.hpp"
#include "settings_sync/engine/options.hpp"
#include "settings_sync/sidecar.hpp"
#include "worlds/level_dat.hpp"

namespace {

namespace fs = std::filesystem;
namespace s = quarnel::settings_sync;
namespace nbt = quarnel::worlds::nbt;
using quarnel::bench::median;
using quarnel::bench::write_file;

// Odd on purpose: with 21 runs the median is one measured run, with ten on either side, so a few
// slow outliers don't move it.
constexpr int kRounds = 21;

// Encodes the list with the sync code's own servers_dat_bytes, so the file has the form that code
// itself writes.
std::string servers_dat() {
  quarnel::worlds::SyncServerList list;
  for (int i = 0; i < 1000; ++i) {
    quarnel::worlds::SyncServerEntry e;
    e["ip"] = nbt::Tag{"server" + std::to_string(i) + ".example.net"};
    e["name"] = nbt::Tag{"Server " + std::to_string(i)};
    // Gives the file its bulk: 1,000 entries of 600 characters are 600,000 bytes of icon text, far
    // more than the names and addresses add.
    e["icon"] = nbt::Tag{std::string(600, 'A')};
    // The explicit int8_t stores a one-byte value; a bare 1 would be an int.
    e["acceptTextures"] = nbt::Tag{std::int8_t{1}};
    list.push_back(std::move(e));
  }
  return *s::servers_dat_bytes(list);
}

// Nine lists keyed "0" to "8", each with nine item compounds, so 81 items, and then the data
// version beside them in the root.
std::string hotbar_nbt() {
  nbt::Compound root;
  for (int row = 0; row < 9; ++row) {
    // 10 is the NBT type id of a compound and has to match the elements pushed below.
    nbt::List items{10, {}};
    for (int slot = 0; slot < 9; ++slot) {
      nbt::Compound item;
      item.entries.push_back({"id", nbt::Tag{std::string("minecraft:stone")}});
      item.entries.push_back({"count", nbt::Tag{std::int32_t{64}}});
      items.items.push_back(nbt::Tag{std::move(item)});
    }
    root.entries.push_back({std::to_string(row), nbt::Tag{std::move(items)}});
  }
  // The same 3955 stands in the version line of options_txt and in the jar's version.json; change
  // all three together, so the fixture describes one game version.
  root.entries.push_back({"DataVersion", nbt::Tag{std::int32_t{3955}}});
  return *quarnel::worlds::serialize_level_dat(nbt::NamedTag{"", nbt::Tag{std::move(root)}}, false);
}

// Writes one key:value pair per line. Keys that share a value are grouped in an array and get
// their prefix in the loop: "hat" becomes "modelPart_hat:true".
std::string options_txt() {
  std::string out = "version:3955\n";
  const char* bools[] = {"autoJump", "bobView", "entityShadows", "chatColors", "chatLinks", "showSubtitles",
                         "toggleCrouch", "toggleSprint", "hideMatchedNames", "directionalAudio", "ao"};
  for (const char* b : bools) out += std::string(b) + ":true\n";
  const char* floats[] = {"fov", "gamma", "mouseSensitivity", "chatOpacity", "chatScale", "chatWidth",
                          "textBackgroundOpacity", "fovEffectScale", "screenEffectScale", "glintSpeed"};
  for (const char* f : floats) out += std::string(f) + ":0.5\n";
  out += "graphicsMode:1\nguiScale:3\nparticles:0\nlang:en_us\nmainHand:\"right\"\nrenderClouds:\"true\"\n";
  out += "renderDistance:12\nsimulationDistance:12\nmaxFps:120\nresourcePacks:[\"vanilla\"]\n";
  const char* sounds[] = {"master", "music", "record", "weather", "block", "hostile", "neutral", "player", "ambient", "voice"};
  for (const char* c : sounds) out += std::string("soundCategory_") + c + ":1.0\n";
  const char* parts[] = {"hat", "cape", "jacket", "left_sleeve", "right_sleeve", "left_pants_leg", "right_pants_leg"};
  for (const char* p : parts) out += std::string("modelPart_") + p + ":true\n";
  const char* keys[] = {"attack", "use", "forward", "left", "back", "right", "jump", "sneak", "sprint", "drop",
                        "inventory", "chat", "playerlist", "pickItem", "command", "screenshot", "togglePerspective"};
  for (const char* k : keys) out += std::string("key_key.") + k + ":key.keyboard.w\n";
  for (int i = 1; i <= 9; ++i) out += "key_key.hotbar." + std::to_string(i) + ":key.keyboard." + std::to_string(i) + "\n";
  return out;
}

// The first coordinate grows by ten per line, from 0 to 490, so no two lines are equal.
std::string history() {
  std::string out;
  for (int i = 0; i < 50; ++i) out += "/tp @s " + std::to_string(i * 10) + " 64 0\n";
  return out;
}

// An exception from f passes straight through, so a failed run never yields a time.
double seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NoChangeSyncBeforeLaunch(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("quarnel-bench-sync-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path inst = root / "instances" / "a";
  const fs::path versions = root / "versions";
  // Has to come before the jar: Python's zipfile creates no folders, so versions/1.21.1 must
  // already exist.
  write_file(versions / "1.21.1" / "1.21.1.json", R"({"id":"1.21.1","type":"release"})");
  const std::string jar = (versions / "1.21.1" / "1.21.1.jar").string();
  // The quotes pass through C++, the shell and Python: \\\" here is \" in the command and a plain
  // " in version.json.
  const std::string make_jar = "python3 -c \"import zipfile; z = zipfile.ZipFile('" + jar +
                               "', 'w'); z.writestr('version.json', '{\\\"world_version\\\": 3955}'); z.close()\"";
  if (std::system(make_jar.c_str()) != 0) throw std::runtime_error("cannot make the client jar");
  const fs::path mc = inst / ".minecraft";
  write_file(mc / "servers.dat", servers_dat());
  write_file(mc / "command_history.txt", history());
  write_file(mc / "hotbar.nbt", hotbar_nbt());
  write_file(mc / "options.txt", options_txt());
  s::Sidecar record;
  for (s::Kind kind : s::kAllKinds) record.set(kind, {true, s::Join::UseShared});
  // The arguments below carry paths but no record, so the choices must be on disk before the first
  // sync.
  if (!s::write_sync_settings(inst, record)) throw std::runtime_error("cannot write the record");
  const s::BeforeLaunchArgs args{root, inst, versions, "1.21.1", quarnel::instances::LoaderKind::Vanilla, false};
  const auto probe = [](std::uint32_t) { return s::ProbeAnswer::Gone; };
  // Does the joining outside the timed loop; otherwise round 0 would measure that work instead of
  // an unchanged instance.
  auto joined = s::sync_before_launch(args, probe);
  if (!joined || !*joined) throw std::runtime_error("the first sync point failed");

  std::string cat = "cat";
  // Adds two paths per kind, the instance's file and its shared copy. cat exits non-zero if one is
  // missing, so a shared copy the first sync didn't create stops the benchmark.
  for (s::Kind kind : s::kAllKinds) {
    cat += " '" + (mc / std::string(s::game_file_name(kind))).string() + "'";
    cat += " '" + (root / "shared" / "settings" / std::string(s::shared_copy_name(kind))).string() + "'";
  }
  cat += " > /dev/null";
  for (auto _ : state) {
    std::vector<double> ours, theirs;
    // Both sides run in each round, so a change in machine load falls on both.
    for (int i = 0; i < kRounds; ++i) {
      ours.push_back(seconds([&] {
        if (auto r = s::sync_before_launch(args, probe); !r || !*r) throw std::runtime_error("sync point failed");
      }));
      theirs.push_back(seconds([&] {
        // This time includes starting a shell and cat, while the sync runs inside this process.
        if (std::system(cat.c_str()) != 0) throw std::runtime_error("cat failed");
      }));
    }
    state.counters["quarnel_s"] = median(ours);
    state.counters["cat_s"] = median(theirs);
    // For example, medians of 3 ms and 1.5 ms give 2.0, which is within the goal.
    quarnel::bench::at_most(state, "no_change_vs_cat", median(ours) / median(theirs), 3.0);
  }
  fs::remove_all(root);
}
// The single iteration holds all 21 rounds of both sides, so the framework's own time mixes them;
// the counters carry the results.
BENCHMARK(BM_NoChangeSyncBeforeLaunch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

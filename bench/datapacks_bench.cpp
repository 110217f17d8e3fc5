// The NBT codec and the level.dat rewrite behind every datapack switch.
//
// Each figure is the median of kRounds rounds of one run. Every ratio is quarnel time / baseline
// time measured in the same run: lower is better, below 1 Quarnel is the faster.
//   nbt_vs_prismarine    decode plus encode of a generated 32 MiB NBT document (chunks as the
//                        game saves them) against prismarine-nbt doing the same under Node, timed
//                        inside Node from bytes in memory                          goal: at most
//                        0.1 (ours_release_ms, freeing our tree, is shown apart: Node's collector
//                        frees its trees whenever it runs)
//   toggle_vs_zcat_gzip  one datapack switched in a 4 MiB gzip level.dat through the command's
//                        own path (read, edit, encode, the proof, the backup, both files written
//                        and flushed) against `zcat level.dat | gzip -6 > copy`    goal: at
//                        most 1.5
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "datapacks/world_link.hpp"
#include "process/child.hpp"
#include "worlds/level_dat.hpp"

namespace {

namespace fs = std::filesystem;
namespace nbt = quarnel::worlds::nbt;
using quarnel::bench::Clock;
using quarnel::bench::quoted;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

// Generated NBT trees feed two benchmarks, one for the codec in memory and one for switching a
// datapack in a world on disk. chunk() supplies the compounds that region_document() collects into
// one large document, while big_level() grows a level.dat by its compressed size. The generators
// start from fixed seeds, so each run measures the same data. Each benchmark runs one iteration
// with kRounds timed rounds inside, and medians keep a single slow round from moving our figures.
// Both use the same folder name and delete it at the end, so they have to run one after the other.
constexpr int kRounds = 5;

using quarnel::bench::median;
using quarnel::bench::Rng;

nbt::Tag text(std::string s) { return nbt::Tag{std::move(s)}; }
// An NBT list states one element type for all its items, and it is passed here separately from
// them, so the caller must keep the two in step: 2 for shorts, 8 for strings, 9 for lists, 10 for
// compounds. An empty list still gets a type.
nbt::Tag list_of(std::uint8_t type, std::vector<nbt::Tag> items) {
  return nbt::Tag{nbt::List{type, std::move(items)}};
}

// The draws below use rng.below(8), so the number of names here and that bound must change
// together.
const char* const kBlocks[] = {"minecraft:stone",       "minecraft:deepslate", "minecraft:dirt",
                               "minecraft:grass_block", "minecraft:oak_log",   "minecraft:water",
                               "minecraft:iron_ore",    "minecraft:air"};

// A chunk as the game saves it: sections with palettes and packed block states, heightmaps,
// block entities with their items.
nbt::Tag chunk(Rng& rng, std::int32_t x, std::int32_t z) {
  nbt::Compound c;
  // The C++ type of a value picks its NBT type, which is why the integers here are spelled with
  // exact widths. A plain literal of another width would be encoded as a different tag or fail to
  // compile.
  c.entries.push_back({"DataVersion", nbt::Tag{std::int32_t{3955}}});
  c.entries.push_back({"xPos", nbt::Tag{x}});
  c.entries.push_back({"zPos", nbt::Tag{z}});
  c.entries.push_back({"yPos", nbt::Tag{std::int32_t{-4}}});
  c.entries.push_back({"Status", text("minecraft:full")});
  // The shift leaves 44 bits, so the value stays positive as a signed 64-bit integer.
  c.entries.push_back({"LastUpdate", nbt::Tag{static_cast<std::int64_t>(rng.next() >> 20)}});
  c.entries.push_back({"InhabitedTime", nbt::Tag{static_cast<std::int64_t>(rng.below(100000))}});
  std::vector<nbt::Tag> sections;
  // This makes 24 sections, from -4 to 19, starting at the yPos above. The counter is an 8-bit
  // integer so that Y is stored as a byte.
  for (std::int8_t y = -4; y < 20; ++y) {
    std::vector<nbt::Tag> palette;
    // From 2 to 7 palette entries. Each draws its name on its own, so a block can appear twice.
    const int kinds = 2 + rng.below(6);
    for (int k = 0; k < kinds; ++k) {
      nbt::Compound block;
      block.entries.push_back({"Name", text(kBlocks[rng.below(8)])});
      nbt::Compound properties;
      properties.entries.push_back({"axis", text("y")});
      properties.entries.push_back({"waterlogged", text(rng.below(2) ? "true" : "false")});
      block.entries.push_back({"Properties", nbt::Tag{std::move(properties)}});
      palette.push_back(nbt::Tag{std::move(block)});
    }
    std::vector<std::int64_t> data(64);
    // Raw generator output hardly compresses and gives the codec long arrays to move in bulk, next
    // to the many small named tags around them.
    for (auto& word : data) word = static_cast<std::int64_t>(rng.next());
    nbt::Compound states;
    states.entries.push_back({"palette", list_of(10, std::move(palette))});
    states.entries.push_back({"data", nbt::Tag{std::move(data)}});
    nbt::Compound biomes;
    biomes.entries.push_back(
        {"palette", list_of(8, {text("minecraft:plains"), text("minecraft:river")})});
    biomes.entries.push_back(
        {"data", nbt::Tag{std::vector<std::int64_t>{static_cast<std::int64_t>(rng.next())}}});
    nbt::Compound section;
    section.entries.push_back({"Y", nbt::Tag{y}});
    section.entries.push_back({"block_states", nbt::Tag{std::move(states)}});
    section.entries.push_back({"biomes", nbt::Tag{std::move(biomes)}});
    sections.push_back(nbt::Tag{std::move(section)});
  }
  c.entries.push_back({"sections", list_of(10, std::move(sections))});
  nbt::Compound heightmaps;
  for (const char* name : {"MOTION_BLOCKING", "WORLD_SURFACE", "OCEAN_FLOOR"}) {
    std::vector<std::int64_t> map(37);
    for (auto& word : map) word = static_cast<std::int64_t>(rng.next());
    heightmaps.entries.push_back({name, nbt::Tag{std::move(map)}});
  }
  c.entries.push_back({"Heightmaps", nbt::Tag{std::move(heightmaps)}});
  std::vector<nbt::Tag> entities;
  for (int e = 0; e < 6; ++e) {
    std::vector<nbt::Tag> items;
    for (std::int8_t slot = 0; slot < 12; ++slot) {
      nbt::Compound item;
      item.entries.push_back({"Slot", nbt::Tag{slot}});
      item.entries.push_back({"id", text(kBlocks[rng.below(8)])});
      // 1 to 64, which fits the signed byte.
      item.entries.push_back({"count", nbt::Tag{static_cast<std::int8_t>(1 + rng.below(64))}});
      items.push_back(nbt::Tag{std::move(item)});
    }
    nbt::Compound entity;
    entity.entries.push_back({"id", text("minecraft:chest")});
    // The chest lies within its own chunk: for chunk x = 3 the result is 48 to 63. The height
    // below runs from -64 to 255, within the range of the sections.
    entity.entries.push_back({"x", nbt::Tag{x * 16 + rng.below(16)}});
    entity.entries.push_back({"y", nbt::Tag{rng.below(320) - 64}});
    entity.entries.push_back({"z", nbt::Tag{z * 16 + rng.below(16)}});
    entity.entries.push_back({"keepPacked", nbt::Tag{std::int8_t{0}}});
    entity.entries.push_back({"Items", list_of(10, std::move(items))});
    entities.push_back(nbt::Tag{std::move(entity)});
  }
  c.entries.push_back({"block_entities", list_of(10, std::move(entities))});
  std::vector<nbt::Tag> post;
  // One list for each of the 24 sections, each holding a single short from 0 to 4095, so the
  // document also has lists nested in lists.
  for (int s = 0; s < 24; ++s)
    post.push_back(list_of(2, {nbt::Tag{static_cast<std::int16_t>(rng.below(4096))}}));
  c.entries.push_back({"PostProcessing", list_of(9, std::move(post))});
  return nbt::Tag{std::move(c)};
}

// Chunks until the encoded document reaches `bytes`.
std::string region_document(std::size_t bytes) {
  // A xorshift state must not be zero, or it would yield nothing but zeros.
  Rng rng{0x9E3779B97F4A7C15ull};
  nbt::NamedTag root{"", nbt::Tag{nbt::Compound{{{"chunks", list_of(10, {})}}}}};
  // The reference points into root and stays valid while the loop runs, because only the list's
  // own vector grows and root is neither moved nor given new entries.
  auto& chunks =
      std::get<nbt::List>(std::get<nbt::Compound>(root.tag.value).entries[0].tag.value).items;
  std::size_t size = nbt::write(root).value().size();
  while (size < bytes) {
    // Chunks are laid out in rows of 32: number 33 gets x = 1 and z = 1.
    const auto n = static_cast<std::int32_t>(chunks.size());
    chunks.push_back(chunk(rng, n % 32, n / 32));
    // Encoding just the new chunk keeps a running total; encoding the whole root after each one
    // would cost more with every chunk. A document written alone begins with one type byte and a
    // two-byte length for its empty name, 3 bytes that list items do not have.
    size += nbt::write({"", chunks.back()}).value().size() - 3;  // without the root's type and name
  }
  return nbt::write(root).value();
}

// A level.dat of a long-played modded world: the usual Data fields, its datapack lists, and the
// registry snapshot mod loaders keep there, grown until the gzip file reaches `bytes`.
nbt::NamedTag big_level(std::size_t bytes) {
  Rng rng{42};
  nbt::Compound packs;
  std::vector<nbt::Tag> enabled{text("vanilla")};
  // The names run from pack0 to pack39, so pack7.zip, which the toggle benchmark switches, starts
  // out enabled.
  for (int i = 0; i < 40; ++i) enabled.push_back(text("file/pack" + std::to_string(i) + ".zip"));
  packs.entries.push_back({"Enabled", list_of(8, std::move(enabled))});
  packs.entries.push_back({"Disabled", list_of(8, {})});
  nbt::Compound data;
  data.entries.push_back({"LevelName", text("Long World")});
  data.entries.push_back({"DataVersion", nbt::Tag{std::int32_t{3955}}});
  data.entries.push_back({"Time", nbt::Tag{std::int64_t{123456789}}});
  data.entries.push_back({"DataPacks", nbt::Tag{std::move(packs)}});
  data.entries.push_back({"Registries", nbt::Tag{nbt::Compound{}}});
  // This reference points into the entries of data, so nothing may be added to data after this
  // line: a reallocation would leave it dangling.
  auto& registries = std::get<nbt::Compound>(data.entries.back().tag.value);
  nbt::NamedTag level{"", nbt::Tag{nbt::Compound{}}};
  int registries_wanted = 0;
  for (int registry = 0;; ++registry) {
    std::vector<nbt::Tag> ids;
    for (int i = 0; i < 4096; ++i) {
      nbt::Compound id;
      id.entries.push_back({"K", text("mod" + std::to_string(rng.below(300)) + ":thing_" +
                                      std::to_string(rng.next() % 1000000))});
      id.entries.push_back({"V", nbt::Tag{rng.below(1 << 20)}});
      ids.push_back(nbt::Tag{std::move(id)});
    }
    nbt::Compound one;
    one.entries.push_back({"ids", list_of(10, std::move(ids))});
    registries.entries.push_back(
        {"registry_" + std::to_string(registry), nbt::Tag{std::move(one)}});
    // Registries differ only by their draw, so each adds about as many gzip bytes as the first.
    if (registry == 0 || registry + 1 >= registries_wanted) {
      // data is copied, not moved, because the loop may still add registries to it.
      level.tag = nbt::Tag{nbt::Compound{{{"Data", nbt::Tag{data}}}}};
      const std::size_t size = quarnel::worlds::serialize_level_dat(level, false).value().size();
      if (size >= bytes) return level;
      // The first size gives an estimate, which avoids compressing the growing tree after each
      // registry. If one registry takes 50,000 bytes and 4,194,304 are wanted, 83 + 1 = 84 are
      // built before the next measurement. If that is still short, one more is added and measured
      // at a time until the size is reached.
      if (registry == 0)
        registries_wanted = static_cast<int>(bytes / size) + 1;
      else
        ++registries_wanted;
    }
  }
}

std::string peer_script() { return std::string(QUARNEL_SOURCE_DIR) + "/tests/support/nbt_peer.js"; }

double prismarine_ms(const fs::path& file) {
  auto run = quarnel::process::run_to_end(
      "node", {peer_script(), "bench", file.string(), std::to_string(kRounds)});
  // The pointer is null when the result holds something other than a finished child, which the
  // message reports as not started; otherwise it carries what Node wrote to its error output.
  auto* done = std::get_if<quarnel::process::ChildFinished>(&run);
  if (!done || !done->succeeded())
    throw std::runtime_error("node with prismarine-nbt (installed by ./dev) did not run: " +
                             (done ? done->err : std::string("not started")));
  // The script's output has to begin with a number, in milliseconds; std::stod throws if it does
  // not and ignores what follows it.
  return std::stod(done->out);
}

void BM_NbtDecodeEncode(benchmark::State& state) {
  const fs::path base =
      fs::temp_directory_path() / ("quarnel-datapacks-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  const std::string document = region_document(32u << 20);
  // Only Node reads this file. Our rounds decode the string in memory, so no disk access enters
  // their time.
  quarnel::bench::write_file(base / "region.nbt", document);
  std::vector<double> ours, release;
  double theirs = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const auto start = Clock::now();
      auto tree = nbt::read(document);
      if (!tree) throw std::runtime_error("decode: " + tree.error());
      auto again = nbt::write(*tree);
      // Comparing lengths is a cheap check that the round trip lost nothing in size; it does not
      // compare the bytes.
      if (!again || again->size() != document.size()) throw std::runtime_error("encode failed");
      ours.push_back(seconds_since(start) * 1000);
      const auto freed = Clock::now();
      // Assigning an empty value destroys the decoded tree here, where it is timed on its own. The
      // encoded string is still alive and is freed later, outside both spans.
      tree = {};
      release.push_back(seconds_since(freed) * 1000);
    }
    theirs = prismarine_ms(base / "region.nbt");
  }
  fs::remove_all(base);
  state.counters["document_mib"] = static_cast<double>(document.size()) / (1 << 20);
  state.counters["ours_ms"] = median(ours);
  state.counters["ours_release_ms"] = median(release);
  state.counters["prismarine_ms"] = theirs;
  quarnel::bench::at_most(state, "nbt_vs_prismarine", median(ours) / theirs, 0.1);
}

void BM_ToggleInLevelDat(benchmark::State& state) {
  const fs::path base =
      fs::temp_directory_path() / ("quarnel-datapacks-bench-" + std::to_string(::getpid()));
  const fs::path instance = base / "instance";
  const fs::path world = instance / ".minecraft" / "saves" / "World";
  fs::create_directories(world / "datapacks");
  quarnel::bench::write_file(world / "datapacks" / "pack7.zip",
                             "PK\x05\x06" + std::string(18, '\0'));
  const nbt::NamedTag tree = big_level(4u << 20);
  const std::string level = quarnel::worlds::serialize_level_dat(tree, false).value();
  // Measured only to report how much NBT lies behind the compressed file.
  const std::size_t inflated = nbt::write(tree).value().size();
  quarnel::bench::write_file(world / "level.dat", level);
  std::vector<double> ours, baseline;
  // Matches the state big_level() wrote. The flag is flipped before each call, so the five rounds
  // go off, on, off, on, off, and each has a real change to make.
  bool enabled = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      enabled = !enabled;
      const auto start = Clock::now();
      auto toggled = quarnel::datapacks::set_enabled_at(instance, "World", "pack7.zip", enabled);
      if (!toggled) throw std::runtime_error("toggle: " + toggled.error().message());
      ours.push_back(seconds_since(start) * 1000);
      // zcat reads the level.dat that the toggle has just written, so both sides handle the same
      // content in each round. The copy is overwritten every time.
      baseline.push_back(seconds_of("zcat " + quoted(world / "level.dat") + " | gzip -6 > " +
                                    quoted(base / "copy.gz")) *
                         1000);
    }
  }
  fs::remove_all(base);
  state.counters["level_dat_mib"] = static_cast<double>(level.size()) / (1 << 20);
  state.counters["inflated_mib"] = static_cast<double>(inflated) / (1 << 20);
  state.counters["toggle_ms"] = median(ours);
  state.counters["zcat_gzip_ms"] = median(baseline);
  // With rounds of 40, 41, 42, 43 and 300 ms the median is 42, so one stalled flush does not
  // decide the ratio.
  quarnel::bench::at_most(state, "toggle_vs_zcat_gzip", median(ours) / median(baseline), 1.5);
}

// A single iteration is enough because the samples come from the rounds inside it.
BENCHMARK(BM_NbtDecodeEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ToggleInLevelDat)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// The macro defines main, which must be in the global namespace, so it stands after the unnamed
// one has closed.
BENCHMARK_MAIN();

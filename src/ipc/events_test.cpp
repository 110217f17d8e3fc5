#include "ipc/events.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace quarnel::ipc {
namespace {

// Everything a hub delivered, in order.
struct Recorder {
  explicit Recorder(EventHub& hub) {
    hub.subscribe(
        [this](std::string_view name, const std::string& json) { seen.emplace_back(name, json); });
  }
  std::vector<std::pair<std::string, std::string>> seen;
};

// Payload types of these tests only.
struct SampleEvent {
  std::string note;
  static constexpr std::string_view kEvent = "download-progress";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "SampleEvent"};
  static constexpr auto kFields = std::tuple(field("note", &SampleEvent::note));
};
struct Toggle {
  std::string instance_id;
  bool enabled = false;
  static constexpr std::string_view kEvent = "mod-toggle";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Toggle"};
  static constexpr auto kFields =
      std::tuple(field("instance_id", &Toggle::instance_id), field("enabled", &Toggle::enabled));
};
struct Stray {
  std::string note;
  static constexpr std::string_view kEvent = "stray";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Stray"};
  static constexpr auto kFields = std::tuple(field("note", &Stray::note));
};
struct Impostor {
  std::string note;
  static constexpr std::string_view kEvent = "download-progress";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Impostor"};
  static constexpr auto kFields = std::tuple(field("note", &Impostor::note));
};
struct Spaced {
  std::string note;
  static constexpr std::string_view kEvent = "mod installed";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Spaced"};
  static constexpr auto kFields = std::tuple(field("note", &Spaced::note));
};

std::string logic_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(Events, ASecondEventUnderATakenNameStopsTheList) {
  TypeCatalog catalog;
  const TypedEvent events[] = {typed_event<SampleEvent>(), typed_event<Impostor>()};
  EXPECT_EQ(logic_error_of([&] { event_list(catalog, events); }),
            "Another event with name download-progress is already registered!");
}

TEST(Events, TypedEmitsNeedAnInstalledRegistryThatKnowsThePayload) {
  EventHub hub;
  Recorder recorder(hub);
  EventRegistry registry;
  const Toggle payload{"inst", true};

  EXPECT_NE(logic_error_of([&] { (void)emit(hub, registry, payload); }).find("never installed"),
            std::string::npos);
  const TypedEvent known[] = {typed_event<SampleEvent>(), typed_event<Toggle>()};
  registry.install(payload_types(known));
  EXPECT_EQ(logic_error_of([&] { (void)emit(hub, registry, Stray{"x"}); }),
            "Event stray not found in registry!");
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(Events, InstallingTwiceChangesNothing) {
  EventHub hub;
  Recorder recorder(hub);
  EventRegistry registry;
  const TypedEvent known[] = {typed_event<SampleEvent>(), typed_event<Toggle>()};
  const std::vector<std::type_index> types = payload_types(known);
  const Toggle payload{"inst", true};

  registry.install(types);
  ASSERT_TRUE(emit(hub, registry, payload).has_value());
  registry.install(types);
  ASSERT_TRUE(emit(hub, registry, payload).has_value());

  EXPECT_EQ(registry.size(), 2u);
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_EQ(recorder.seen[0], recorder.seen[1]);
  EXPECT_EQ(recorder.seen[1].first, "mod-toggle");
}

// A batch reaches a listener that takes batches in one call and any other one event at a time,
// in order, between the single events around it.
TEST(Events, ABatchKeepsItsOrderForEveryKindOfListener) {
  EventHub hub;
  Recorder one_by_one(hub);
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> singles;
  hub.subscribe([&](std::string_view, const std::string& json) { singles.push_back(json); },
                [&](std::string_view name, std::span<const std::string> payloads) {
                  EXPECT_EQ(name, "download-progress");
                  batches.emplace_back(payloads.begin(), payloads.end());
                });
  EventRegistry registry;
  const TypedEvent known[] = {typed_event<SampleEvent>()};
  registry.install(payload_types(known));

  ASSERT_TRUE(emit(hub, registry, SampleEvent{"first"}).has_value());
  const std::vector<std::string> texts = {R"({"note":"a"})", R"({"note":"b"})"};
  ASSERT_TRUE(emit_batch<SampleEvent>(hub, registry, texts).has_value());
  ASSERT_TRUE(emit_batch<SampleEvent>(hub, registry, {}).has_value());
  ASSERT_TRUE(emit(hub, registry, SampleEvent{"last"}).has_value());

  const std::vector<std::pair<std::string, std::string>> want = {
      {"download-progress", R"({"note":"first"})"},
      {"download-progress", R"({"note":"a"})"},
      {"download-progress", R"({"note":"b"})"},
      {"download-progress", R"({"note":"last"})"}};
  EXPECT_EQ(one_by_one.seen, want);
  EXPECT_EQ(batches, std::vector<std::vector<std::string>>{texts});
  EXPECT_EQ(singles, (std::vector<std::string>{R"({"note":"first"})", R"({"note":"last"})"}));

  // The batch path keeps the single path's checks.
  EXPECT_EQ(logic_error_of([&] { (void)emit_batch<Stray>(hub, registry, texts); }),
            "Event stray not found in registry!");
  const std::type_index spaced[] = {std::type_index(typeid(Spaced))};
  registry.install(spaced);
  EXPECT_FALSE(emit_batch<Spaced>(hub, registry, texts).has_value());
  EXPECT_EQ(one_by_one.seen.size(), 4u);
}

TEST(Events, NamesOutsideTheAllowedCharactersAreRefusedAndNothingIsSent) {
  EventHub hub;
  Recorder recorder(hub);
  EventRegistry registry;
  const std::type_index spaced[] = {std::type_index(typeid(Spaced))};
  registry.install(spaced);

  const EmitResult r = emit(hub, registry, Spaced{"x"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: mod installed");
  EXPECT_TRUE(recorder.seen.empty());

  const std::pair<const char*, bool> names[] = {
      {"close-confirm-needed", true},
      {"ns/sub:ev_2", true},
      {"UPPER9", true},
      {"a.b", false},
      {"a b", false},
      {"tab\t", false},
  };
  for (const auto& [name, valid] : names) EXPECT_EQ(is_valid_event_name(name), valid) << name;
}

}  // namespace
}  // namespace quarnel::ipc

/*
 * Drives `FileDrag` by hand through the orders in which motion, file list, leave and drop can
 * come, and compares the JSON it emits as text. The return values are checked too, since they tell
 * the caller when to request the list and when to report a finished drop.
 */
#include "app/window/file_drag.hpp"

#include <gtest/gtest.h>

namespace quarnel::app {
namespace {

// The lambda holds this object's address, so a Recorder must stay where it was built and not be
// copied or moved.
struct Recorder {
  std::vector<std::string> events;
  FileDrag drag{[this](const util::OrderedJson& e) { events.push_back(util::dump_compact(e)); }};
};

const std::vector<std::string> kFiles = {"/home/p/pack.mrpack", "/home/p/a b.jar"};

TEST(FileDrag, ADragOverTheWindowEntersMovesAndDrops) {
  Recorder r;
  EXPECT_TRUE(r.drag.motion({10, 20}));  // the first motion asks for the files
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(r.drag.received(kFiles, {10, 20}));
  EXPECT_FALSE(r.drag.motion({11, 21}));
  // The toolkit signals a leave right before the drop; it must not reach the page.
  r.drag.leave();
  EXPECT_EQ(r.drag.drop({12, 22}), FileDrag::DropNext::Finish);
  // The drop has already cleared the held leave, so settling it adds no fourth event.
  r.drag.leave_settled();
  EXPECT_EQ(
      r.events,
      (std::vector<std::string>{
          R"({"type":"enter","paths":["/home/p/pack.mrpack","/home/p/a b.jar"],"position":{"x":10.0,"y":20.0}})",
          R"({"type":"over","position":{"x":11.0,"y":21.0}})",
          R"({"type":"drop","paths":["/home/p/pack.mrpack","/home/p/a b.jar"],"position":{"x":12.0,"y":22.0}})",
      }));
  EXPECT_FALSE(r.drag.active());
}

TEST(FileDrag, ALeaveThatSettlesEndsTheDragAndTheNextOneAsksAgain) {
  Recorder r;
  r.drag.motion({1, 1});
  r.drag.received(kFiles, {1, 1});
  r.drag.leave();
  r.drag.leave_settled();
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[1], R"({"type":"leave"})");
  EXPECT_TRUE(r.drag.motion({2, 2}));
}

TEST(FileDrag, ComingBackBeforeTheLeaveSettlesKeepsTheDrag) {
  Recorder r;
  r.drag.motion({1, 1});
  r.drag.received(kFiles, {1, 1});
  r.drag.leave();
  EXPECT_FALSE(r.drag.motion({3, 3}));
  // The motion at (3, 3) cancelled the leave, so this does nothing and "over" stays the last
  // event.
  r.drag.leave_settled();
  EXPECT_EQ(r.events.back(), R"({"type":"over","position":{"x":3.0,"y":3.0}})");
  EXPECT_TRUE(r.drag.active());
}

TEST(FileDrag, ADropBeforeTheFilesArriveWaitsForThem) {
  struct Case {
    const char* name;
    bool moved_first;
    FileDrag::DropNext next;
  } cases[] = {
      {"dropped while the list was on its way", true, FileDrag::DropNext::Wait},
      {"dropped with no motion at all", false, FileDrag::DropNext::Request},
  };
  // With a motion first, the list is already requested and the drop answers Wait; without one, the
  // drop itself has to answer Request. From there both rows run alike.
  for (const auto& c : cases) {
    Recorder r;
    if (c.moved_first) r.drag.motion({5, 5});
    EXPECT_EQ(r.drag.drop({6, 6}), c.next) << c.name;
    EXPECT_TRUE(r.events.empty()) << c.name;
    EXPECT_TRUE(r.drag.received({"/x.zip"}, {6, 6})) << c.name;  // the drop is complete
    // The one `received` call emits both events: "enter" because the page had not seen the drag,
    // then the "drop" that was waiting.
    ASSERT_EQ(r.events.size(), 2u) << c.name;
    EXPECT_EQ(r.events[0], R"({"type":"enter","paths":["/x.zip"],"position":{"x":6.0,"y":6.0}})");
    EXPECT_EQ(r.events[1], R"({"type":"drop","paths":["/x.zip"],"position":{"x":6.0,"y":6.0}})");
    EXPECT_FALSE(r.drag.active()) << c.name;
  }
}

TEST(FileDrag, AListThatArrivesAfterTheDragEndedIsIgnored) {
  Recorder r;
  r.drag.motion({1, 1});
  r.drag.leave();
  r.drag.leave_settled();  // never entered, so the page hears nothing
  EXPECT_FALSE(r.drag.received(kFiles, {1, 1}));
  EXPECT_TRUE(r.events.empty());
}

}  // namespace
}  // namespace quarnel::app

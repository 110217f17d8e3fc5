/*
 * Drives the dispatcher through small commands and checks the exact answer texts, the channel
 * frames, the generated descriptions, the id length limit and the handling of throws. Commands are
 * registered first, then a dispatcher is built on the registry, and calls go in as JSON and come
 * back as an answer with a flag and a text. Bodies count their runs in a file-wide counter, so
 * tests can tell a refused call from one that reached its body. Channel sinks and some responders
 * run on worker threads, which is why the data they record is locked or atomic.
 */
#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

#include "ipc/error_codec.hpp"

namespace quarnel::ipc {
namespace {

// A plain int is enough: the tests that read it wait for the answer first, and that wait orders
// the worker's increment before the read.
int body_runs = 0;

// A first argument of zero takes the error path, so one body covers both a value and a typed
// failure.
Result<std::uint32_t> add(std::uint32_t a, std::uint32_t b) {
  ++body_runs;
  if (a == 0) return error::fail(error::variants::InstanceNotFound{.id = "zero"});
  return a + b;
}

// Makes an empty optional visible in the answer; a null and a missing key should both give
// "absent".
std::string echo_opt(std::optional<std::string> text) { return text.value_or("absent"); }

// Answers null like no_result below, but its type is a result, so its description is fallible and
// has a unit value.
Result<std::monostate> nothing() { return std::monostate{}; }

void no_result() {}

// The field table gives the wire form: Progress{7} travels as {"done":7}.
struct Progress {
  std::uint32_t done = 0;
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Progress"};
  static constexpr auto kFields = std::tuple(field("done", &Progress::done));
};

std::optional<Channel<Progress>> kept;  // a copy a body keeps past its answer

// Sends once through the parameter and once through the copy. The frames must be numbered 0 and 1
// in one sequence, which shows that copies share their state.
Result<std::monostate> stream(Channel<Progress> on_progress) {
  on_progress.send(Progress{7});
  kept = on_progress;
  kept->send(Progress{8});
  return std::monostate{};
}

// The channel comes before the number, so a bad number fails the call after the channel has been
// decoded and needs closing.
std::uint32_t stream_then_number(Channel<Progress> on_progress, std::uint32_t n) {
  on_progress.send(Progress{n});
  return n;
}

// The registry is declared before the dispatcher, which holds a reference to it, so it is
// destroyed after the dispatcher has drained.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // Registration order matters: the description test picks entries by position. The declared
    // name first_value is read from the payload as firstValue.
    registry.add(def_command<&add>("add_numbers", Mode::Sync, {"first_value", "b"}, " Adds."));
    registry.add(def_command<&add>("add_async", Mode::Async, {"first_value", "b"}, ""));
    registry.add(def_command<&echo_opt>("echo_opt", Mode::Sync, {"text"}, ""));
    registry.add(def_command<&nothing>("nothing", Mode::Sync, ""));
    registry.add(def_command<&no_result>("no_result", Mode::Sync, ""));
    registry.add(def_command<&stream>("stream", Mode::Sync, {"on_progress"}, ""));
    registry.add(def_command<&stream_then_number>("stream_async", Mode::Async, {"on_progress", "n"}, ""));
    CallContext ctx;
    // Runs on whichever thread sends or closes, a worker for stream_async, hence the lock. A frame
    // is stored as the channel id, an equals sign and the compact JSON.
    ctx.channel_sink = [this](const std::string& id, util::OrderedJson frame) {
      std::lock_guard lock(channel_mutex);
      channel_messages.push_back(id + "=" + util::dump_compact(frame));
    };
    dispatcher = std::make_unique<Dispatcher>(registry, ctx);
    // The counter outlives the fixture, so it starts from zero again for each test.
    body_runs = 0;
  }

  Answer call(std::string_view name, const char* payload) {
    return invoke_and_wait(*dispatcher, name, util::Json::parse(payload));
  }

  CommandRegistry registry;
  std::unique_ptr<Dispatcher> dispatcher;
  std::mutex channel_mutex;
  std::vector<std::string> channel_messages;
};

TEST_F(DispatcherTest, AnswersAndFailuresHaveTheirExactTexts) {
  struct Row {
    const char* name;
    const char* payload;
    bool ok;
    const char* json;
  };
  // Expected texts are compared whole. Unknown extra keys are ignored, while a snake_case key or
  // an array payload counts as a missing key. Command names must match exactly, in case too. When
  // several arguments are absent, the first declared one is reported.
  const Row rows[] = {
      {"add_numbers", R"({"firstValue": 2, "b": 3})", true, "5"},
      {"add_async", R"({"firstValue": 2, "b": 3, "extra": true})", true, "5"},
      {"add_numbers", R"({"firstValue": 0, "b": 3})", false, R"({"id":"zero","kind":"instance_not_found"})"},
      {"add_numbers", R"({})", false,
       R"("invalid args `firstValue` for command `add_numbers`: command add_numbers missing required key firstValue")"},
      {"add_numbers", R"({"first_value": 1, "b": 1})", false,
       R"("invalid args `firstValue` for command `add_numbers`: command add_numbers missing required key firstValue")"},
      {"add_numbers", R"([1, 2])", false,
       R"("invalid args `firstValue` for command `add_numbers`: command add_numbers missing required key firstValue")"},
      {"add_numbers", R"({"firstValue": 1.5, "b": 1})", false,
       R"("invalid args `firstValue` for command `add_numbers`: invalid type: floating point `1.5`, expected u32")"},
      {"add_numbers", R"({"firstValue": 1, "b": null})", false,
       R"("invalid args `b` for command `add_numbers`: invalid type: null, expected u32")"},
      {"add_async", R"({"firstValue": "1", "b": 1})", false,
       R"("invalid args `firstValue` for command `add_async`: invalid type: string \"1\", expected u32")"},
      {"echo_opt", R"({"text": null})", true, R"("absent")"},
      {"echo_opt", R"({})", true, R"("absent")"},
      {"echo_opt", R"({"text": "x"})", true, R"("x")"},
      {"nothing", R"([])", true, "null"},
      {"no_result", R"({})", true, "null"},
      {"addNumbers", R"({})", false, R"("Command addNumbers not found")"},
      {"ADD_NUMBERS", R"({})", false, R"("Command ADD_NUMBERS not found")"},
      {"stream", R"({"onProgress": "chan-1"})", false,
       R"("invalid channel value `chan-1`, expected a string in the `__CHANNEL__:ID` format")"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.payload);
    const Answer a = call(r.name, r.payload);
    EXPECT_EQ(a.ok, r.ok);
    EXPECT_EQ(a.json, r.json);
  }
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
  // Atomic because the two asynchronous calls answer on workers, possibly at the same time as each
  // other or as the inline calls.
  std::atomic<int> answers{0};
  const char* calls[][2] = {{"add_numbers", R"({"firstValue": 1, "b": 2})"},
                            {"add_async", R"({"firstValue": 1, "b": 2})"},
                            {"add_async", R"({"firstValue": "x"})"},
                            {"no_result", "{}"}};
  for (const auto& c : calls) {
    ASSERT_TRUE(dispatcher->invoke(c[0], util::Json::parse(c[1]), [&](Answer) { ++answers; }));
  }
  // Joins the workers, so the answers still outstanding are counted before the check. A second
  // answer to a call would make the total exceed four.
  dispatcher->drain();
  EXPECT_EQ(answers.load(), 4);
}

TEST_F(DispatcherTest, ABodyDoesNotRunWhenAnArgumentFails) {
  // The first argument decodes and the second is missing, so one good argument must not be enough
  // to start the body.
  call("add_numbers", R"({"firstValue": 1})");
  call("add_async", R"({"firstValue": -1, "b": 2})");
  EXPECT_EQ(body_runs, 0);
  // A valid call moves the counter to one, which proves that the zero above was not due to a
  // counter that never changes.
  call("add_numbers", R"({"firstValue": 1, "b": 2})");
  EXPECT_EQ(body_runs, 1);
}

// The page hands messages over by index and lets go of its listener at the end frame, so every
// call's channel must be numbered from 0 and end, exactly once, before the answer.
TEST_F(DispatcherTest, ChannelsAreNumberedAndEndBeforeTheAnswer) {
  struct Row {
    const char* name;
    const char* payload;
    std::vector<std::string> frames;
  };
  // In the first row the body sends 7 and 8 as indexes 0 and 1, and closing the channel adds the
  // end frame as index 2.
  const Row rows[] = {
      {"stream", R"({"onProgress": "__CHANNEL__:42"})",
       {R"(42={"index":0,"message":{"done":7}})", R"(42={"index":1,"message":{"done":8}})",
        R"(42={"index":2,"end":true})"}},
      {"stream_async", R"({"onProgress": "__CHANNEL__:a-1", "n": 3})",
       {R"(a-1={"index":0,"message":{"done":3}})", R"(a-1={"index":1,"end":true})"}},
      // The body never runs, yet the channel the page opened still ends.
      {"stream_async", R"({"onProgress": "__CHANNEL__:a-2", "n": "x"})", {R"(a-2={"index":0,"end":true})"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.payload);
    {
      std::lock_guard lock(channel_mutex);
      channel_messages.clear();
    }
    // The frames are copied inside the responder, at the moment of the answer. An end frame sent
    // after the answer would be absent from this copy and fail the comparison.
    std::promise<std::vector<std::string>> at_answer;
    ASSERT_TRUE(dispatcher->invoke(r.name, util::Json::parse(r.payload), [&](Answer) {
      std::lock_guard lock(channel_mutex);
      at_answer.set_value(channel_messages);
    }));
    EXPECT_EQ(at_answer.get_future().get(), r.frames);
  }
  // A copy kept past the answer sends nothing more.
  ASSERT_TRUE(kept.has_value());
  // This copy belongs to channel 42 from the first row, closed since then. The list was cleared
  // for the last row, which left a single end frame, so a size of one means nothing was added.
  kept->send(Progress{9});
  EXPECT_EQ(channel_messages.size(), 1u);
}

TEST_F(DispatcherTest, DescriptionsComeFromTheSignature) {
  TypeCatalog catalog;
  // Descriptions follow registration order, so index 0 is add_numbers and index 4 is no_result.
  const auto descs = registry.describe(catalog);
  ASSERT_EQ(descs.size(), 7u);
  const CommandDesc& add_desc = descs[0];
  EXPECT_EQ(add_desc.name, "add_numbers");
  EXPECT_FALSE(add_desc.asynchronous);
  EXPECT_TRUE(add_desc.fallible);
  ASSERT_EQ(add_desc.arguments.size(), 2u);
  // The description keeps the declared spelling; the camelCase form is used for the payload key.
  EXPECT_EQ(add_desc.arguments[0].name, "first_value");
  ASSERT_TRUE(add_desc.result.has_value());
  EXPECT_EQ(add_desc.result->path, "std::result::Result");
  // The generic arguments of a result are the value type at 0 and the error type at 1.
  EXPECT_EQ(add_desc.result->generic_args[1].type.path, "quarnel_lib::error::Error");
  EXPECT_TRUE(descs[1].asynchronous);
  EXPECT_EQ(descs[3].result->generic_args[0].type, TypeDesc::unit());
  EXPECT_FALSE(descs[4].result.has_value());  // declared without a result
  EXPECT_EQ(descs[5].arguments[0].type.path, "quarnel_lib::ipc::Channel");

  // The error's description is registered once, with every variant, and refers to itself
  // through the nested cause without endless recursion.
  const NamedTypeDesc* err = catalog.find("quarnel_lib::error::Error");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->body.variants.size(), error::kVariantCount);
  EXPECT_EQ(err->rules.tag, "kind");
  // No command signature here names these two types, so they can have entered the catalog only
  // while the error was being described.
  EXPECT_NE(catalog.find("quarnel_lib::error::JreUnavailableReason"), nullptr);
  EXPECT_NE(catalog.find("quarnel_lib::data_root::FolderProblem"), nullptr);
}

// Ids become folder and file names; one longer than a file name can be is refused as an argument
// before any body joins it to a path, whatever else the call holds.
std::string id_body(std::string id, std::optional<std::string> server_id, std::vector<std::string> mod_ids,
                    std::string to_instance, std::string note) {
  ++body_runs;
  return id + server_id.value_or("") + std::to_string(mod_ids.size()) + to_instance + note;
}

TEST(DispatcherIds, AnIdLongerThanAFileNameIsRefusedAsItsArgument) {
  CommandRegistry registry;
  registry.add(def_command<&id_body>("ids", Mode::Sync, {"id", "server_id", "mod_ids", "to_instance", "note"}, ""));
  // An empty context is enough, as this command takes neither the application nor a channel.
  Dispatcher dispatcher(registry, CallContext{});
  // The two sides of the limit: 255 bytes must pass and 256 must be refused.
  const std::string fits(255, 'a'), over(256, 'b');
  // Builds the whole expected answer, dumped as a JSON string because an argument failure is a
  // text and not an error object.
  const auto refused = [](const char* key, std::size_t size) {
    return util::dump_compact(util::Json("invalid args `" + std::string(key) + "` for command `ids`: invalid length " +
                                         std::to_string(size) + ", expected an id of at most 255 bytes"));
  };
  struct Row {
    util::Json payload;
    std::string answer;  // empty: answered with a value
  };
  // A payload valid on its own; serverId is left out because it is optional. Rows made by the
  // helper below replace or add one key, so that key alone decides the outcome.
  const util::Json rest = {{"id", "i"}, {"modIds", util::Json::array()}, {"toInstance", "t"}, {"note", "n"}};
  auto with = [&](const char* key, util::Json value) {
    util::Json p = rest;
    p[key] = std::move(value);
    return p;
  };
  // In the last row the number under id is no text and passes the length check, so serverId is
  // refused before the decoder can object to the wrong type.
  const Row rows[] = {
      {with("id", fits), ""},
      {with("serverId", fits), ""},
      {with("note", std::string(300, 'n')), ""},  // not an id: any length
      {with("modIds", util::Json::array({fits, fits})), ""},
      {with("id", over), refused("id", 256)},
      {with("serverId", std::string(4096, 's')), refused("serverId", 4096)},
      {with("modIds", util::Json::array({"x", over})), refused("modIds", 256)},
      {with("toInstance", over), refused("toInstance", 256)},
      // Refused before the arguments are read, so also when the others are missing or wrong.
      {util::Json{{"toInstance", over}}, refused("toInstance", 256)},
      {util::Json{{"id", 5}, {"serverId", over}}, refused("serverId", 256)},
  };
  for (const Row& r : rows) {
    // Cut short because a payload can hold thousands of bytes.
    SCOPED_TRACE(util::dump_compact(r.payload).substr(0, 80));
    // Rows that are answered with a value run the body, so the count is reset before each one.
    body_runs = 0;
    const Answer a = invoke_and_wait(dispatcher, "ids", r.payload);
    EXPECT_EQ(a.ok, r.answer.empty());
    if (!r.answer.empty()) {
      EXPECT_EQ(a.json, r.answer);
      EXPECT_EQ(body_runs, 0);
    }
  }
}

// A body that throws answers its own call with an error, inline or on either pool, and the
// dispatcher goes on answering: no throw ends the process.
std::uint32_t throwing(std::uint32_t n) {
  // A standard exception carries its text into the answer; the thrown int below has none and must
  // reach the catch-all handler instead.
  if (n == 1) throw std::runtime_error("File name too long");
  if (n == 2) throw 7;
  return n;
}

// Sends before it may throw, so the channel already holds a message when the body is left by an
// exception.
std::uint32_t throwing_streamer(Channel<Progress> on_progress, std::uint32_t n) {
  on_progress.send(Progress{n});
  return throwing(n);
}

TEST(DispatcherThrows, AThrowingBodyAnswersItsCallAndTheWorkersGoOn) {
  CommandRegistry registry;
  registry.add(def_command<&throwing>("throw_sync", Mode::Sync, {"n"}, ""));
  registry.add(def_command<&throwing>("throw_async", Mode::Async, {"n"}, ""));
  registry.add(def_command<&throwing>("throw_waiting", Mode::AsyncWaiting, {"n"}, ""));
  registry.add(def_command<&throwing_streamer>("throw_stream", Mode::Async, {"on_progress", "n"}, ""));
  std::mutex mutex;
  std::vector<std::string> frames;
  CallContext ctx;
  ctx.channel_sink = [&](const std::string& id, util::OrderedJson frame) {
    std::lock_guard lock(mutex);
    frames.push_back(id + "=" + util::dump_compact(frame));
  };
  // One worker each, so a worker that a throw ended would leave the next call unanswered.
  Dispatcher dispatcher(registry, ctx, 1, 1);
  // Covers the three modes: inline on this thread, the ordinary pool and the waiting pool.
  for (const char* name : {"throw_sync", "throw_async", "throw_waiting"}) {
    SCOPED_TRACE(name);
    const Answer thrown = invoke_and_wait(dispatcher, name, util::Json{{"n", 1}});
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(thrown.json, R"({"details":"task panicked: File name too long","kind":"io","path":"<)" +
                               std::string(name) + ">\"}");
    const Answer odd = invoke_and_wait(dispatcher, name, util::Json{{"n", 2}});
    EXPECT_FALSE(odd.ok);
    EXPECT_EQ(odd.json, R"({"details":"task panicked: an unknown exception","kind":"io","path":"<)" +
                            std::string(name) + ">\"}");
    // The same single worker has met both kinds of throw by now and must still answer 3 with "3".
    const Answer after = invoke_and_wait(dispatcher, name, util::Json{{"n", 3}});
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(after.json, "3");
  }
  // The channel of a call whose body threw still ends, before the answer.
  std::vector<std::string> at_answer;
  // Signalled as the responder's last step, after the frames are copied, so the test thread reads
  // them only once they are complete.
  std::promise<void> answered;
  ASSERT_TRUE(dispatcher.invoke("throw_stream", util::Json{{"onProgress", "__CHANNEL__:t"}, {"n", 1}},
                                [&](Answer a) {
                                  EXPECT_FALSE(a.ok);
                                  std::lock_guard lock(mutex);
                                  at_answer = frames;
                                  answered.set_value();
                                }));
  answered.get_future().wait();
  // With n as 1 the body sends one message and then throws; the end frame follows as index 1 and
  // is already there when the error answer arrives.
  EXPECT_EQ(at_answer, (std::vector<std::string>{R"(t={"index":0,"message":{"done":1}})",
                                                 R"(t={"index":1,"end":true})"}));
}

}  // namespace
}  // namespace quarnel::ipc

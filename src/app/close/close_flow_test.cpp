/*
 * Drives a CloseFlow through a fake shell whose clock the tests move by hand, then checks what
 * came out: exits, in-app asks, native dialogs and log lines. A test sets the losses and the data
 * move state, calls the flow as the window or the front end would, and advances the clock to let
 * deferred work run. Questions are told apart by their generation, which the tests pass back to
 * acknowledge, cancel or confirm. The last test leaves the flow aside and checks how the native
 * dialog's texts are built.
 */
#include "app/close/close_flow.hpp"

#include <gtest/gtest.h>

#include "app/close/fake_close_shell.hpp"
#include "diag/log_capture.hpp"

namespace quarnel::app {
namespace {

using data_root::CloseLosses;
using std::chrono::milliseconds;
using test::FakeShell;

CloseLosses game() {
  CloseLosses l;
  l.games = true;
  return l;
}

struct CloseFlowTest : ::testing::Test {
  // Declared before the flow, which keeps a reference to it: members are destroyed in reverse
  // order, so the shell outlives the flow.
  FakeShell shell;
  CloseFlow flow{shell};
  diag::LogCapture log;
};

TEST_F(CloseFlowTest, NothingRunningExitsAtOnce) {
  EXPECT_TRUE(flow.intercept_close_request());
  // A step of zero runs the queued work and leaves the clock where it is.
  shell.advance(milliseconds(0));
  EXPECT_EQ(shell.exits, 1);
  EXPECT_TRUE(shell.asks.empty());
  EXPECT_TRUE(shell.dialogs.empty());
}

TEST_F(CloseFlowTest, DataMoveStates) {
  shell.relocation_state = Relocation::Running;
  EXPECT_TRUE(flow.intercept_close_request());
  // Ten seconds is past both the 5 s check limit and the 3 s ask wait, so anything started by the
  // request would have shown up by now.
  shell.advance(milliseconds(10000));
  EXPECT_EQ(shell.checks, 0);
  EXPECT_TRUE(log.lines().empty());
  shell.relocation_state = Relocation::RestartRequired;
  EXPECT_FALSE(flow.intercept_close_request());  // the window just closes
}

TEST_F(CloseFlowTest, AcknowledgedAskNeverFallsBackToTheNativeDialog) {
  shell.losses = game();
  flow.intercept_close_request();
  shell.advance(milliseconds(0));
  ASSERT_EQ(shell.asks.size(), 1u);
  EXPECT_EQ(shell.asks[0].generation, 1u);  // the first question of a process
  EXPECT_EQ(shell.restores, 1);
  EXPECT_TRUE(flow.question_open());
  // A wrong generation is turned down without using up the question: the right one is still
  // accepted afterwards.
  EXPECT_FALSE(flow.ask_shown(2));
  EXPECT_TRUE(flow.ask_shown(1));
  // Far beyond kAskShownWait, so it is the acknowledgement that keeps the dialog away, not a lack
  // of time.
  shell.advance(milliseconds(60000));
  EXPECT_TRUE(shell.dialogs.empty());
  flow.cancel(1);
  EXPECT_FALSE(flow.question_open());
  EXPECT_EQ(shell.exits, 0);
}

TEST_F(CloseFlowTest, LateAcknowledgementFindsTheNativeDialogOpen) {
  shell.losses = game();
  flow.intercept_close_request();
  // One millisecond short of kAskShownWait. The next step lands exactly on 3000, where the timer
  // is due.
  shell.advance(milliseconds(2999));
  EXPECT_TRUE(shell.dialogs.empty());
  shell.advance(milliseconds(1));
  ASSERT_EQ(shell.dialogs.size(), 1u);
  // The generation matches the ask, yet it is refused because the native dialog has already taken
  // over.
  EXPECT_FALSE(flow.ask_shown(1));
  // A running game gives this label; an unchecked result alone gives "Close Quarnel", as in the
  // hanging check below.
  EXPECT_EQ(shell.dialogs[0].confirm, "Close everything");
  EXPECT_EQ(log.lines().back(),
            "close: the in-app ask was not confirmed on screen \u2014 asking natively");
  shell.answers[0](false);  // closed with its window button
  EXPECT_FALSE(flow.question_open());
}

TEST_F(CloseFlowTest, FailedEmitAsksNativelyWithoutWaiting) {
  shell.losses = game();
  shell.emit_fails = true;
  flow.intercept_close_request();
  // No time passes, so the dialog comes from the failed emit and not from the wait for an
  // acknowledgement.
  shell.advance(milliseconds(0));
  ASSERT_EQ(shell.dialogs.size(), 1u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("close: the in-app ask was not sent ("));
  EXPECT_TRUE(lines[0].ends_with(") \u2014 asking natively"));
  // A native confirmation with nothing new exits.
  shell.answers[0](true);
  shell.advance(milliseconds(0));
  EXPECT_EQ(shell.exits, 1);
}

TEST_F(CloseFlowTest, GoneEventLoopAsksNothing) {
  shell.losses = game();
  // Makes post_ui return "closed", the text that ends the expected log line. The question must not
  // stay open when nobody can be asked.
  shell.loop_gone = true;
  flow.intercept_close_request();
  shell.advance(milliseconds(10000));
  EXPECT_TRUE(shell.asks.empty());
  EXPECT_TRUE(shell.dialogs.empty());
  EXPECT_FALSE(flow.question_open());
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"close: cannot ask \u2014 the event loop is gone: closed"});
}

TEST_F(CloseFlowTest, RepeatedClicksDuringTheTaskStartNothing) {
  shell.losses = game();
  flow.intercept_close_request();
  // This click comes before the check has run, the third one while the ask awaits its
  // acknowledgement. Both find the task slot taken, hence one check and one ask.
  flow.intercept_close_request();
  shell.advance(milliseconds(1000));
  flow.intercept_close_request();
  shell.advance(milliseconds(0));
  EXPECT_EQ(shell.checks, 1);
  EXPECT_EQ(shell.asks.size(), 1u);
  EXPECT_TRUE(flow.ask_shown(1));
  // The ask went out at clock 0, so its 3000 ms wait is over when this step ends at 4000.
  shell.advance(milliseconds(3000));  // the task ends after its wait
  flow.intercept_close_request();
  shell.advance(milliseconds(0));
  ASSERT_EQ(shell.asks.size(), 2u);
  EXPECT_EQ(shell.asks[1].generation, 2u);
  flow.cancel(1);  // a stale cancel leaves the newer question alone
  EXPECT_TRUE(flow.question_open());
  EXPECT_FALSE(flow.ask_shown(1));
}

TEST_F(CloseFlowTest, CheckThatNeverFinishesCountsAsUnchecked) {
  // Drops the work instead of queueing it, so no result ever arrives and the limit timer has to
  // move the flow on.
  class Hanging : public FakeShell {
   public:
    void run_blocking(std::function<void()>) override {}  // never runs
  } hanging;
  CloseFlow f(hanging);
  f.intercept_close_request();
  // Lands exactly on kCloseCheckLimit. The wait for an acknowledgement starts from here, so the
  // native dialog is due at 8000.
  hanging.advance(milliseconds(5000));
  ASSERT_EQ(hanging.asks.size(), 1u);
  EXPECT_TRUE(hanging.asks[0].losses.unchecked);
  EXPECT_FALSE(hanging.asks[0].losses.games);
  EXPECT_EQ(log.lines()[0], "close: the check took longer than 5s \u2014 asking as unchecked");
  hanging.advance(milliseconds(3000));
  ASSERT_EQ(hanging.dialogs.size(), 1u);
  EXPECT_EQ(hanging.dialogs[0].confirm, "Close Quarnel");
}

TEST_F(CloseFlowTest, ConfirmationReasksOnlyForSomethingNew) {
  CloseLosses one_server;
  one_server.servers = 1;
  shell.losses = one_server;
  shell.losses.servers = 2;  // more servers than shown is not new
  std::optional<Result<void>> outcome;
  // No question with generation 7 was ever raised, and the exit still happens: what counts is the
  // shown losses against a fresh check.
  flow.confirm(7, one_server, [&](Result<void> r) { outcome = std::move(r); });
  shell.advance(milliseconds(0));
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(shell.exits, 1);

  // The game was not among the shown losses, so the flow asks again instead of exiting. The
  // outcome is still a success, and exits stays at 1 from the first confirmation.
  shell.losses = game();
  shell.losses.servers = 1;
  outcome.reset();
  flow.confirm(7, one_server, [&](Result<void> r) { outcome = std::move(r); });
  shell.advance(milliseconds(0));
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(shell.exits, 1);
  ASSERT_EQ(shell.asks.size(), 1u);
  EXPECT_TRUE(shell.asks[0].losses.games);
  // The new ask carries the full losses, including the server that was already shown.
  EXPECT_EQ(shell.asks[0].losses.servers, 1u);

  shell.relocation_state = Relocation::Running;
  // No advance follows: the refusal has to reach the callback within the call, replacing the
  // successful outcome left from before. It also closes the question.
  flow.confirm(shell.asks[0].generation, game(), [&](Result<void> r) { outcome = std::move(r); });
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().message(),
            "the data folder is being moved; wait for it to finish or restart Quarnel");
  EXPECT_FALSE(flow.question_open());
}

TEST(CloseTexts, LinesButtonsAndFallbacks) {
  const CloseLabels en = default_close_labels();
  CloseLosses three;
  three.servers = 3;
  three.unchecked = true;
  auto texts = native_close_texts(three, en);
  EXPECT_EQ(texts.message, en.servers_many + "\n\n" + en.unchecked);
  EXPECT_EQ(texts.title, "Close Quarnel?");

  CloseLabels sent = en;
  // Empty and blank texts give way to the defaults, while " Один сервер " keeps its outer spaces:
  // blankness is tested, but the text is not trimmed.
  sent.title = "";
  sent.cancel = "";
  sent.games = "   ";
  sent.servers_one = " Один сервер ";
  CloseLosses both = game();
  both.servers = 1;
  texts = native_close_texts(both, sent);
  EXPECT_EQ(texts, (NativeCloseTexts{"Close Quarnel?", en.games + "\n\n Один сервер ",
                                     "Close everything", "Cancel"}));
  sent = en;
  // Two buttons reading the same could not be told apart, so both return to their defaults, not
  // just one.
  sent.close_quarnel = "Same";
  sent.cancel = "Same";
  CloseLosses unchecked;
  unchecked.unchecked = true;
  texts = native_close_texts(unchecked, sent);
  EXPECT_EQ(texts.confirm, "Close Quarnel");
  EXPECT_EQ(texts.cancel, "Cancel");
}

}  // namespace
}  // namespace quarnel::app

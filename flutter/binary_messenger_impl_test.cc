#include "flutter/binary_messenger_impl.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standins/engine/test_control.h"

namespace flutter {
namespace {

using corvane_test::AppReplies;
using corvane_test::AppSend;

// Takes the characters without a terminating zero: Bytes("m") is one byte long.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The messenger over a live stand-in engine, with the test playing the
// application's side.
class BinaryMessengerImplTest : public ::testing::Test {
 protected:
  // The engine comes first because the wrapper borrows its messenger handle.
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    handle_ = FlutterDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<BinaryMessengerImpl>(handle_);
  }

  void TearDown() override {
    // The wrapper goes only once the engine delivers nothing more.
    DestroyEngine();
    messenger_.reset();
  }

  // May run twice: clearing engine_ turns the call from TearDown into a no-op after a test has
  // shut the engine down itself.
  void DestroyEngine() {
    if (engine_) FlutterDesktopEngineDestroy(engine_);
    engine_ = nullptr;
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  // Borrowed from engine_. The tests use it to look at the engine's side of a channel, also when
  // messenger_ is gone.
  FlutterDesktopMessengerRef handle_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

TEST_F(BinaryMessengerImplTest, HandlerReceivesMessageAndAnswers) {
  std::vector<std::vector<uint8_t>> received;
  messenger_->SetChannelHandler(
      "ch",
      [&received](const uint8_t* message, size_t size, ReplyCallback reply) {
        // Copies the bytes, so the comparison can wait until the handler has returned.
        received.emplace_back(message, message + size);
        const std::vector<uint8_t> answer = Bytes("answer");
        reply(answer.data(), answer.size());
      });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("question"), &replies));
  // The handler runs here, and its answer reaches |replies| within the same run.
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(received, std::vector<std::vector<uint8_t>>{Bytes("question")});
  EXPECT_EQ(replies.replies,
            std::vector<std::vector<uint8_t>>{Bytes("answer")});
  EXPECT_EQ(CorvaneTestGetUnlockedResponseCount(handle_), 0)
      << "answered outside the messenger lock";
}

TEST_F(BinaryMessengerImplTest, SecondHandlerReplacesTheFirst) {
  int first_calls = 0;
  int second_calls = 0;
  // The first handler's capture holds a second reference, so the count falls from 2 to 1 when that
  // handler is destroyed.
  auto first_token = std::make_shared<int>(0);
  messenger_->SetChannelHandler(
      "ch", [&first_calls, first_token](const uint8_t*, size_t, ReplyCallback) {
        ++first_calls;
      });
  messenger_->SetChannelHandler(
      "ch", [&second_calls](const uint8_t*, size_t, ReplyCallback) {
        ++second_calls;
      });
  // Checked before any message is sent: the replacing call itself destroys the old handler, as its
  // local slot goes out of scope.
  EXPECT_EQ(first_token.use_count(), 1) << "the first handler was kept";
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), nullptr));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(first_calls, 0);
  EXPECT_EQ(second_calls, 1);
}

// A handler that replaces or removes its own channel's handler while it
// runs finishes with its own state intact (under ASan a use of the destroyed
// handler would be reported); the change applies from the next message.
TEST_F(BinaryMessengerImplTest, HandlerMayReplaceOrRemoveItselfWhileRunning) {
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "remove");
    std::vector<std::string> calls;
    // Held by the first handler only.
    auto name = std::make_shared<std::string>("first");
    messenger_->SetChannelHandler(
        "ch", [this, &calls, name, replace](const uint8_t*, size_t,
                                            ReplyCallback reply) {
          ChannelHandler second;
          if (replace) {
            second = [&calls](const uint8_t*, size_t, ReplyCallback reply) {
              calls.push_back("second");
              const uint8_t answer[] = {2};
              reply(answer, sizeof(answer));
            };
          }
          // Takes this handler's own slot out of the table in mid-call. ForwardIncomingMessage
          // holds a reference of its own, so the captures used below, |name| and |calls|, stay
          // alive until the handler returns. When |second| is empty, the call is a removal.
          messenger_->SetChannelHandler("ch", std::move(second));
          calls.push_back(*name);
          const uint8_t answer[] = {1};
          reply(answer, sizeof(answer));
        });
    AppReplies replies;
    ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), &replies));
    CorvaneTestRunPendingTasks();
    // The last reference to the first handler was the one held for the running call, and it went
    // when that call returned.
    EXPECT_EQ(name.use_count(), 1) << "the first handler was kept";
    // After a removal the engine has no callback for the channel, so the second message is refused
    // and adds nothing to |replies|.
    EXPECT_EQ(AppSend(engine_, "ch", Bytes("m"), &replies), replace);
    CorvaneTestRunPendingTasks();

    if (replace) {
      EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
      EXPECT_EQ(replies.replies, (std::vector<std::vector<uint8_t>>{{1}, {2}}));
    } else {
      EXPECT_EQ(calls, std::vector<std::string>{"first"});
      EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{1}});
    }
    EXPECT_EQ(CorvaneTestHasChannelCallback(handle_, "ch"), replace);
    // The second handler refers to this pass's |calls|, so it has to go before |calls| does.
    messenger_->SetChannelHandler("ch", nullptr);
  }
}

// Runs |on_destroy| from its destructor: the state a handler captures to
// clean up after itself.
class CleanUp {
 public:
  explicit CleanUp(std::function<void()> on_destroy)
      : on_destroy_(std::move(on_destroy)) {}
  // Runs once per object, so a copied CleanUp would act twice. The test below therefore captures
  // it through a shared_ptr, which lets copies of the handler share one object.
  ~CleanUp() { on_destroy_(); }

 private:
  std::function<void()> on_destroy_;
};

// A handler whose captured state removes its own channel when it goes:
// replaced, removed, or destroyed with the messenger. Under ASan, a handler
// destroyed inside the table's update is reported as a use of freed memory.
TEST_F(BinaryMessengerImplTest, HandlerMayRemoveItsChannelFromItsDestructor) {
  enum class Change { kReplace, kRemove, kDestroyMessenger };
  for (Change change :
       {Change::kReplace, Change::kRemove, Change::kDestroyMessenger}) {
    SCOPED_TRACE(static_cast<int>(change));
    // Makes a new wrapper after a pass that destroyed the old one, so the order of the cases does
    // not matter.
    if (!messenger_)
      messenger_ = std::make_unique<BinaryMessengerImpl>(handle_);
    // The clean-up needs the raw pointer: unique_ptr's reset clears messenger_ before it runs the
    // destructor, and the clean-up is called from within that destructor.
    BinaryMessengerImpl* messenger = messenger_.get();
    int clean_ups = 0;
    auto clean_up = std::make_shared<CleanUp>([messenger, &clean_ups] {
      ++clean_ups;
      messenger->SetChannelHandler("ch", nullptr);
    });
    messenger->SetChannelHandler(
        "ch", [clean_up](const uint8_t*, size_t, ReplyCallback) {});
    clean_up.reset();  // Held by the handler only.

    int second_calls = 0;
    switch (change) {
      case Change::kReplace:
        // The new handler is stored and registered before the old one is destroyed. The old one's
        // clean-up then removes the new handler, which is why |second_calls| stays 0.
        messenger->SetChannelHandler(
            "ch", [&second_calls](const uint8_t*, size_t, ReplyCallback) {
              ++second_calls;
            });
        break;
      case Change::kRemove:
        // The clean-up makes a nested removal, which finds the entry already erased and just
        // clears the engine's callback once more.
        messenger->SetChannelHandler("ch", nullptr);
        break;
      case Change::kDestroyMessenger:
        // The destructor sets destroying_ before it drops the handlers, so the clean-up's call
        // returns at once and changes neither the table nor the engine.
        messenger_.reset();
        break;
    }
    EXPECT_EQ(clean_ups, 1);
    // This pass leaves the engine's callback registered and the wrapper gone, so the checks below
    // do not apply to it.
    if (change == Change::kDestroyMessenger) continue;
    // The clean-up ran last and removed the channel: the engine has no
    // callback into the table for it, and a message finds no handler.
    EXPECT_FALSE(CorvaneTestHasChannelCallback(handle_, "ch"));
    EXPECT_FALSE(AppSend(engine_, "ch", Bytes("m"), nullptr));
    CorvaneTestRunPendingTasks();
    EXPECT_EQ(second_calls, 0);
  }
}

TEST_F(BinaryMessengerImplTest, EmptyHandlerRemovesEntryAndEngineCallback) {
  auto token = std::make_shared<int>(0);
  messenger_->SetChannelHandler(
      "ch", [token](const uint8_t*, size_t, ReplyCallback) {});
  EXPECT_TRUE(CorvaneTestHasChannelCallback(handle_, "ch"));
  messenger_->SetChannelHandler("ch", nullptr);
  // The handler was destroyed together with its table entry, inside the removing call.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(CorvaneTestHasChannelCallback(handle_, "ch"));
  EXPECT_FALSE(AppSend(engine_, "ch", Bytes("m"), nullptr));

  // A channel the wrapper never had: the engine callback is cleared anyway.
  FlutterDesktopMessengerSetCallback(
      handle_, "foreign",
      [](FlutterDesktopMessengerRef, const FlutterDesktopMessage*, void*) {},
      nullptr);
  messenger_->SetChannelHandler("foreign", nullptr);
  EXPECT_FALSE(CorvaneTestHasChannelCallback(handle_, "foreign"));
}

TEST_F(BinaryMessengerImplTest, SecondAnswerIsIgnoredWithOneMessage) {
  messenger_->SetChannelHandler(
      "ch", [](const uint8_t*, size_t, ReplyCallback reply) {
        const uint8_t first[] = {1};
        const uint8_t second[] = {2};
        reply(first, sizeof(first));
        // The first call set the shared response handle to null, so this one prints the error and
        // sends nothing.
        reply(second, sizeof(second));
      });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), &replies));
  testing::internal::CaptureStderr();
  CorvaneTestRunPendingTasks();
  // Compares the whole captured output, so a missing line or an extra one fails too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Response can be set only once. Ignoring duplicate "
            "response.\n");
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{1}});
}

// The engine frees a response handle once it is answered: a copy of the
// reply callable must not answer again (the stand-in engine records any
// answer through a used-up handle).
TEST_F(BinaryMessengerImplTest, CopiesOfOneReplyAnswerOnceBetweenThem) {
  messenger_->SetChannelHandler(
      "ch", [](const uint8_t*, size_t, ReplyCallback reply) {
        ReplyCallback copy = reply;
        const uint8_t first[] = {1};
        const uint8_t second[] = {2};
        copy(first, sizeof(first));
        // |copy| and |reply| point to one ReplyState, so the answer through |copy| has used up the
        // handle for both.
        reply(second, sizeof(second));
      });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), &replies));
  testing::internal::CaptureStderr();
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Response can be set only once. Ignoring duplicate "
            "response.\n");
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{1}});
  EXPECT_EQ(CorvaneTestTakeMisusedResponseCount(), 0);
}

TEST_F(BinaryMessengerImplTest, AnswerFromAnotherThreadArrives) {
  std::thread answering;
  messenger_->SetChannelHandler(
      "ch", [&answering](const uint8_t*, size_t, ReplyCallback reply) {
        // Moved into the thread, the reply outlives the handler call; its ReplyState keeps a
        // counted reference to the messenger handle meanwhile.
        answering = std::thread([reply = std::move(reply)] {
          const uint8_t answer[] = {42};
          reply(answer, sizeof(answer));
        });
      });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), &replies));
  CorvaneTestRunPendingTasks();
  // join throws on a thread that was never started, which is the state of |answering| if the
  // handler did not run.
  ASSERT_TRUE(answering.joinable());
  answering.join();
  EXPECT_EQ(CorvaneTestGetUnlockedResponseCount(handle_), 0)
      << "answered outside the messenger lock";
  // The answer may have been sent after the earlier run ended, so the queue is run once more.
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{42}});
}

TEST_F(BinaryMessengerImplTest, UnusedAnswerHoldsMessengerUntilDestroyed) {
  ReplyCallback kept;
  messenger_->SetChannelHandler(
      "ch", [&kept](const uint8_t*, size_t, ReplyCallback reply) {
        kept = std::move(reply);
      });
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), nullptr));
  CorvaneTestRunPendingTasks();
  ASSERT_TRUE(kept);
  // The reference taken by the ReplyState inside |kept| comes on top of the one that is still
  // there at the end of the test.
  EXPECT_EQ(CorvaneTestGetMessengerRefCount(handle_), 2);
  ReplyCallback copy = kept;
  // Copying the callable copies the shared_ptr to its ReplyState, not the state, so AddRef is not
  // called again.
  EXPECT_EQ(CorvaneTestGetMessengerRefCount(handle_), 2)
      << "copies share one reference";
  kept = nullptr;
  copy = nullptr;
  EXPECT_EQ(CorvaneTestGetMessengerRefCount(handle_), 1);
}

TEST_F(BinaryMessengerImplTest, AnswerAfterEngineShutdownIsDroppedSilently) {
  ReplyCallback kept;
  messenger_->SetChannelHandler(
      "ch", [&kept](const uint8_t*, size_t, ReplyCallback reply) {
        kept = std::move(reply);
      });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), &replies));
  CorvaneTestRunPendingTasks();
  ASSERT_TRUE(kept);
  // |kept| still holds an unanswered response here, and its reference keeps the messenger handle
  // valid for the calls below.
  DestroyEngine();

  testing::internal::CaptureStderr();
  const uint8_t answer[] = {1};
  kept(answer, sizeof(answer));
  // No duplicate error is printed here either: availability is tested before the used-up handle,
  // and both calls return at that first test.
  kept(answer, sizeof(answer));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(replies.replies.empty());
  kept = nullptr;  // Gives the last reference to the handle back.
}

// Send: (has an application handler, passes a reply) -> what happens.
TEST_F(BinaryMessengerImplTest, SendDeliversAndRepliesOrDropsTheReply) {
  struct Case {
    bool app_handles;
    bool with_reply;
    bool expect_delivered;
    bool expect_reply;
  };
  // In the last row no application handler is set: the send is refused, so neither a delivery nor
  // a reply is expected.
  const Case cases[] = {
      {true, false, true, false},
      {true, true, true, true},
      {false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "app_handles=" << c.app_handles
                                      << " with_reply=" << c.with_reply);
    const CorvaneAppHostApi* app = CorvaneTestGetAppHostApi(engine_);
    struct AppSide {
      const CorvaneAppHostApi* app;
      int delivered = 0;
    } app_side{app};
    CorvaneAppMessageHandler echo =
        [](const char*, const uint8_t* data, size_t size,
           CorvaneAppResponse* response, void* user_data) {
          auto* side = static_cast<AppSide*>(user_data);
          ++side->delivered;
          // Responds with the message's own bytes, also when the sender passed no reply. That is
          // why |reply_bytes| must equal |message| below.
          side->app->respond(side->app->host, response, data, size);
        };
    app->set_message_handler(app->host, "app", c.app_handles ? echo : nullptr,
                             &app_side);

    int reply_calls = 0;
    std::vector<uint8_t> reply_bytes;
    auto token = std::make_shared<int>(0);
    ReplyCallback reply;
    if (c.with_reply) {
      reply = [&reply_calls, &reply_bytes, token](const uint8_t* data,
                                                  size_t size) {
        ++reply_calls;
        reply_bytes.assign(data, data + size);
      };
    }
    const std::vector<uint8_t> message = Bytes("ping");
    // An empty |reply| makes Send take its path without a heap holder.
    messenger_->Send("app", message.data(), message.size(), std::move(reply));
    if (!c.expect_delivered) {
      // A refused send leaves the holder with Send's unique_ptr, which destroys it on return,
      // before any task has run.
      EXPECT_EQ(token.use_count(), 1) << "refused reply not destroyed at once";
    }
    CorvaneTestRunPendingTasks();
    EXPECT_EQ(app_side.delivered, c.expect_delivered ? 1 : 0);
    EXPECT_EQ(reply_calls, c.expect_reply ? 1 : 0);
    if (c.expect_reply) {
      EXPECT_EQ(reply_bytes, message);
    }
    // True in each case: the token was not captured, went with the refused holder, or went when
    // DeliverReply destroyed the holder after the call.
    EXPECT_EQ(token.use_count(), 1) << "the holder outlived the reply";
    // |app_side| lives for this pass only, so the handler that was given its address is removed
    // first.
    app->set_message_handler(app->host, "app", nullptr, nullptr);
  }
}

TEST_F(BinaryMessengerImplTest, DestroyingTheWrapperKeepsEngineCallbacks) {
  auto token = std::make_shared<int>(0);
  messenger_->SetChannelHandler(
      "ch", [token](const uint8_t*, size_t, ReplyCallback) {});
  // Frees the handlers without a call to the engine. No message may follow on this channel,
  // because the callback's |user_data| pointed into the table that is now gone.
  messenger_.reset();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_TRUE(CorvaneTestHasChannelCallback(handle_, "ch"));
}

}  // namespace
}  // namespace flutter

/*
 * Tests the message channels of an engine from both ends: the host end through the Flutter C
 * interface, the application end through AppSend and the function table in app_. Inboxes record
 * what each end receives and keep the response handle, so a test can answer later, twice or after
 * shutdown. Nothing moves until CorvaneTestRunPendingTasks runs the posted work, so the tests
 * check the state before and after that call. The last tests cover what shutdown does to pending
 * messages and to registrars.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/flutter_windows.h"
#include "standins/engine/test_control.h"

namespace {

using corvane_test::AppReplies;
using corvane_test::AppSend;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// What the host side received; its answers go out through the C interface.
struct HostInbox {
  struct Message {
    std::string channel;
    std::vector<uint8_t> bytes;
    size_t struct_size;
    const FlutterDesktopMessageResponseHandle* response;
  };
  std::vector<Message> messages;

  // Copies the channel and the bytes, because the message is valid only during the callback. The
  // response handle is kept as it is, for the test to answer.
  static void Receive(FlutterDesktopMessengerRef messenger,
                      const FlutterDesktopMessage* message, void* user_data) {
    static_cast<HostInbox*>(user_data)->messages.push_back(
        {message->channel,
         std::vector<uint8_t>(message->message,
                              message->message + message->message_size),
         message->struct_size, message->response_handle});
  }
};

// What the application side received.
struct AppInbox {
  struct Message {
    std::string channel;
    std::vector<uint8_t> bytes;
    CorvaneAppResponse* response;
  };
  std::vector<Message> messages;

  // A static function, as the C interface takes plain function pointers; the inbox itself travels
  // as user_data and has to outlive the pending deliveries.
  static void Receive(const char* channel, const uint8_t* data, size_t size,
                      CorvaneAppResponse* response, void* user_data) {
    static_cast<AppInbox*>(user_data)->messages.push_back(
        {channel, std::vector<uint8_t>(data, data + size), response});
  }
};

struct HostReplies {
  std::vector<std::vector<uint8_t>> replies;
  static void Collect(const uint8_t* data, size_t size, void* user_data) {
    auto* self = static_cast<HostReplies*>(user_data);
    // An empty reply is recorded as an empty vector, so the number of entries equals the number of
    // callbacks whatever they carried.
    if (size == 0) {
      self->replies.emplace_back();
    } else {
      self->replies.emplace_back(data, data + size);
    }
  }
};

// Gives each test an engine of its own. messenger_ and app_ are obtained from the engine without
// adding a reference, so after DestroyEngine() a test may use the messenger only if it called
// FlutterDesktopMessengerAddRef before.
class MessengerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    messenger_ = FlutterDesktopEngineGetMessenger(engine_);
    app_ = CorvaneTestGetAppHostApi(engine_);
  }

  void TearDown() override { DestroyEngine(); }

 public:
  // Public because a callback in one of the tests calls it through a MessengerTest pointer, which
  // protected access would not allow. Clearing engine_ keeps TearDown() from destroying the engine
  // a second time.
  void DestroyEngine() {
    if (engine_) {
      EXPECT_TRUE(FlutterDesktopEngineDestroy(engine_));
    }
    engine_ = nullptr;
  }

 protected:
  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopMessengerRef messenger_ = nullptr;
  const CorvaneAppHostApi* app_ = nullptr;
};

TEST_F(MessengerTest, AppMessageIsDeliveredFromTheLoopAndAnsweredOnce) {
  HostInbox inbox;
  FlutterDesktopMessengerSetCallback(messenger_, "ch", &HostInbox::Receive,
                                     &inbox);
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("hello"), &replies));
  EXPECT_TRUE(inbox.messages.empty()) << "delivered inside the send";

  // Runs the delivery. The inbox does not answer by itself, so the message then counts as
  // unanswered.
  CorvaneTestRunPendingTasks();
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].channel, "ch");
  EXPECT_EQ(inbox.messages[0].bytes, Bytes("hello"));
  EXPECT_EQ(inbox.messages[0].struct_size, sizeof(FlutterDesktopMessage));
  ASSERT_NE(inbox.messages[0].response, nullptr);
  EXPECT_EQ(CorvaneTestGetUnansweredMessageCount(engine_), 1);

  const std::vector<uint8_t> answer = Bytes("ok");
  FlutterDesktopMessengerSendResponse(messenger_, inbox.messages[0].response,
                                      answer.data(), answer.size());
  EXPECT_EQ(CorvaneTestTakeMisusedResponseCount(), 0);
  // The handle is used up: a second answer is ignored, and recorded because
  // a real engine would not survive it.
  testing::internal::CaptureStderr();
  FlutterDesktopMessengerSendResponse(messenger_, inbox.messages[0].response,
                                      answer.data(), answer.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Stand-in engine: a response handle was answered twice.\n");
  EXPECT_EQ(CorvaneTestTakeMisusedResponseCount(), 1);
  EXPECT_EQ(CorvaneTestGetUnansweredMessageCount(engine_), 0);
  // Neither call was made under FlutterDesktopMessengerLock, and the refused answer counts as
  // well, which gives 2.
  EXPECT_EQ(CorvaneTestGetUnlockedResponseCount(messenger_), 2);
  EXPECT_TRUE(replies.replies.empty()) << "answered inside SendResponse";
  // The reply is posted like any delivery. Two answers were given, but only the first one reaches
  // the sender.
  CorvaneTestRunPendingTasks();
  ASSERT_EQ(replies.replies.size(), 1u);
  EXPECT_EQ(replies.replies[0], answer);
}

TEST_F(MessengerTest, AppMessageOnChannelWithoutHostCallbackIsRefused) {
  HostInbox inbox;
  // Refused at the send itself, so there is no slot and nothing is queued for the callback
  // registered next.
  EXPECT_FALSE(AppSend(engine_, "ch", Bytes("x"), nullptr));
  FlutterDesktopMessengerSetCallback(messenger_, "ch", &HostInbox::Receive,
                                     &inbox);
  EXPECT_TRUE(CorvaneTestHasChannelCallback(messenger_, "ch"));
  // A null callback removes the registration, which puts the channel back to refusing sends.
  FlutterDesktopMessengerSetCallback(messenger_, "ch", nullptr, nullptr);
  EXPECT_FALSE(CorvaneTestHasChannelCallback(messenger_, "ch"));
  EXPECT_FALSE(AppSend(engine_, "ch", Bytes("x"), nullptr));
  CorvaneTestRunPendingTasks();
  EXPECT_TRUE(inbox.messages.empty());
}

TEST_F(MessengerTest, HostMessageReachesAppHandlerAndReplyComesOnce) {
  HostReplies replies;
  const std::vector<uint8_t> message = Bytes("ping");
  // Refused before a handler exists; the single reply expected at the end also shows that this
  // attempt never calls Collect.
  EXPECT_FALSE(FlutterDesktopMessengerSendWithReply(
      messenger_, "app", message.data(), message.size(), &HostReplies::Collect,
      &replies))
      << "nobody handles the channel yet";

  AppInbox inbox;
  app_->set_message_handler(app_->host, "app", &AppInbox::Receive, &inbox);
  ASSERT_TRUE(FlutterDesktopMessengerSendWithReply(
      messenger_, "app", message.data(), message.size(), &HostReplies::Collect,
      &replies));
  // This send has no reply callback, yet its message still arrives with a response slot that the
  // application can answer.
  EXPECT_TRUE(FlutterDesktopMessengerSend(messenger_, "app", message.data(),
                                          message.size()));
  EXPECT_TRUE(inbox.messages.empty());
  CorvaneTestRunPendingTasks();
  ASSERT_EQ(inbox.messages.size(), 2u);
  EXPECT_EQ(inbox.messages[0].channel, "app");
  EXPECT_EQ(inbox.messages[0].bytes, message);

  const std::vector<uint8_t> answer = Bytes("pong");
  // Three answers lead to one reply: the first goes to Collect, the second belongs to the send
  // without a callback, and the third names a slot that is already used up.
  for (const AppInbox::Message& received : inbox.messages) {
    app_->respond(app_->host, received.response, answer.data(), answer.size());
  }
  app_->respond(app_->host, inbox.messages[0].response, answer.data(),
                answer.size());
  CorvaneTestRunPendingTasks();
  ASSERT_EQ(replies.replies.size(), 1u);
  EXPECT_EQ(replies.replies[0], answer);
}

TEST_F(MessengerTest, HandleOutlivesEngineAndReportsUnavailable) {
  FlutterDesktopMessengerRef kept = FlutterDesktopMessengerAddRef(messenger_);
  EXPECT_EQ(kept, messenger_);
  // One reference is the engine's and one was just added. Destroying the engine gives up the
  // first, so the count falls from 2 to 1 and the handle stays valid.
  EXPECT_EQ(CorvaneTestGetMessengerRefCount(kept), 2);
  EXPECT_TRUE(FlutterDesktopMessengerIsAvailable(kept));

  HostInbox inbox;
  FlutterDesktopMessengerSetCallback(messenger_, "ch", &HostInbox::Receive,
                                     &inbox);
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), &replies));
  CorvaneTestRunPendingTasks();
  ASSERT_EQ(inbox.messages.size(), 1u);
  // The message has been delivered but not answered, so shutdown frees its slot and the handle in
  // the inbox becomes stale.
  DestroyEngine();

  EXPECT_EQ(CorvaneTestGetMessengerRefCount(kept), 1);
  EXPECT_FALSE(FlutterDesktopMessengerIsAvailable(kept));
  const std::vector<uint8_t> late = Bytes("late");
  EXPECT_FALSE(
      FlutterDesktopMessengerSend(kept, "ch", late.data(), late.size()));
  // Locking still works on a messenger whose engine is gone, so a late answer can follow the usual
  // lock, answer, unlock sequence.
  EXPECT_EQ(FlutterDesktopMessengerLock(kept), kept);
  testing::internal::CaptureStderr();
  FlutterDesktopMessengerSendResponse(kept, inbox.messages[0].response,
                                      late.data(), late.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Stand-in engine: a message was answered after the engine shut "
            "down.\n");
  FlutterDesktopMessengerUnlock(kept);
  EXPECT_EQ(CorvaneTestTakeMisusedResponseCount(), 1);
  // Shows that the late answer was dropped and not merely queued.
  CorvaneTestRunPendingTasks();
  EXPECT_TRUE(replies.replies.empty());
  // Gives up the last reference, so kept and messenger_ must not be used from here on.
  FlutterDesktopMessengerRelease(kept);
}

TEST_F(MessengerTest, AnswerFromAnotherThreadArrives) {
  HostInbox inbox;
  FlutterDesktopMessengerSetCallback(messenger_, "ch", &HostInbox::Receive,
                                     &inbox);
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("m"), &replies));
  CorvaneTestRunPendingTasks();
  ASSERT_EQ(inbox.messages.size(), 1u);

  std::thread answering([this, &inbox] {
    // Holding the lock from the availability check to the answer keeps the engine from shutting
    // down in between, because Detach() needs the same lock.
    FlutterDesktopMessengerRef locked = FlutterDesktopMessengerLock(messenger_);
    EXPECT_TRUE(FlutterDesktopMessengerIsAvailable(locked));
    const uint8_t answer[] = {7};
    FlutterDesktopMessengerSendResponse(locked, inbox.messages[0].response,
                                        answer, sizeof(answer));
    FlutterDesktopMessengerUnlock(locked);
  });
  // Joining first means that the answer has been posted before the test looks at the counter and
  // runs the loop.
  answering.join();
  // The answering thread held the lock, so its answer is not counted as unlocked.
  EXPECT_EQ(CorvaneTestGetUnlockedResponseCount(messenger_), 0);
  CorvaneTestRunPendingTasks();
  ASSERT_EQ(replies.replies.size(), 1u);
  EXPECT_EQ(replies.replies[0], std::vector<uint8_t>{7});
}

TEST_F(MessengerTest, HostCallbackThatEndsTheEngineStopsLaterDeliveries) {
  // Carries the fixture into the callback, which cannot capture anything because it is passed as a
  // plain function pointer.
  struct Context {
    MessengerTest* test;
    int calls = 0;
  } context{this};
  FlutterDesktopMessengerSetCallback(
      messenger_, "ch",
      [](FlutterDesktopMessengerRef, const FlutterDesktopMessage*,
         void* user_data) {
        auto* context = static_cast<Context*>(user_data);
        ++context->calls;
        context->test->DestroyEngine();
      },
      &context);
  AppReplies replies;
  // Both messages are queued before the loop runs, so the second is still waiting when the
  // callback for the first destroys the engine.
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("1"), &replies));
  ASSERT_TRUE(AppSend(engine_, "ch", Bytes("2"), &replies));
  CorvaneTestRunPendingTasks();
  // One call for two accepted sends: the second delivery is dropped. Neither message was answered,
  // so no reply comes either.
  EXPECT_EQ(context.calls, 1);
  EXPECT_TRUE(replies.replies.empty());
}

TEST_F(MessengerTest, RegistrarsArePerNameAndEndWithTheEngine) {
  FlutterDesktopPluginRegistrarRef first =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "First");
  FlutterDesktopPluginRegistrarRef second =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "Second");
  EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(engine_, "First"), first);
  EXPECT_NE(first, second);
  // Each request is logged, including the repeated one that returned an existing registrar: two
  // registrars, three lookups.
  ASSERT_EQ(CorvaneTestGetRegistrarLookupCount(engine_), 3);
  EXPECT_STREQ(CorvaneTestGetRegistrarLookup(engine_, 0), "First");
  EXPECT_STREQ(CorvaneTestGetRegistrarLookup(engine_, 1), "Second");
  EXPECT_STREQ(CorvaneTestGetRegistrarLookup(engine_, 2), "First");

  // Every registrar shares the engine's channel table.
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetMessenger(first), messenger_);
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetMessenger(second), messenger_);
  EXPECT_EQ(FlutterDesktopRegistrarGetTextureRegistrar(first),
            FlutterDesktopRegistrarGetTextureRegistrar(second));
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetView(first), nullptr);

  // The handler receives nothing but the registrar and cannot capture, so it reports through these
  // statics. They keep their values between runs and are therefore set again below before use.
  static std::vector<FlutterDesktopPluginRegistrarRef>* destroyed;
  static bool messenger_available_in_handler;
  std::vector<FlutterDesktopPluginRegistrarRef> order;
  destroyed = &order;
  messenger_available_in_handler = true;
  auto handler = [](FlutterDesktopPluginRegistrarRef registrar) {
    destroyed->push_back(registrar);
    // Combined with &=, so a single handler that finds the messenger unavailable turns the final
    // result false.
    messenger_available_in_handler &= FlutterDesktopMessengerIsAvailable(
        FlutterDesktopPluginRegistrarGetMessenger(registrar));
  };
  // Set on second before first, while the expected order is first, then second: the order of these
  // calls does not decide the order of destruction. Setting it twice on first must replace and not
  // add, or order would have three entries.
  FlutterDesktopPluginRegistrarSetDestructionHandler(second, handler);
  FlutterDesktopPluginRegistrarSetDestructionHandler(first, handler);
  FlutterDesktopPluginRegistrarSetDestructionHandler(first, handler);
  EXPECT_EQ(CorvaneTestGetDestructionHandlerSetCount(first), 2);
  DestroyEngine();
  EXPECT_EQ(order,
            (std::vector<FlutterDesktopPluginRegistrarRef>{first, second}));
  // Destruction handlers run while the messenger is still available, so a plugin can use its
  // channels during its own cleanup.
  EXPECT_TRUE(messenger_available_in_handler);
}

}  // namespace

/*
 * Drives ValueChannel through a test engine, from the app's send to the bytes of the answer.
 * AppSend submits a message, CorvaneTestRunPendingTasks lets handlers and answers run, and
 * AppReplies collects what came back, so replies are checked only after the tasks have run. The
 * cases cover null and late answers, removing or replacing a handler, and answering twice. Two
 * small codecs, one returning null and one throwing, exercise the failure paths.
 */
#include "flutter/value_channel.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/binary_messenger_impl.h"
#include "flutter/standard_message_codec.h"
#include "standins/engine/test_control.h"

namespace flutter {
namespace {

using corvane_test::AppReplies;
using corvane_test::AppSend;

// This codec lives as long as the process, so it outlasts any handler registered with it.
const StandardMessageCodec& Codec() {
  return StandardMessageCodec::ForSerializer();
}

// Copies the bytes out, because the unique_ptr that owns them is a temporary. The dereference
// relies on the standard codec's Encode, which always returns a vector.
std::vector<uint8_t> Encode(const EncodableValue& value) {
  return *Codec().Encode(value);
}

// A codec that can turn nothing into a value.
class RefusingCodec : public MessageCodec<EncodableValue> {
 public:
  std::unique_ptr<EncodableValue> Decode(const uint8_t*,
                                         size_t) const override {
    return nullptr;
  }
  // An undecodable message is answered without encoding anything, so this result plays no part in
  // the empty answer.
  std::unique_ptr<std::vector<uint8_t>> Encode(
      const EncodableValue&) const override {
    return std::make_unique<std::vector<uint8_t>>();
  }
};

class ValueChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    messenger_ = std::make_unique<BinaryMessengerImpl>(
        FlutterDesktopEngineGetMessenger(engine_));
  }
  void TearDown() override {
    // The engine goes first, so the messenger still exists while the engine is being destroyed.
    FlutterDesktopEngineDestroy(engine_);
    messenger_.reset();
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
};

TEST_F(ValueChannelTest, NullAnswerIsTheSingleByte00) {
  ValueChannel(messenger_.get(), "ch", &Codec())
      .SetValueHandler([](const EncodableValue&, ValueReply reply) {
        reply(EncodableValue());
      });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Encode(EncodableValue(1)), &replies));
  CorvaneTestRunPendingTasks();
  // The standard encoding of null is one byte long, which tells it apart from the zero-byte answer
  // to an undecodable message.
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{0x00}});
}

TEST_F(ValueChannelTest, HandlerGetsDecodedValueAndAnswersLater) {
  const EncodableValue request(
      EncodableValueList{EncodableValue("name"), EncodableValue(true)});
  EncodableValue seen;
  ValueReply kept;
  {
    // The registration outlives the channel object.
    ValueChannel channel(messenger_.get(), "ch", &Codec());
    channel.SetValueHandler(
        [&seen, &kept](const EncodableValue& message, ValueReply reply) {
          // The message is valid only until the handler returns, so both it and the reply are
          // copied out for use after the tasks have run.
          seen = message;
          kept = reply;
        });
  }
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Encode(request), &replies));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(Encode(seen), Encode(request));
  ASSERT_TRUE(kept);
  // Returning from the handler sends nothing; the answer goes out only when the kept reply is
  // called.
  EXPECT_TRUE(replies.replies.empty());

  const EncodableValue answer(EncodableValueList{EncodableValue(int32_t{7})});
  kept(answer);
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{Encode(answer)});
}

TEST_F(ValueChannelTest, EmptyHandlerRemovesTheChannel) {
  ValueChannel channel(messenger_.get(), "ch", &Codec());
  int calls = 0;
  channel.SetValueHandler(
      [&calls](const EncodableValue&, ValueReply) { ++calls; });
  channel.SetValueHandler(nullptr);
  // With no handler under the name, the send itself reports failure, so there are no replies to
  // collect.
  EXPECT_FALSE(AppSend(engine_, "ch", Encode(EncodableValue()), nullptr));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, 0);
}

// The running handler stays alive (ASan would report it otherwise) and the
// new one takes the next message.
TEST_F(ValueChannelTest, HandlerMayReplaceItselfWhileRunning) {
  std::vector<std::string> calls;
  auto name = std::make_shared<std::string>("first");  // Held by the first.
  ValueChannel channel(messenger_.get(), "ch", &Codec());
  // Capturing name by value ties its use count to this lambda's life. Once the replaced handler
  // and all its copies are destroyed, only the test's own pointer is left and the count is 1.
  channel.SetValueHandler([&channel, &calls, name](const EncodableValue&,
                                                   ValueReply reply) {
    channel.SetValueHandler([&calls](const EncodableValue&, ValueReply reply) {
      calls.push_back("second");
      reply(EncodableValue(2));
    });
    // Reads a capture and uses the reply after the replacement, which would touch freed memory if
    // replacing a handler destroyed the running one.
    calls.push_back(*name);
    reply(EncodableValue(1));
  });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Encode(EncodableValue()), &replies));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(name.use_count(), 1) << "the first handler was kept";
  ASSERT_TRUE(AppSend(engine_, "ch", Encode(EncodableValue()), &replies));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(replies.replies,
            (std::vector<std::vector<uint8_t>>{Encode(EncodableValue(1)),
                                               Encode(EncodableValue(2))}));
}

TEST_F(ValueChannelTest, CopiesOfOneValueReplyAnswerOnceBetweenThem) {
  ValueChannel(messenger_.get(), "ch", &Codec())
      .SetValueHandler([](const EncodableValue&, ValueReply reply) {
        // A ValueReply keeps no record of having been called. Each copy holds a copy of the same
        // ReplyCallback, so the duplicate has to be caught beneath this layer; the first call
        // wins, whichever copy makes it.
        ValueReply copy = reply;
        copy(EncodableValue(1));
        reply(EncodableValue(2));
      });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Encode(EncodableValue()), &replies));
  // Capturing starts just before the tasks run, because that is when the handler answers twice.
  testing::internal::CaptureStderr();
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Response can be set only once. Ignoring duplicate "
            "response.\n");
  EXPECT_EQ(replies.replies,
            std::vector<std::vector<uint8_t>>{Encode(EncodableValue(1))});
  EXPECT_EQ(CorvaneTestTakeMisusedResponseCount(), 0);
}

TEST_F(ValueChannelTest, UndecodableMessageIsAnsweredEmpty) {
  // The registration keeps a bare pointer to this codec, so it has to live until the message has
  // been delivered.
  RefusingCodec codec;
  int calls = 0;
  ValueChannel(messenger_.get(), "broken", &codec)
      .SetValueHandler(
          [&calls](const EncodableValue&, ValueReply) { ++calls; });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "broken", {1, 2, 3}, &replies));
  testing::internal::CaptureStderr();
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to decode message on channel broken\n");
  EXPECT_EQ(calls, 0);
  // The inner braces are one answer of zero bytes; a sender left without an answer would give an
  // empty outer vector instead.
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{}});
}

// A codec whose decoding raises a standard error, as an extension does for
// a malformed value of its own class.
class ThrowingCodec : public RefusingCodec {
 public:
  std::unique_ptr<EncodableValue> Decode(const uint8_t*,
                                         size_t) const override {
    // std::invalid_argument derives from std::exception, so the channel's catch clause takes it,
    // and what() returns this text for the error handler.
    throw std::invalid_argument("test decode error");
  }
  // Encodes for real, so that the error handler's answer carries its text. The inherited version
  // would produce no bytes, and the answer would look like the empty one.
  std::unique_ptr<std::vector<uint8_t>> Encode(
      const EncodableValue& value) const override {
    return Codec().Encode(value);
  }
};

TEST_F(ValueChannelTest, DecodeErrorGoesToTheDecodeErrorHandler) {
  ThrowingCodec codec;
  int calls = 0;
  ValueChannel(messenger_.get(), "throwing", &codec)
      .SetValueHandler([&calls](const EncodableValue&, ValueReply) { ++calls; },
                       [](const std::string& text, ValueReply reply) {
                         reply(EncodableValue(text));
                       });
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "throwing", {1}, &replies));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, 0);
  // The text has gone from what() through the error handler and back out as an ordinary encoded
  // string.
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{
                                 Encode(EncodableValue("test decode error"))});
}

TEST_F(ValueChannelTest, DecodeErrorWithoutItsHandlerIsAnsweredEmpty) {
  ThrowingCodec codec;
  // This handler never answers, so the single empty reply expected below can only come from the
  // channel itself.
  ValueChannel(messenger_.get(), "throwing", &codec)
      .SetValueHandler([](const EncodableValue&, ValueReply) {});
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "throwing", {1}, &replies));
  testing::internal::CaptureStderr();
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to decode message on channel throwing\n");
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{}});
}

}  // namespace
}  // namespace flutter

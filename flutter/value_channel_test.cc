#include "flutter/value_channel.h"

#include <memory>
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

const StandardMessageCodec& Codec() {
  return StandardMessageCodec::ForSerializer();
}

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
          seen = message;
          kept = reply;
        });
  }
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, "ch", Encode(request), &replies));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(Encode(seen), Encode(request));
  ASSERT_TRUE(kept);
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
  EXPECT_FALSE(AppSend(engine_, "ch", Encode(EncodableValue()), nullptr));
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(calls, 0);
}

TEST_F(ValueChannelTest, UndecodableMessageIsAnsweredEmpty) {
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
  EXPECT_EQ(replies.replies, std::vector<std::vector<uint8_t>>{{}});
}

}  // namespace
}  // namespace flutter

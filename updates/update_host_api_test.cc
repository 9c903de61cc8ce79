/*
 * Drives the handlers through an in-memory messenger and a scripted API, and compares the encoded
 * answers byte for byte. FakeMessenger keeps the handlers that InstallHandlers registers; its Call
 * encodes a request, runs the matching handler and gathers the answers. FakeApi answers before it
 * returns, so the answers are complete when Call ends. Handlers have to be installed before the
 * first Call.
 */
#include "updates/update_host_api.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "flutter/standard_message_codec.h"

namespace corvane_update {
namespace {

using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

using Bytes = std::vector<uint8_t>;

Bytes Encode(const EncodableValue& value) {
  return *flutter::StandardMessageCodec::ForSerializer().Encode(value);
}

// One answer, as the application decodes it.
std::vector<Bytes> Answer(const EncodableValue& value) {
  // The whole list of answers is compared, so a missing answer fails a test just as a second one
  // does.
  return {Encode(value)};
}

// The channel names as the application spells them.
const std::string kPrefix = "dev.corvane.host.UpdateHostApi.";

class FakeMessenger : public flutter::BinaryMessenger {
 public:
  // The tests only send from the application to the host, so this direction does nothing.
  void Send(const std::string&, const uint8_t*, size_t,
            flutter::ReplyCallback) const override {}
  void SetChannelHandler(const std::string& channel,
                         flutter::ChannelHandler handler) override {
    // An empty handler means removal. Erasing the entry lets the size of the map tell how many
    // channels are in use.
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  // Sends `request` on `operation`'s channel; the answers' bytes.
  std::vector<Bytes> Call(const std::string& operation,
                          const EncodableValue& request) {
    Bytes bytes = Encode(request);
    std::vector<Bytes> answers;
    // at() throws for a channel that was not registered, so a name spelled differently from
    // kPrefix plus the operation fails the test. The callback refers to a local list, which works
    // because the answer arrives during this call.
    handlers_.at(kPrefix + operation)(bytes.data(), bytes.size(),
                                      [&](const uint8_t* data, size_t size) {
                                        answers.emplace_back(data, data + size);
                                      });
    return answers;
  }

  std::map<std::string, flutter::ChannelHandler> handlers_;
};

// Stands in for the real operations with fixed outcomes; a test sets `fail` and `offer` to steer
// Check.
class FakeApi : public UpdateHostApi {
 public:
  void Check(std::function<void(UpdateReply<std::optional<UpdateOfferInfo>>)>
                 result) override {
    UpdateReply<std::optional<UpdateOfferInfo>> reply;
    if (fail) {
      reply.error = UpdateError{"update-check-failed", "feed refused"};
    } else {
      reply.value = offer;
    }
    result(reply);
    result(reply);  // A second answer goes nowhere.
  }
  void Download(std::function<void(UpdateReply<std::string>)> result) override {
    UpdateReply<std::string> reply;
    reply.value = "1.0.16.0";
    result(reply);
  }
  void Install(bool restart,
               std::function<void(UpdateReply<bool>)> result) override {
    restarts.push_back(restart);
    UpdateReply<bool> reply;
    reply.value = true;
    result(reply);
  }
  void LastResult(
      std::function<void(UpdateReply<std::optional<InstallResultInfo>>)> result)
      override {
    UpdateReply<std::optional<InstallResultInfo>> reply;
    reply.value = InstallResultInfo{"failed", "1.0.16.0", "msiexec 1603"};
    result(reply);
  }

  // Takes precedence over `offer`, so a test can switch to failure without clearing the offer.
  bool fail = false;
  // Unset is a successful check that found no update.
  std::optional<UpdateOfferInfo> offer;
  // Records every Install call that got through, with its flag.
  std::vector<bool> restarts;
};

// Makes List({}) an empty list value, which is different from the null of EncodableValue().
EncodableValue List(std::vector<EncodableValue> values) {
  return EncodableValue(EncodableValueList(std::move(values)));
}

TEST(UpdateHostApiTest, AnswersEachOperationOnceInTheStandardShape) {
  FakeMessenger messenger;
  FakeApi api;
  UpdateHostApi::InstallHandlers(&messenger, &api);
  EXPECT_EQ(messenger.handlers_.size(), 4u);

  // With no offer set the answer is a list holding null, not a bare null. FakeApi calls back twice
  // here, and the comparison accepts one answer only.
  EXPECT_EQ(messenger.Call("check", EncodableValue()),
            Answer(List({EncodableValue()})));
  api.offer = UpdateOfferInfo{"1.0.16.0", "https://example.com/notes"};
  EncodableValue offer(
      EncodableValueMap{{EncodableValue("version"), EncodableValue("1.0.16.0")},
                        {EncodableValue("releaseNotesLink"),
                         EncodableValue("https://example.com/notes")}});
  EXPECT_EQ(messenger.Call("check", EncodableValue()), Answer(List({offer})));
  // The offer is still set, so this also shows that nothing of it gets into the failure's answer.
  api.fail = true;
  EXPECT_EQ(messenger.Call("check", EncodableValue()),
            Answer(List({EncodableValue("update-check-failed"),
                         EncodableValue("feed refused"), EncodableValue()})));

  EXPECT_EQ(messenger.Call("download", EncodableValue()),
            Answer(List({EncodableValue("1.0.16.0")})));
  // FakeApi answers true, yet the application receives [null].
  EXPECT_EQ(messenger.Call("install", List({EncodableValue(true)})),
            Answer(List({EncodableValue()})));
  EXPECT_EQ(api.restarts, std::vector<bool>{true});
  EncodableValue last(EncodableValueMap{
      {EncodableValue("kind"), EncodableValue("failed")},
      {EncodableValue("version"), EncodableValue("1.0.16.0")},
      {EncodableValue("message"), EncodableValue("msiexec 1603")}});
  EXPECT_EQ(messenger.Call("lastResult", EncodableValue()),
            Answer(List({last})));

  // The same call with a null API takes all four channels away again.
  UpdateHostApi::InstallHandlers(&messenger, nullptr);
  EXPECT_TRUE(messenger.handlers_.empty());
}

TEST(UpdateHostApiTest, RefusesAnInstallWithoutItsFlag) {
  FakeMessenger messenger;
  FakeApi api;
  UpdateHostApi::InstallHandlers(&messenger, &api);
  // In order: no list, an empty list, a null in place of the flag, a text in its place, and a bare
  // true outside a list. All of them get the same answer.
  for (const EncodableValue& request :
       {EncodableValue(), List({}), List({EncodableValue()}),
        List({EncodableValue("yes")}), EncodableValue(true)}) {
    EXPECT_EQ(messenger.Call("install", request),
              Answer(List({EncodableValue("restart_arg unexpectedly null."),
                           EncodableValue("Error"), EncodableValue()})));
  }
  // The refusals come from the handler, before Install is reached.
  EXPECT_TRUE(api.restarts.empty());
}

}  // namespace
}  // namespace corvane_update

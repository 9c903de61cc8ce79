/*
 * Builds repeatable runs of host-API requests, valid and broken, and turns requests into script
 * text with one line for each. A storm opens with the caller's well-formed requests in order, then
 * is filled up with weighted random picks, made by cutting valid messages, encoding odd values or
 * putting bytes together by hand. One seeded engine feeds every choice, so equal seeds and inputs
 * give equal storms, and adding or moving a single draw changes what follows it. Each storm entry
 * carries its kind, which lets a test tell what was sent.
 */
#include "e2e/request_script_for_test.h"

#include <array>
#include <random>
#include <utility>

#include "standins/app/hex_text.h"
#include "standins/app/host_api_messages.h"

namespace corvane_e2e {
namespace {

using corvane_app::EncodeMessage;
using corvane_app::FirebaseOptions;
using corvane_app::WireValue;
using Type = WireValue::Type;

// The first argument is taken by value, so the caller's bytes stay as they were.
std::vector<uint8_t> Concat(std::vector<uint8_t> a,
                            const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class StormMaker {
 public:
  StormMaker(uint64_t seed, const std::vector<ScriptRequest>& well_formed,
             const std::string& app_name)
      : random_(seed), well_formed_(well_formed), app_name_(app_name) {
    FirebaseOptions options;
    options.fields[0] = "test-api-key-storm";
    options.fields[1] = "test-app-id-storm";
    options.fields[2] = "test-sender-storm";
    options.fields[3] = "test-project-storm";
    // One valid request per channel: the source of the truncations.
    std::vector<uint8_t> initialize_app =
        EncodeMessage(corvane_app::InitializeAppRequest(app_name, options));
    std::vector<uint8_t> set_enabled =
        EncodeMessage(corvane_app::SetEnabledRequest(app_name, true));
    // The order must follow kHostApiChannels, because Next uses one index for both the channel
    // name and its message. A message under the wrong index would be cut and sent to a channel it
    // does not belong to.
    valid_ = {
        initialize_app, initialize_app,
        initialize_app, set_enabled,
        set_enabled,    EncodeMessage(corvane_app::DeleteRequest(app_name)),
    };
  }

  StormRequest Next() {
    // One roll, split by ranges: 5% well-formed, 30% random bytes, 23% truncated, 20% wrong types,
    // 3% deep nesting, 10% huge counts and 9% unknown types. A roll of 57 still truncates, 58
    // gives wrong types.
    int roll = Below(100);
    if (roll < 5) {
      // Needs at least one well-formed request, since Below divides by the limit.
      int index = Below(static_cast<int>(well_formed_.size()));
      return {well_formed_[index], StormKind::kWellFormed, index};
    }
    int channel = Below(static_cast<int>(corvane_app::kHostApiChannelCount));
    const std::string name = corvane_app::kHostApiChannels[channel];
    if (roll < 35) return Make(name, StormKind::kRandomBytes, RandomBytes());
    if (roll < 58) {
      return Make(name, StormKind::kTruncated, Truncated(valid_[channel]));
    }
    if (roll < 78) return Make(name, StormKind::kWrongTypes, WrongTypes());
    if (roll < 81) return Make(name, StormKind::kDeepNesting, DeepNesting());
    if (roll < 91) return Make(name, StormKind::kHugeCount, HugeCount());
    return Make(name, StormKind::kUnknownType, UnknownType());
  }

 private:
  int Below(int limit) {
    // A plain remainder gives the same numbers with every standard library, which
    // std::uniform_int_distribution does not promise. The limit must be above zero.
    return static_cast<int>(random_() % static_cast<uint64_t>(limit));
  }
  int Between(int low, int high) { return low + Below(high - low + 1); }

  static StormRequest Make(const std::string& channel, StormKind kind,
                           std::vector<uint8_t> bytes) {
    StormRequest request;
    request.kind = kind;
    request.request.channel = channel;
    // No bytes means an absent message, as when RandomBytes draws length 0. This has to be read
    // before the bytes are moved away.
    request.request.absent = bytes.empty();
    request.request.bytes = std::move(bytes);
    return request;
  }

  std::vector<uint8_t> RandomBytes() {
    std::vector<uint8_t> bytes(Below(49));
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random_());
    return bytes;
  }

  // Keeps at least one byte and drops at least one: a 10-byte message leaves 1 to 9. The message
  // must have two bytes or more.
  std::vector<uint8_t> Truncated(const std::vector<uint8_t>& valid) {
    return std::vector<uint8_t>(
        valid.begin(),
        valid.begin() + Between(1, static_cast<int>(valid.size()) - 1));
  }

  // The list is left open, so the caller has to append the second element.
  std::vector<uint8_t> NamePrefix() {
    // A list of two whose first element is the app name.
    return Concat({0x0C, 0x02}, EncodeMessage(WireValue::String(app_name_)));
  }

  // These values go through EncodeMessage, so the bytes are whole; what varies is the type, the
  // list length or the content of a custom value. One table serves all channels.
  std::vector<uint8_t> WrongTypes() {
    WireValue name = WireValue::String(app_name_);
    FirebaseOptions short_options;
    short_options.fields[0] = "test-api-key-storm";
    WireValue options_list = short_options.ToWire().items[0];
    options_list.items.resize(3);
    corvane_app::AppDescription response;
    response.name = app_name_;
    const WireValue kValues[] = {
        WireValue::List({WireValue::Int32(7), WireValue::Bool(true)}),
        WireValue::List({name, WireValue::String("true")}),
        WireValue::List({name, WireValue::Int32(1)}),
        WireValue::List({name, WireValue::Double(1.5)}),
        WireValue::List({name, WireValue::Map({})}),
        name,
        WireValue::Map({{WireValue::String("k"), WireValue::Bool(true)}}),
        WireValue::List({WireValue::Null()}),
        WireValue::List({}),
        WireValue::List({WireValue::List({name}), WireValue::Bool(true)}),
        WireValue::List({WireValue::Bytes(app_name_), WireValue::Bool(true)}),
        WireValue::List(
            {name, WireValue::Custom(Type::kOptions, WireValue::Map({}))}),
        WireValue::List({name, response.ToWire()}),
        WireValue::List(
            {name, WireValue::Custom(Type::kOptions, options_list)}),
        WireValue::List(
            {name, WireValue::Custom(Type::kOptions,
                                     WireValue::List(std::vector<WireValue>(
                                         14, WireValue::Int32(1))))}),
        WireValue::List({name, WireValue::Custom(Type::kResponse,
                                                 WireValue::List({name}))}),
        WireValue::Custom(Type::kOptions, WireValue::Null()),
    };
    return EncodeMessage(kValues[Below(sizeof(kValues) / sizeof(kValues[0]))]);
  }

  std::vector<uint8_t> DeepNesting() {
    int roll = Below(100);
    // Very deep messages are rare: 80% stay within 1000 levels, 19% within 10000 and 1% reach up
    // to 100000, which takes about 200000 bytes.
    int depth = roll < 80   ? Between(2, 1000)
                : roll < 99 ? Between(1000, 10000)
                            : Between(10000, 100000);
    std::vector<uint8_t> bytes;
    // The nesting starts at the top level, as the element after the app name, or inside a host-API
    // type (0x81) in that place.
    switch (Below(3)) {
      case 0:
        break;
      case 1:
        bytes = NamePrefix();
        break;
      default:
        bytes = Concat(NamePrefix(), {0x81});
        break;
    }
    // Each pair opens a list of one element, and the last byte fills the innermost: depth 2 gives
    // 0C 01 0C 01 00.
    for (int i = 0; i < depth; ++i) {
      bytes.push_back(0x0C);
      bytes.push_back(0x01);
    }
    bytes.push_back(0x00);
    return bytes;
  }

  std::vector<uint8_t> HugeCount() {
    static const uint8_t kCounted[] = {7, 8, 9, 10, 11, 12, 13, 14, 5};
    std::vector<uint8_t> bytes;
    switch (Below(3)) {
      case 0:
        break;
      case 1:
        bytes = NamePrefix();
        break;
      default:
        bytes = Concat(NamePrefix(), {0x81});
        break;
    }
    bytes.push_back(kCounted[Below(sizeof(kCounted))]);
    // A quarter use the two-byte count, low byte first, with a high byte of FF: FE 10 FF claims
    // 65296 elements. The others use four bytes with the top bit set, so at least 2147483648. At
    // most 48 bytes follow, far fewer than claimed.
    if (Below(4) == 0) {
      bytes.push_back(0xFE);
      bytes.push_back(static_cast<uint8_t>(random_()));
      bytes.push_back(0xFF);
    } else {
      bytes.push_back(0xFF);
      bytes.push_back(static_cast<uint8_t>(random_()));
      bytes.push_back(static_cast<uint8_t>(random_()));
      bytes.push_back(static_cast<uint8_t>(random_()));
      bytes.push_back(static_cast<uint8_t>(0x80 | random_()));
    }
    return Concat(bytes, RandomBytes());
  }

  std::vector<uint8_t> UnknownType() {
    int type = Between(15, 253);
    // 128 stays, 129 becomes 131 and 253 becomes 255, so the range closes up around the gap.
    if (type >= 129) type += 2;  // Skip the two host-API types.
    std::vector<uint8_t> bytes;
    if (Below(2) == 0) bytes = NamePrefix();
    bytes.push_back(static_cast<uint8_t>(type));
    return Concat(bytes, RandomBytes());
  }

  std::mt19937_64 random_;
  // A reference, so the caller's vector must outlive the maker.
  const std::vector<ScriptRequest>& well_formed_;
  std::string app_name_;
  // Per channel, in the order of kHostApiChannels.
  std::array<std::vector<uint8_t>, corvane_app::kHostApiChannelCount> valid_;
};

}  // namespace

ScriptRequest Absent(const std::string& channel) {
  ScriptRequest request;
  request.channel = channel;
  request.absent = true;
  return request;
}

ScriptRequest Bytes(const std::string& channel,
                    const std::vector<uint8_t>& bytes) {
  ScriptRequest request;
  request.channel = channel;
  request.bytes = bytes;
  return request;
}

std::string ScriptText(const std::vector<ScriptRequest>& requests) {
  std::string text;
  for (const ScriptRequest& request : requests) {
    text += request.channel;
    // Empty bytes that are not absent still get the space after the channel, which keeps the two
    // cases apart in the script.
    if (!request.absent) text += " " + corvane_app::ToHex(request.bytes);
    text += '\n';
  }
  return text;
}

std::vector<StormRequest> MakeStorm(
    uint64_t seed, size_t count, const std::vector<ScriptRequest>& well_formed,
    const std::string& app_name) {
  StormMaker maker(seed, well_formed, app_name);
  std::vector<StormRequest> storm;
  storm.reserve(count);
  // Going through the list first puts each well-formed request in the storm at least once when the
  // count allows. With five of them and a count of 3, the first three are the whole storm.
  for (size_t i = 0; i < well_formed.size() && storm.size() < count; ++i) {
    storm.push_back(
        {well_formed[i], StormKind::kWellFormed, static_cast<int>(i)});
  }
  while (storm.size() < count) storm.push_back(maker.Next());
  return storm;
}

// Sets the first four fields only; the suffix keeps the values of different apps apart.
corvane_app::FirebaseOptions Options(const std::string& suffix) {
  corvane_app::FirebaseOptions options;
  options.fields[0] = "test-api-key-" + suffix;
  options.fields[1] = "test-app-id-" + suffix;
  options.fields[2] = "test-sender-" + suffix;
  options.fields[3] = "test-project-" + suffix;
  return options;
}

}  // namespace corvane_e2e

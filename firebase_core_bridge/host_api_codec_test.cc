/*
 * Pins down the wire format of the host-API codec by comparing encoded values with bytes written
 * out in hex, then decoding them again. Most cases build on one small options object, Kasp(), and
 * its encoding kKaspBytes, which are also nested inside responses and lists. Malformed payloads
 * are checked by the exact error text they raise, and the last tests exercise FromList, ErrorOr
 * and FlutterError directly, without going through bytes.
 */
#include "firebase_core_bridge/host_api_codec.h"

#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "firebase_core_bridge/host_api_for_test.h"
#include "firebase_core_bridge/messages.h"
#include "gtest/gtest.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

using bridge_test::Hex;

std::vector<uint8_t> Encode(const EncodableValue& value) {
  // Copies the bytes out of the codec's result, so a test owns them and can index or compare them
  // freely.
  return *HostApiCodec().Encode(value);
}

EncodableValue Decode(const std::vector<uint8_t>& bytes) {
  return *HostApiCodec().Decode(bytes.data(), bytes.size());
}

// The text of the error that decoding |bytes| raises; empty if none.
std::string DecodeError(const std::vector<uint8_t>& bytes) {
  try {
    Decode(bytes);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// Sets the four constructor fields to one letter each and leaves the ten optional ones absent,
// which keeps the expected bytes short.
CoreFirebaseOptions Kasp() { return CoreFirebaseOptions("k", "a", "s", "p"); }

// 81 is type 129, 0C a list and 0E its 14 elements. Each required string is 07, its length and its
// letter, so "k" is 07 01 6B; the ten 00 bytes are the absent optional fields. That makes 3 + 12 +
// 10 = 25 bytes.
constexpr char kKaspBytes[] =
    "81 0C 0E 07 01 6B 07 01 61 07 01 73 07 01 70 "
    "00 00 00 00 00 00 00 00 00 00";

// Every field, each with its own value, so a swap of two shows.
CoreFirebaseOptions AllFields() {
  CoreFirebaseOptions options("test-api-key-1", "1:123:test:app", "123456",
                              "test-project-1");
  options.set_opaque_4("o4");
  options.set_database_url("https://db.example.com");
  options.set_storage_bucket("bucket.example.com");
  options.set_opaque_7("o7");
  options.set_tracking_id("UA-test-1");
  options.set_opaque_9("o9");
  options.set_opaque_10("o10");
  options.set_opaque_11("o11");
  options.set_opaque_12("o12");
  // An empty string still counts as present, so this field covers a case the other values do not.
  options.set_opaque_13("");
  return options;
}

// Compares field by field, so a failure points at the getter that differs and the remaining fields
// are still checked. The optional getters tell an absent field from an empty one. A field added to
// the class needs a line here, or the round-trip test will not notice its loss.
void ExpectSameOptions(const CoreFirebaseOptions& a,
                       const CoreFirebaseOptions& b) {
  EXPECT_EQ(a.api_key(), b.api_key());
  EXPECT_EQ(a.app_id(), b.app_id());
  EXPECT_EQ(a.messaging_sender_id(), b.messaging_sender_id());
  EXPECT_EQ(a.project_id(), b.project_id());
  EXPECT_EQ(a.opaque_4(), b.opaque_4());
  EXPECT_EQ(a.database_url(), b.database_url());
  EXPECT_EQ(a.storage_bucket(), b.storage_bucket());
  EXPECT_EQ(a.opaque_7(), b.opaque_7());
  EXPECT_EQ(a.tracking_id(), b.tracking_id());
  EXPECT_EQ(a.opaque_9(), b.opaque_9());
  EXPECT_EQ(a.opaque_10(), b.opaque_10());
  EXPECT_EQ(a.opaque_11(), b.opaque_11());
  EXPECT_EQ(a.opaque_12(), b.opaque_12());
  EXPECT_EQ(a.opaque_13(), b.opaque_13());
}

TEST(HostApiCodecTest, WorkedEncodingsBothWays) {
  CoreFirebaseOptions with_database = Kasp();
  with_database.set_database_url("d");
  const CoreInitializeResponse response("n", Kasp(), EncodableValueMap());

  EXPECT_EQ(Encode(CustomValue(Kasp())), Hex(kKaspBytes));
  // The database URL is the sixth element: after the four strings comes one 00 for the absent
  // fifth field, then 07 01 64 for "d", then eight 00 bytes.
  EXPECT_EQ(Encode(CustomValue(with_database)),
            Hex("81 0C 0E 07 01 6B 07 01 61 07 01 73 07 01 70 "
                "00 07 01 64 00 00 00 00 00 00 00 00"));
  const std::vector<uint8_t> response_bytes =
      Hex(std::string("82 0C 04 07 01 6E ") + kKaspBytes + " 00 0D 00");
  // The response header and name take 6 bytes (82 0C 04 07 01 6E), the nested options 25, the null
  // flag 1 and the empty map 2 (0D 00), giving 34. Checking the size first catches a slip in the
  // hex text itself.
  ASSERT_EQ(response_bytes.size(), 34u);
  EXPECT_EQ(Encode(CustomValue(response)), response_bytes);

  const EncodableValue options_back = Decode(Hex(kKaspBytes));
  ExpectSameOptions(options_back.Get<CustomValue>().Get<CoreFirebaseOptions>(),
                    Kasp());
  // Held in a named variable so that the decoded value outlives the reference taken from it below.
  const EncodableValue response_back = Decode(response_bytes);
  const auto& decoded =
      response_back.Get<CustomValue>().Get<CoreInitializeResponse>();
  EXPECT_EQ(decoded.name(), "n");
  ExpectSameOptions(decoded.options(), Kasp());
  EXPECT_EQ(decoded.automatic_data_collection_enabled(), std::nullopt);
  EXPECT_TRUE(decoded.plugin_values().empty());
}

TEST(HostApiCodecTest, EveryFieldSurvivesTheRoundTrip) {
  // AllFields gives the fields distinct values, so one written at one position and read from
  // another would come back with a neighbour's value.
  const EncodableValue back = Decode(Encode(CustomValue(AllFields())));
  const auto& options = back.Get<CustomValue>().Get<CoreFirebaseOptions>();
  ExpectSameOptions(options, AllFields());
  // Present and empty stays present and empty.
  EXPECT_EQ(options.opaque_13(), std::string());
}

TEST(HostApiCodecTest, AbsentAndEmptyOptionalFieldsDiffer) {
  CoreFirebaseOptions options = Kasp();
  options.set_opaque_13("");
  // The last optional field: 07 00 instead of 00.
  std::vector<uint8_t> expected = Hex(kKaspBytes);
  // Turns the final null into a string of length zero, so the encoding grows from 25 to 26 bytes
  // while the element count stays 14.
  expected.back() = 0x07;
  expected.push_back(0x00);
  EXPECT_EQ(Encode(CustomValue(options)), expected);

  // Setting nothing makes a field absent again.
  options.set_opaque_13(std::nullopt);
  EXPECT_EQ(Encode(CustomValue(options)), Hex(kKaspBytes));
  const EncodableValue back = Decode(Hex(kKaspBytes));
  EXPECT_EQ(back.Get<CustomValue>().Get<CoreFirebaseOptions>().opaque_13(),
            std::nullopt);
}

TEST(HostApiCodecTest, DataCollectionFlagEncodesAsNullTrueOrFalse) {
  // The flag has three states, and null must not collapse into false: 00 means not set, 02 means
  // set to false.
  const struct {
    std::optional<bool> flag;
    uint8_t byte;
  } cases[] = {{std::nullopt, 0x00}, {true, 0x01}, {false, 0x02}};
  for (const auto& c : cases) {
    CoreInitializeResponse response("n", Kasp(), EncodableValueMap());
    response.set_automatic_data_collection_enabled(c.flag);
    const std::vector<uint8_t> bytes = Encode(CustomValue(response));
    ASSERT_EQ(bytes.size(), 34u);
    // Index 31 is the flag: bytes 0 to 5 hold the header and the name "n", and bytes 6 to 30 the
    // 25 bytes of options. The size check above guards this access.
    EXPECT_EQ(bytes[31], c.byte);
    const EncodableValue back = Decode(bytes);
    EXPECT_EQ(back.Get<CustomValue>()
                  .Get<CoreInitializeResponse>()
                  .automatic_data_collection_enabled(),
              c.flag);
  }
}

TEST(HostApiCodecTest, NestedResponsesCarryBothTypeBytes) {
  EncodableValueMap plugin_values;
  // A map within a map: 0D 01 for one entry, 07 01 70 for the key "p", then 0D 00 for its empty
  // value.
  plugin_values[EncodableValue("p")] = EncodableValue(EncodableValueMap());
  const EncodableValue list(EncodableValueList{
      CustomValue(CoreInitializeResponse("a", Kasp(), EncodableValueMap())),
      CustomValue(CoreInitializeResponse("b", Kasp(), plugin_values)),
  });
  // A std::string, because the literals below can be joined with + only when one operand is a
  // string object.
  const std::string options = kKaspBytes;
  EXPECT_EQ(Encode(list),
            Hex("0C 02 82 0C 04 07 01 61 " + options + " 00 0D 00 " +
                "82 0C 04 07 01 62 " + options + " 00 0D 01 07 01 70 0D 00"));
  const EncodableValue back = Decode(Encode(list));
  const EncodableValueList& responses = back.Get<EncodableValueList>();
  ASSERT_EQ(responses.size(), 2u);
  // The maps are compared through their encodings, which also covers the nested empty map.
  EXPECT_EQ(Encode(responses[1]
                       .Get<CustomValue>()
                       .Get<CoreInitializeResponse>()
                       .plugin_values()),
            Encode(plugin_values));
}

TEST(HostApiCodecTest, PlainValuesAndUnknownClassesGoToTheStandardFormat) {
  // A class the serializer has no type byte for. It is written as null (00) with a message on
  // stderr, so the surrounding list stays decodable.
  struct Unknown {};
  EXPECT_EQ(Encode(EncodableValue(EncodableValueList{EncodableValue("a")})),
            Hex("0C 01 07 01 61"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Encode(EncodableValue(EncodableValueList{CustomValue(Unknown())})),
            Hex("0C 01 00"));
  // Fetching the text also ends the capture, which must happen before the next one starts.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unhandled custom type in StandardCodecSerializer::WriteValue. "
            "Custom types require codec extensions.\n");
  // Undefined type bytes below the extension's stay the standard ones.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Decode(Hex("0F")).IsNull());
  // Ends the capture and drops its text; only the null result matters here.
  testing::internal::GetCapturedStderr();
}

TEST(HostApiCodecTest, MalformedPayloadsRaiseErrorsWithFixedTexts) {
  const std::string options = kKaspBytes;
  // Stands for the ten optional fields, so that a case with a bad required field still has a full
  // list of 14 and fails for that field, not for its length.
  const std::string ten_nulls = "00 00 00 00 00 00 00 00 00 00";
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"options as a map", "81 0D 00", "bad variant access"},
      {"response as a string", "82 07 01 61", "bad variant access"},
      {"required field not a string",
       "81 0C 0E 03 01 00 00 00 07 01 61 07 01 73 07 01 70 " + ten_nulls,
       "bad variant access"},
      {"optional field neither null nor string",
       "81 0C 0E 07 01 6B 07 01 61 07 01 73 07 01 70 01 "
       "00 00 00 00 00 00 00 00 00",
       "bad variant access"},
      {"options list too short", "81 0C 03 07 01 6B 07 01 61 07 01 73",
       "CoreFirebaseOptions needs a list of 14 elements, got 3."},
      {"response list too short", "82 0C 02 07 01 6E " + options,
       "CoreInitializeResponse needs a list of 4 elements, got 2."},
      {"response holding a response where the options belong",
       "82 0C 04 07 01 6E 82 0C 04 07 01 6E " + options + " 00 0D 00 00 0D 00",
       "Bad any_cast"},
      {"response options not a custom value",
       "82 0C 04 07 01 6E 07 01 61 00 0D 00", "bad variant access"},
      {"response flag not a boolean",
       "82 0C 04 07 01 6E " + options + " 07 00 0D 00", "bad variant access"},
      // The map is checked before the options' class...
      {"plugin values not a map and options of another class",
       "82 0C 04 07 01 6E 82 0C 04 07 01 6E " + options + " 00 0D 00 00 00",
       "bad variant access"},
      // ...and the options' class before the name.
      {"name not a string and options of another class",
       "82 0C 04 00 82 0C 04 07 01 6E " + options + " 00 0D 00 00 0D 00",
       "Bad any_cast"},
  };
  // The two texts tell which check failed: "bad variant access" means a value of the wrong kind,
  // "Bad any_cast" a custom value of the wrong class. The last two cases each carry two faults, so
  // the text shows which check comes first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // DecodeError returns an empty text when decoding succeeds, so a payload that is wrongly
    // accepted fails this comparison too.
    EXPECT_EQ(DecodeError(Hex(c.bytes)), c.error);
  }
}

TEST(HostApiCodecTest, ElementsAfterTheFixedOnesAreIgnored) {
  EncodableValueList list = Kasp().ToList();
  // A fifteenth element of an unrelated kind. Lists that are too short raise an error, but longer
  // ones are accepted and the surplus is never looked at.
  list.push_back(EncodableValue(int32_t{5}));
  ExpectSameOptions(CoreFirebaseOptions::FromList(list), Kasp());
  EncodableValueList response =
      CoreInitializeResponse("n", Kasp(), EncodableValueMap()).ToList();
  response.push_back(EncodableValue("extra"));
  EXPECT_EQ(CoreInitializeResponse::FromList(response).name(), "n");
}

TEST(HostApiCodecTest, ErrorOrHoldsOneOfTheTwo) {
  const ErrorOr<CoreFirebaseOptions> value(Kasp());
  EXPECT_FALSE(value.has_error());
  EXPECT_EQ(value.value().api_key(), "k");
  // Asking for the side that is not held throws instead of returning a default, so callers must
  // check has_error first.
  EXPECT_THROW(value.error(), flutter::BadVariantAccess);

  const ErrorOr<CoreFirebaseOptions> error(
      FlutterError("code", "message", EncodableValue(int32_t{1})));
  EXPECT_TRUE(error.has_error());
  EXPECT_EQ(error.error().code(), "code");
  EXPECT_EQ(error.error().message(), "message");
  EXPECT_EQ(error.error().details().Get<int32_t>(), 1);
  // Details left out of the constructor read as null, which is what an error reply then carries.
  EXPECT_TRUE(FlutterError("code").details().IsNull());
}

}  // namespace
}  // namespace firebase_core_windows

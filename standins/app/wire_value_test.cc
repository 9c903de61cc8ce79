/*
 * Pins the byte form of wire values and host API messages by comparing what the encoder and
 * decoder produce with hex written out by hand. Expected text goes through Hex() into bytes and
 * Decoded() turns bytes into a value, while encoder output is compared as hex so that a mismatch
 * is readable. Further tests cover size prefixes, refused input with its reason, and the shapes of
 * replies and options. The tests share no state.
 */
#include "standins/app/wire_value.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "standins/app/hex_text.h"
#include "standins/app/host_api_messages.h"

namespace corvane_app {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ParseHex(text, &bytes)) << text;
  return bytes;
}

// Two hex digits for each byte: Zeros(2) is "0000". The expected texts use it both for alignment
// padding and for runs of nulls, since a null is the single byte 00.
std::string Zeros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "00";
  return text;
}

WireValue Decoded(const std::vector<uint8_t>& bytes) {
  WireValue value;
  std::string error;
  // The ASSERT macros return without a value, so they do not compile in a function that returns
  // one.
  EXPECT_TRUE(DecodeMessage(bytes.data(), bytes.size(), &value, &error))
      << error;
  return value;
}

WireValue Int32Array(const std::vector<int32_t>& elements) {
  WireValue value;
  value.type = WireValue::Type::kInt32Array;
  for (int32_t element : elements) {
    for (int i = 0; i < 4; ++i) {
      // Least significant byte first, whatever the machine's own order: 1 becomes 01 00 00 00.
      value.bytes +=
          static_cast<char>(static_cast<uint32_t>(element) >> (8 * i));
    }
  }
  return value;
}

WireValue FloatArray(float element) {
  WireValue value;
  value.type = WireValue::Type::kFloatArray;
  // Copies the float as it lies in memory, so the expected bytes hold on a little-endian machine:
  // 2.5f is 0x40200000 and gives 00 00 20 40.
  value.bytes.assign(reinterpret_cast<const char*>(&element), 4);
  return value;
}

FirebaseOptions Kasp() {
  FirebaseOptions options;
  options.fields[0] = "k";
  options.fields[1] = "a";
  options.fields[2] = "s";
  options.fields[3] = "p";
  return options;
}

TEST(WireValueTest, WorkedEncodingsBothWays) {
  struct Case {
    const char* name;
    WireValue value;
    std::string hex;
  };
  // Padding counts from the start of the message, not of the value. A lone double has its type
  // byte at 0 and needs seven bytes to reach offset 8; the one in a list has its type byte at 2
  // and needs five. Int32 arrays pad to a multiple of four after the count, even when empty.
  const Case kCases[] = {
      {"null", WireValue::Null(), "00"},
      {"true", WireValue::Bool(true), "01"},
      {"false", WireValue::Bool(false), "02"},
      {"int32 1", WireValue::Int32(1), "0301000000"},
      {"int64 -1", WireValue::Int64(-1), "04ffffffffffffffff"},
      {"double 1.0", WireValue::Double(1.0),
       "06" + Zeros(7) + "000000000000f03f"},
      {"string abc", WireValue::String("abc"), "0703616263"},
      {"list 1, a",
       WireValue::List({WireValue::Int32(1), WireValue::String("a")}),
       "0c020301000000070161"},
      {"map k: true",
       WireValue::Map({{WireValue::String("k"), WireValue::Bool(true)}}),
       "0d0107016b01"},
      {"list 1.5", WireValue::List({WireValue::Double(1.5)}),
       "0c0106" + Zeros(5) + "000000000000f83f"},
      {"int32 array [1]", Int32Array({1}), "0901000001000000"},
      {"empty int32 array", Int32Array({}), "09000000"},
      {"float array [2.5]", FloatArray(2.5f), "0e01000000002040"},
      {"string of 300", WireValue::String(std::string(300, 'x')),
       "07fe2c01" + ToHex(std::vector<uint8_t>(300, 'x'))},
      {"bytes of 65536", WireValue::Bytes(std::string(65536, '\x01')),
       "08ff00000100" + ToHex(std::vector<uint8_t>(65536, 1))},
      // The host-API classes.
      {"options k a s p", Kasp().ToWire(),
       "810c0e07016b070161070173070170" + Zeros(10)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Hex(c.hex);
    EXPECT_EQ(ToHex(EncodeMessage(c.value)), ToHex(bytes));
    EXPECT_EQ(Decoded(bytes), c.value);
  }
}

TEST(WireValueTest, HostApiWorkedEncodings) {
  FirebaseOptions with_database = Kasp();
  with_database.fields[5] = "d";
  EXPECT_EQ(ToHex(EncodeMessage(with_database.ToWire())),
            "810c0e07016b07016107017307017000070164" + Zeros(8));

  AppDescription app;
  app.name = "n";
  app.options = Kasp();
  std::vector<uint8_t> bytes = EncodeMessage(app.ToWire());
  // Six bytes up to the end of the name, 25 for the nested options and three for the null flag and
  // the empty map.
  EXPECT_EQ(bytes.size(), 34u);
  EXPECT_EQ(ToHex(bytes), "820c0407016e810c0e07016b070161070173070170" +
                              Zeros(10) + "000d00");
  AppDescription parsed;
  std::string error;
  ASSERT_TRUE(ParseAppDescription(Decoded(bytes), &parsed, &error)) << error;
  EXPECT_EQ(parsed.name, "n");
  EXPECT_EQ(parsed.options, app.options);
  EXPECT_FALSE(parsed.automatic_data_collection_enabled.has_value());
  EXPECT_EQ(parsed.plugin_values.map_size(), 0u);

  // The failure reply of the channel layer.
  std::string text = "app_name_arg unexpectedly null.";
  // The text travels as the code and "Error" as the message; the details left out become the
  // closing null. The text has 31 characters, hence 1f.
  std::vector<uint8_t> reply = EncodeMessage(ErrorReply(text, "Error"));
  EXPECT_EQ(ToHex(reply),
            "0c03071f" + ToHex(std::vector<uint8_t>(text.begin(), text.end())) +
                "0705" +
                ToHex(std::vector<uint8_t>({'E', 'r', 'r', 'o', 'r'})) + "00");
}

// Checks both sides of each change in width: sizes up to 253 take one byte, 254 to 65535 take fe
// and two bytes, 65536 takes ff and four, low byte first.
TEST(WireValueTest, SizePrefixBoundaries) {
  const struct {
    size_t size;
    const char* prefix;
  } kCases[] = {{253, "07fd"},
                {254, "07fefe00"},
                {65535, "07feffff"},
                {65536, "07ff00000100"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    std::string hex =
        ToHex(EncodeMessage(WireValue::String(std::string(c.size, 'x'))));
    EXPECT_EQ(hex.substr(0, std::string(c.prefix).size()), c.prefix);
    EXPECT_EQ(Decoded(Hex(hex)).bytes.size(), c.size);
  }
}

TEST(WireValueTest, AbsentMessageIsNull) {
  // Starts out non-null, so the test passes only if decoding overwrites it.
  WireValue value = WireValue::String("x");
  std::string error;
  EXPECT_TRUE(DecodeMessage(nullptr, 0, &value, &error));
  EXPECT_EQ(value, WireValue::Null());
}

TEST(WireValueTest, RefusesWhatIsNotExactlyOneValue) {
  std::string deep;
  for (int i = 0; i < kMaxDecodeDepth + 1; ++i) deep += "0c01";
  deep += "00";
  // The offset is where the failing read began: the cut int32 fails at 1, where its four bytes
  // should start, not at 3, where the message ends. The huge list claims 0x7fffffff items and is
  // refused at 6, right after its count.
  const struct {
    const char* name;
    std::string hex;
    const char* reason;
  } kCases[] = {
      {"empty", "", "message ends at offset 0"},
      {"truncated int32", "030100", "message ends at offset 1"},
      {"undefined type", "0f", "undefined type byte 15 at offset 0"},
      {"undefined custom type", "0c0183",
       "undefined type byte 131 at offset 2"},
      {"trailing bytes", "01ffff", "2 bytes after the value at offset 1"},
      {"short string", "070561", "message ends at offset 2"},
      {"huge list", "0cffffffff7f", "count beyond the message at offset 6"},
      {"deep", deep, "nested too deeply"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Hex(c.hex);
    // An empty vector may hand out a null pointer, and null with size 0 decodes to Null instead of
    // failing.
    bytes.reserve(1);  // A present message, also when empty.
    WireValue value;
    std::string error;
    EXPECT_FALSE(DecodeMessage(bytes.data(), bytes.size(), &value, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(WireValueTest, HostRepliesAreParsedByShape) {
  HostReply reply;
  std::string error;
  std::vector<uint8_t> success = Hex("0c0100");
  ASSERT_TRUE(ParseHostReply(success.data(), success.size(), &reply, &error));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.result, WireValue::Null());

  std::vector<uint8_t> failure =
      EncodeMessage(ErrorReply("code-1", "message 1", WireValue::Int32(7)));
  ASSERT_TRUE(ParseHostReply(failure.data(), failure.size(), &reply, &error));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.code, "code-1");
  EXPECT_EQ(reply.message, "message 1");
  EXPECT_EQ(reply.details, WireValue::Int32(7));

  // One item means success and three mean failure. Lengths 0 and 2, three nulls and a bare null
  // fit neither shape.
  for (const char* hex : {"0c00", "0c020000", "0c03000000", "00"}) {
    SCOPED_TRACE(hex);
    std::vector<uint8_t> bytes = Hex(hex);
    EXPECT_FALSE(ParseHostReply(bytes.data(), bytes.size(), &reply, &error));
  }
}

TEST(WireValueTest, OptionsKeepAbsentAndEmptyApart) {
  FirebaseOptions options = Kasp();
  // An empty string encodes as 0700, an unset field as 00. Fields 4 and 5 give the two nulls
  // before it, 7 to 13 the seven after it.
  options.fields[6] = "";
  std::vector<uint8_t> bytes = EncodeMessage(options.ToWire());
  EXPECT_EQ(ToHex(bytes),
            "810c0e07016b070161070173070170" + Zeros(2) + "0700" + Zeros(7));
  FirebaseOptions parsed;
  std::string error;
  ASSERT_TRUE(ParseOptions(Decoded(bytes), &parsed, &error)) << error;
  EXPECT_EQ(parsed, options);
  EXPECT_FALSE(parsed.fields[5].has_value());
  EXPECT_TRUE(parsed.fields[6].has_value());

  // A required field may not be null; an optional one may not be a number.
  WireValue bad = options.ToWire();
  bad.items[0].items[3] = WireValue::Null();
  EXPECT_FALSE(ParseOptions(bad, &parsed, &error));
  bad = options.ToWire();
  bad.items[0].items[9] = WireValue::Int32(1);
  EXPECT_FALSE(ParseOptions(bad, &parsed, &error));
}

}  // namespace
}  // namespace corvane_app

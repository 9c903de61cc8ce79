/*
 * Checks the JSON writer against exact expected text and the parser against expected Variants. The
 * writer tests go from scalars and escaping through key order to nested and pretty output, and one
 * payload is also sent through both directions. The failure tests capture the log, because empty
 * text alone does not tell why a value was refused. Expected strings are compared byte for byte,
 * so a change in number format, key order or spacing shows up here.
 */
#include "firebase_app/support/variant_json.h"

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Entry = ScopedLogCapture::Entry;
using VariantMap = std::map<Variant, Variant>;
using VariantList = std::vector<Variant>;

constexpr char kBlobMessage[] = "Variants containing blobs are not supported.";
constexpr char kKeyMessage[] =
    "Variants of non-fundamental types may not be used as map keys.";

// The doubles show the 17-digit form: trailing zeros are dropped (1.0 gives 1), 1e20 switches to
// an exponent because it needs more than 17 digits before the point, and exponents have at least
// two digits (e-07).
TEST(VariantJsonTest, Scalars) {
  const struct {
    Variant value;
    const char* json;
  } cases[] = {
      {Variant(), "null"},
      {Variant(true), "true"},
      {Variant(false), "false"},
      {Variant(-42), "-42"},
      {Variant(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Variant(0.5), "0.5"},
      {Variant(1.0 / 3.0), "0.33333333333333331"},
      {Variant(1.0), "1"},
      {Variant(0.1), "0.10000000000000001"},
      {Variant(1e20), "1e+20"},
      {Variant(-2.5e-7), "-2.4999999999999999e-07"},
      {Variant(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Variant(-std::numeric_limits<double>::infinity()), "null"},
      {Variant("text"), "\"text\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VariantToJson(c.value), c.json);
  }
}

// The pair for U+1F600 comes from 0x1F600 - 0x10000 = 0xF600: its upper ten bits, 0x3D, give D83D
// and its lower ten bits, 0x200, give DE00. Malformed sequences are escaped byte by byte as \xHH.
// The literal "a\xFF" "b" is split because the compiler would otherwise read the b as another hex
// digit.
TEST(VariantJsonTest, StringEscaping) {
  const struct {
    std::string text;
    const char* json;
  } cases[] = {
      {"a\tb\"c\x01", R"("a\tb\"c\u0001")"},
      {"\b\f\n\r\\/", R"("\b\f\n\r\\/")"},
      {"\x7F ~", R"("\u007F ~")"},
      {"caf\xC3\xA9", R"("caf\u00E9")"},          // U+00E9
      {"\xE2\x82\xAC", R"("\u20AC")"},            // U+20AC
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},  // U+1F600
      {"a\xFF"
       "b",
       R"("a\xFFb")"},                                // Lone byte.
      {"\xC0\xAF", R"("\xC0\xAF")"},                  // Overlong "/".
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},          // A surrogate.
      {"\xF4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},  // Above U+10FFFF.
      {"\xE2\x82", R"("\xE2\x82")"},                  // Cut sequence.
      {"\xC3\xA9\xC3", R"("\u00E9\xC3")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VariantToJson(Variant(c.text)), c.json) << c.json;
  }
  // Text ends at its first zero byte.
  Variant embedded;
  // The flag keeps the text out of the inline form, and the explicit length of 5 carries the zero
  // byte into the string. The writer receives a plain char pointer and so stops after "ab".
  embedded.set_mutable_string(std::string("ab\0cd", 5), false);
  EXPECT_EQ(VariantToJson(embedded), "\"ab\"");
}

// Order is decided by the Variant keys, not by their text: Int64 2 comes before 10 although "10"
// sorts before "2" as text. Between kinds it runs Int64, Double, Bool, then strings, which puts
// the key "0" last.
TEST(VariantJsonTest, MapsInKeyOrderWithKeysAsText) {
  VariantMap payload;
  payload[Variant("version")] = Variant("2");
  payload[Variant("heartbeats")] = VariantList{};
  EXPECT_EQ(VariantToJson(Variant(payload)),
            R"({"heartbeats":[],"version":"2"})");

  VariantMap numbers{{Variant(10), Variant(1)}, {Variant(2), Variant(2)}};
  EXPECT_EQ(VariantToJson(Variant(numbers)), R"({"2":2,"10":1})");

  VariantMap mixed{{Variant("0"), Variant("zero")},
                   {Variant(1), Variant("one")},
                   {Variant(1.5), Variant()},
                   {Variant(true), Variant(false)}};
  EXPECT_EQ(VariantToJson(Variant(mixed)),
            R"({"1":"one","1.5000000000000000":null,"true":false,)"
            R"("0":"zero"})");
}

TEST(VariantJsonTest, HeartbeatPayloadShape) {
  VariantMap agent;
  agent[Variant("agent")] = Variant(std::string("test-agent/1.0.0"));
  agent[Variant("dates")] = VariantList{Variant(std::string("2024-01-02")),
                                        Variant(std::string("2024-01-03"))};
  VariantMap top;
  top[Variant("heartbeats")] = VariantList{Variant(agent)};
  top[Variant("version")] = Variant("2");
  std::string json = VariantToJson(Variant(top));
  EXPECT_EQ(json, R"({"heartbeats":[{"agent":"test-agent/1.0.0","dates":)"
                  R"(["2024-01-02","2024-01-03"]}],"version":"2"})");
  // Counts the bytes separately from the text comparison above.
  EXPECT_EQ(json.size(), 95u);
  EXPECT_EQ(VariantMapToJson(top), json);
  // The round trip gives identical text because both maps list their string keys in the same
  // sorted order.
  EXPECT_EQ(VariantToJson(JsonToVariant(json.c_str())), json);
}

TEST(VariantJsonTest, VectorAndMapShortcuts) {
  EXPECT_EQ(VariantVectorToJson({1, "a", VariantList{}}), R"([1,"a",[]])");
  EXPECT_EQ(VariantVectorToJson({}), "[]");
  EXPECT_EQ(VariantMapToJson({}), "{}");
}

// An empty container still gets a line break before its closing bracket, at the indent of the line
// that opened it, while a scalar at the top gets none.
TEST(VariantJsonTest, PrettyForm) {
  EXPECT_EQ(VariantToJson(Variant(VariantMap{}), true), "{\n}");
  EXPECT_EQ(VariantToJson(Variant(VariantList{}), true), "[\n]");
  EXPECT_EQ(VariantToJson(Variant(5), true), "5");

  VariantMap inner{{Variant("k"), Variant(1)}};
  VariantMap top{{Variant("a"), Variant(VariantList{1, Variant(inner)})},
                 {Variant("b"), Variant(VariantMap{})},
                 {Variant("c"), Variant(VariantList{})}};
  EXPECT_EQ(VariantToJson(Variant(top), true),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"b\": {\n"
            "  },\n"
            "  \"c\": [\n"
            "  ]\n"
            "}");
}

// The blob sits at the top, two vectors deep and inside a map, to show that false is passed up
// through each level. The message must appear exactly once, so the outer levels may not log again.
TEST(VariantJsonTest, FailuresGiveEmptyTextAndLogWhy) {
  const uint8_t bytes[] = {1, 2};
  Variant blob = Variant::FromStaticBlob(bytes, 2);
  const struct {
    Variant value;
    const char* message;
  } cases[] = {
      {blob, kBlobMessage},
      {Variant(VariantList{1, VariantList{blob}}), kBlobMessage},
      {Variant(VariantMap{{Variant("k"), blob}}), kBlobMessage},
      {Variant(VariantMap{{Variant(VariantList{}), Variant(1)}}), kKeyMessage},
      {Variant(VariantMap{{Variant(), Variant(1)}}), kKeyMessage},
      {Variant(VariantMap{{Variant(VariantMap{}), Variant(1)}}), kKeyMessage},
      {Variant(VariantMap{{blob, Variant(1)}}), kKeyMessage},
  };
  for (const auto& c : cases) {
    for (bool pretty : {false, true}) {
      // Created anew in each round, so the entries belong to this one call.
      ScopedLogCapture capture;
      EXPECT_EQ(VariantToJson(c.value, pretty), "");
      EXPECT_EQ(capture.entries(),
                (std::vector<Entry>{{kLogLevelError, c.message}}));
    }
  }
  ScopedLogCapture capture;
  EXPECT_EQ(VariantMapToJson({{Variant("k"), blob}}), "");
  EXPECT_EQ(VariantVectorToJson({blob}), "");
  // One entry for each of the two shortcut calls.
  EXPECT_EQ(capture.entries().size(), 2u);
}

TEST(VariantJsonTest, JsonToVariantKinds) {
  Variant parsed =
      JsonToVariant(R"({"int": -3, "float": 2.5, "yes": true, "none": null,)"
                    R"( "text": "t\u00e9", "list": [1, "a", [], {}]})");
  ASSERT_EQ(parsed.type(), Variant::kTypeMap);
  const VariantMap& map = parsed.map();
  EXPECT_EQ(map.at(Variant("int")), Variant(-3));
  EXPECT_EQ(map.at(Variant("float")), Variant(2.5));
  EXPECT_EQ(map.at(Variant("yes")), Variant(true));
  EXPECT_EQ(map.at(Variant("none")), Variant());
  EXPECT_EQ(map.at(Variant("text")), Variant("t\xC3\xA9"));
  EXPECT_EQ(map.at(Variant("list")),
            Variant(VariantList{1, "a", VariantList{}, VariantMap{}}));
  // Texts made from FlexBuffers are MutableStrings, also when short.
  for (const auto& entry : map) {
    // Needs internal_type(), since type() reports a SmallString as a MutableString too.
    EXPECT_EQ(entry.first.internal_type(), Variant::kInternalTypeMutableString);
  }
  EXPECT_EQ(map.at(Variant("text")).internal_type(),
            Variant::kInternalTypeMutableString);
}

// A repeated key makes the whole parse fail; neither of its values wins. The null pointer is
// answered before the parser is even created.
TEST(VariantJsonTest, UnparsableJsonGivesNull) {
  const char* const texts[] = {
      nullptr, "", "{", "[1, 2", "{\"a\": }", "{\"a\": 1, \"a\": 2}", "nul",
  };
  for (const char* text : texts) {
    EXPECT_TRUE(JsonToVariant(text).is_null()) << (text ? text : "(null)");
  }
}

}  // namespace
}  // namespace firebase

/*
 * Pins down how a Variant behaves: which kind each constructor and setter picks, what copying,
 * moving and clearing do to storage, how values compare and sort, and how the As... conversions
 * treat odd input. Most tests are tables of cases run through one loop. Many look at
 * internal_type() instead of type(), because the storage form of a string is part of what they
 * check. Tests that misuse an accessor hold a ScopedLogCapture, which records the messages and
 * lets the test go on after a failed assertion.
 */
#include "firebase_app/support/variant.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Entry = ScopedLogCapture::Entry;

// Lets a braced list such as {1, "x"} stand for a Vector inside the case tables.
Variant List(std::vector<Variant> elements) { return Variant(elements); }

// Forces the MutableString kind even for short text, which the std::string constructor would store
// as a SmallString.
Variant MutableString(const std::string& text) {
  Variant variant;
  variant.set_mutable_string(text, /*allow_small=*/false);
  return variant;
}

// The enumerator's value is the index into this list, so a new kind has to be added at the same
// place in both.
TEST(VariantTest, TypeNamesInKindOrder) {
  const char* const names[] = {
      "Null",         "Int64",         "Double",      "Bool",
      "StaticString", "MutableString", "Vector",      "Map",
      "StaticBlob",   "MutableBlob",   "SmallString",
  };
  for (int t = 0; t <= Variant::kMaxTypeValue; ++t) {
    EXPECT_STREQ(Variant::TypeName(static_cast<Variant::InternalType>(t)),
                 names[t]);
  }
}

// Covers a value below and one above the range. Each call must log the assertion once and then
// return nullptr, hence two identical entries.
TEST(VariantTest, TypeNameOutOfRangeIsAnAssertion) {
  ScopedLogCapture capture;
  EXPECT_EQ(Variant::TypeName(static_cast<Variant::InternalType>(-1)), nullptr);
  EXPECT_EQ(Variant::TypeName(static_cast<Variant::InternalType>(12)), nullptr);
  const Entry expected{kLogLevelAssert, "t >= 0 && t <= num_variant_types"};
  EXPECT_EQ(capture.entries(), (std::vector<Entry>{expected, expected}));
}

// The string lengths mark the border of the inline form: "short" is stored as a SmallString, while
// 16 characters need a MutableString. The value 1 << 40 would be lost if an integer passed through
// 32 bits.
TEST(VariantTest, ConstructorsChooseTheKind) {
  const char* static_text = "static";
  const uint8_t bytes[] = {1, 2, 3};
  struct Case {
    Variant variant;
    Variant::InternalType type;
  };
  const Case cases[] = {
      {Variant(), Variant::kInternalTypeNull},
      {Variant(7), Variant::kInternalTypeInt64},
      {Variant(int64_t{1} << 40), Variant::kInternalTypeInt64},
      {Variant(2.5), Variant::kInternalTypeDouble},
      {Variant(true), Variant::kInternalTypeBool},
      {Variant(static_text), Variant::kInternalTypeStaticString},
      {Variant(std::string("short")), Variant::kInternalTypeSmallString},
      {Variant(std::string(16, 'x')), Variant::kInternalTypeMutableString},
      {Variant(std::vector<Variant>{1, 2}), Variant::kInternalTypeVector},
      {Variant(std::map<Variant, Variant>{}), Variant::kInternalTypeMap},
      {Variant::FromStaticBlob(bytes, 3), Variant::kInternalTypeStaticBlob},
      {Variant::FromMutableBlob(bytes, 3), Variant::kInternalTypeMutableBlob},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.variant.internal_type(), c.type)
        << Variant::TypeName(c.variant.internal_type());
  }
  // Compares addresses, not text: a static string keeps the caller's pointer, so the caller's text
  // must outlive the Variant.
  EXPECT_EQ(Variant(static_text).string_value(), static_text);
  // type() folds SmallString into MutableString, so ordinary callers do not see the inline form.
  EXPECT_EQ(Variant(std::string("short")).type(), Variant::kTypeMutableString);
}

TEST(VariantTest, CopyRules) {
  // A copied mutable string shorter than 16 bytes becomes a small string.
  const struct {
    std::string text;
    Variant::InternalType copied;
  } strings[] = {
      {"abc", Variant::kInternalTypeSmallString},
      {std::string(15, 'a'), Variant::kInternalTypeSmallString},
      {std::string(16, 'a'), Variant::kInternalTypeMutableString},
  };
  for (const auto& c : strings) {
    Variant source = MutableString(c.text);
    // Guards the test itself: if the source were already small, the copy would prove nothing about
    // the change of kind.
    ASSERT_EQ(source.internal_type(), Variant::kInternalTypeMutableString);
    Variant copy(source);
    EXPECT_EQ(copy.internal_type(), c.copied) << c.text;
    EXPECT_EQ(copy, source);
    // One side is a std::string, so this compares characters; the next check has char pointers on
    // both sides and so compares addresses.
    EXPECT_EQ(copy.string_value(), c.text);
    EXPECT_NE(copy.string_value(), source.string_value());
  }

  // Static kinds share their data; owned kinds are deep copies.
  const char* text = "shared";
  Variant static_copy = Variant(text);
  EXPECT_EQ(static_copy.string_value(), text);
  const uint8_t bytes[] = {7, 8, 9};
  Variant static_blob = Variant::FromStaticBlob(bytes, 3);
  // The copy must report the caller's own array, which therefore has to outlive both Variants.
  EXPECT_EQ(Variant(static_blob).blob_data(), bytes);
  Variant mutable_blob = Variant::FromMutableBlob(bytes, 3);
  Variant blob_copy(mutable_blob);
  EXPECT_NE(blob_copy.blob_data(), mutable_blob.blob_data());
  EXPECT_EQ(blob_copy, mutable_blob);

  Variant nested(std::vector<Variant>{MutableString("deep text, long enough")});
  Variant nested_copy = nested;
  // Changing the source afterwards reveals sharing: if the two vectors had common storage, the
  // copy's element would now be an Int64 as well.
  nested.vector()[0].set_int64_value(1);
  EXPECT_STREQ(nested_copy.vector()[0].string_value(),
               "deep text, long enough");
}

// In each case the new value lives inside the storage that the assignment replaces. Clearing the
// target before taking the value would destroy the source first.
TEST(VariantTest, AssignmentFromOwnContentIsSafe) {
  Variant list(std::vector<Variant>{MutableString("element of the list"), 2});
  list = list.vector()[0];
  EXPECT_STREQ(list.string_value(), "element of the list");

  std::map<Variant, Variant> entries;
  entries[Variant("key")] = std::vector<Variant>{1, 2, 3};
  Variant map(entries);
  // The moved value is owned by the very map that is being overwritten.
  map = std::move(map.map()[Variant("key")]);
  EXPECT_EQ(map, List({1, 2, 3}));

  Variant self(std::vector<Variant>{1});
  self.set_vector(self.vector());
  EXPECT_EQ(self, List({1}));
  // The alias expresses a self-assignment without writing self = self, which some compilers warn
  // about.
  Variant& alias = self;
  self = alias;
  EXPECT_EQ(self, List({1}));
}

TEST(VariantTest, MoveLeavesNull) {
  Variant sources[] = {MutableString("a long mutable text"),
                       Variant(std::string("small")), List({1, 2}),
                       Variant::FromMutableBlob("xyz", 3)};
  for (Variant& source : sources) {
    // Taken before the move, to have something to compare the moved value with.
    Variant copy(source);
    Variant moved(std::move(source));
    EXPECT_EQ(moved, copy);
    // Reading the moved-from object is intended here: Null is its promised state, not merely some
    // valid one.
    EXPECT_EQ(source, Variant());  // NOLINT(bugprone-use-after-move)
  }
}

TEST(VariantTest, ClearKeepsContainersOfTheSameKind) {
  Variant list = List({1, 2});
  // Remembers the address of the vector object. Finding the same address after Clear() shows that
  // the vector was emptied in place rather than deleted and allocated again.
  const std::vector<Variant>* storage = &list.vector();
  list.Clear(Variant::kInternalTypeVector);
  EXPECT_EQ(&list.vector(), storage);
  EXPECT_TRUE(list.vector().empty());

  Variant text = MutableString("some text");
  text.Clear(Variant::kInternalTypeMutableString);
  EXPECT_STREQ(text.string_value(), "");

  // Each kind's empty value.
  EXPECT_EQ(Variant(3).AsBool(), Variant(true));
  Variant value(3);
  // From here one Variant passes through several kinds in a row, so each Clear() also has to drop
  // the kind before it. The empty values are 0 for Int64, "" for strings and size 0 for blobs.
  value.Clear(Variant::kInternalTypeInt64);
  EXPECT_EQ(value.int64_value(), 0);
  value.Clear(Variant::kInternalTypeStaticString);
  EXPECT_STREQ(value.string_value(), "");
  value.Clear(Variant::kInternalTypeMutableBlob);
  EXPECT_EQ(value.blob_size(), 0u);
  value.Clear(Variant::kInternalTypeSmallString);
  EXPECT_STREQ(value.string_value(), "");
  value.Clear();
  EXPECT_TRUE(value.is_null());
}

// The text is the same in the first two calls, so the flag alone decides between the two kinds.
// The second call also switches an existing MutableString to the inline form.
TEST(VariantTest, MutableStringSetterHonoursTheSmallFlag) {
  Variant variant;
  variant.set_mutable_string("abc", /*allow_small=*/false);
  EXPECT_EQ(variant.internal_type(), Variant::kInternalTypeMutableString);
  variant.set_mutable_string("abc", /*allow_small=*/true);
  EXPECT_EQ(variant.internal_type(), Variant::kInternalTypeSmallString);
  // Inline text is copied up to its first zero byte.
  variant.set_mutable_string(std::string("ab\0cd", 5));
  EXPECT_STREQ(variant.string_value(), "ab");
}

TEST(VariantTest, BlobSetters) {
  uint8_t bytes[] = {1, 2, 3, 4};
  Variant blob = Variant::FromStaticBlob(bytes, 2);
  // A StaticBlob takes over the new pointer and size as they are, without a copy.
  blob.set_blob_pointer(bytes + 1, 3);
  EXPECT_EQ(blob.blob_data(), bytes + 1);
  EXPECT_EQ(blob.blob_size(), 3u);

  // With no source pointer the blob still gets its three bytes of storage. The test reads back
  // just the byte it has written itself.
  Variant owned = Variant::FromMutableBlob(nullptr, 3);
  EXPECT_EQ(owned.blob_size(), 3u);
  owned.mutable_blob_data()[2] = 9;
  EXPECT_EQ(owned.blob_data()[2], 9);
  // A MutableBlob always owns its bytes: a new pointer is copied.
  owned.set_blob_pointer(bytes, 4);
  EXPECT_NE(owned.blob_data(), bytes);
  EXPECT_EQ(owned, Variant::FromStaticBlob(bytes, 4));
}

// Storage form does not count: static, mutable and small strings with the same text are equal, and
// so are both blob kinds. The kind of value does count, so Int64 1 equals neither Double 1.0 nor
// true. Doubles follow the language's ==, which makes NaN unequal to itself and 0.0 equal to -0.0.
TEST(VariantTest, Equality) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Variant a;
    Variant b;
    bool equal;
  };
  const Case cases[] = {
      {Variant(), Variant(), true},
      {Variant("same"), MutableString("same"), true},
      {Variant("same"), Variant(std::string("same")), true},
      {Variant("same"), Variant("Same"), false},
      {Variant::FromStaticBlob(abc, 3), Variant::FromMutableBlob(abc, 3), true},
      {Variant::FromStaticBlob(abc, 3), Variant::FromStaticBlob(abc, 2), false},
      {Variant(1), Variant(1.0), false},
      {Variant(1), Variant(true), false},
      {Variant(0.0), Variant(-0.0), true},
      {Variant(nan), Variant(nan), false},
      {Variant(nan), Variant(1.0), false},
      {Variant(""), Variant(), false},
      {List({1, "x"}), List({1, "x"}), true},
      {List({1, "x"}), List({1}), false},
      {Variant(std::map<Variant, Variant>{{1, 2}}),
       Variant(std::map<Variant, Variant>{{1, 2}}), true},
      {Variant(std::map<Variant, Variant>{{1, 2}}),
       Variant(std::map<Variant, Variant>{{1, 3}}), false},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    // The swapped comparison catches an operator that looks at just one side's kind or length.
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
  }
}

// The kind decides first, so Int64 5 sorts before Double 0.5. Vectors compare element by element:
// {1, 2, 5} precedes {1, 3} because 2 < 3, whatever the lengths. Maps look at the key before the
// value. Blobs compare sizes first, so the two bytes FF FF precede the three bytes 01 00 00. Text
// and blob bytes count as unsigned, which puts 0x7F before 0x80.
TEST(VariantTest, Order) {
  const uint8_t two[] = {0xFF, 0xFF};
  const uint8_t low[] = {0x01, 0x00, 0x00};
  const uint8_t high[] = {0x80, 0x00, 0x00};
  std::map<Variant, Variant> small_key{{1, 5}};
  std::map<Variant, Variant> large_key{{2, 0}};
  std::map<Variant, Variant> large_value{{1, 6}};
  // Each pair is strictly ascending: first < second, not the reverse.
  const std::pair<Variant, Variant> ascending[] = {
      {Variant(), Variant(-5)},
      {Variant(5), Variant(0.5)},
      {Variant(1e300), Variant(false)},
      {Variant(true), Variant("")},
      {Variant(false), Variant(true)},
      {Variant("zzz"), List({})},
      {List({1}), Variant(std::map<Variant, Variant>{})},
      {Variant(std::map<Variant, Variant>{}), Variant::FromStaticBlob(two, 0)},
      {Variant("10"), Variant("9")},
      {Variant("\x7F"), MutableString("\x80")},
      {Variant(9), Variant(10)},
      {Variant(-0.5), Variant(0.25)},
      {List({1, 2, 5}), List({1, 3})},
      {List({1, 2}), List({1, 2, 3})},
      {Variant(small_key), Variant(large_key)},
      {Variant(small_key), Variant(large_value)},
      {Variant::FromStaticBlob(two, 2), Variant::FromMutableBlob(low, 3)},
      {Variant::FromMutableBlob(low, 3), Variant::FromStaticBlob(high, 3)},
  };
  for (size_t i = 0; i < sizeof(ascending) / sizeof(ascending[0]); ++i) {
    EXPECT_TRUE(ascending[i].first < ascending[i].second) << "pair " << i;
    // std::map needs a strict order: if both directions were true, lookups of Variant keys would
    // break.
    EXPECT_FALSE(ascending[i].second < ascending[i].first) << "pair " << i;
  }
  // Equal values must not be less than each other, or a map would treat them as different keys.
  EXPECT_FALSE(Variant() < Variant());
  EXPECT_FALSE(List({1, 2}) < List({1, 2}));
}

TEST(VariantTest, MapKeysOfMixedKinds) {
  std::map<Variant, Variant> map;
  map[Variant("b")] = 1;
  map[Variant(2.5)] = 2;
  map[MutableString("a")] = 3;
  map[Variant(10)] = 4;
  map[Variant(true)] = 5;
  map[Variant("a")] = 6;  // The same key as the mutable "a".
  std::vector<Variant> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  // Six assignments give five keys, because both forms of "a" are one key. The last assignment
  // replaces the value 3 with 6.
  EXPECT_EQ(keys, (std::vector<Variant>{10, 2.5, true, "a", "b"}));
  EXPECT_EQ(map[Variant("a")], Variant(6));
}

// Lengths explain the kinds: "-42" fits inline, while the 20 characters of the smallest Int64 and
// the 18 of "1.5000000000000000" do not. Fixed texts such as "true" and the empty result for Null,
// containers and blobs are static strings.
TEST(VariantTest, AsString) {
  struct Case {
    Variant from;
    std::string text;
    Variant::InternalType type;
  };
  const Case cases[] = {
      {Variant(), "", Variant::kInternalTypeStaticString},
      {Variant(-42), "-42", Variant::kInternalTypeSmallString},
      {Variant(std::numeric_limits<int64_t>::min()), "-9223372036854775808",
       Variant::kInternalTypeMutableString},
      {Variant(1.5), "1.5000000000000000", Variant::kInternalTypeMutableString},
      {Variant(true), "true", Variant::kInternalTypeStaticString},
      {Variant(false), "false", Variant::kInternalTypeStaticString},
      {MutableString("text"), "text", Variant::kInternalTypeSmallString},
      {List({1}), "", Variant::kInternalTypeStaticString},
      {Variant::FromMutableBlob("ab", 2), "",
       Variant::kInternalTypeStaticString},
  };
  for (const Case& c : cases) {
    Variant converted = c.from.AsString();
    EXPECT_EQ(converted.string_value(), c.text);
    EXPECT_EQ(converted.internal_type(), c.type) << c.text;
  }
  // "%.16f" of 1e100 has 118 characters; the buffer keeps 63.
  std::string long_text = Variant(1e100).AsString().string_value();
  EXPECT_EQ(long_text.size(), 63u);
  // Looks at the leading digits alone: 1e100 has no exact double, so digits further on differ from
  // zero.
  EXPECT_EQ(long_text.substr(0, 11), "10000000000");
}

// Doubles are cut toward zero and limited to the Int64 range, with NaN giving 0. Text is limited
// to the 32-bit range instead, so "5000000000" gives 2147483647. Text is read as decimal after
// leading blanks up to the first character that does not fit: "12abc" gives 12, and "0x10" stops
// at the x and gives 0.
TEST(VariantTest, AsInt64) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Variant from;
    int64_t value;
  };
  const Case cases[] = {
      {Variant(), 0},
      {Variant(int64_t{1} << 40), int64_t{1} << 40},
      {Variant(-2.7), -2},
      {Variant(2.7), 2},
      {Variant(1e300), std::numeric_limits<int64_t>::max()},
      {Variant(-1e300), std::numeric_limits<int64_t>::min()},
      {Variant(nan), 0},
      {Variant(true), 1},
      {Variant("5000000000"), 2147483647},
      {Variant("-5000000000"), -2147483647 - 1},
      {Variant("12abc"), 12},
      {Variant("  -7"), -7},
      {Variant("abc"), 0},
      {Variant("0x10"), 0},
      {List({1}), 0},
  };
  for (const Case& c : cases) {
    Variant converted = c.from.AsInt64();
    ASSERT_EQ(converted.internal_type(), Variant::kInternalTypeInt64);
    EXPECT_EQ(converted.int64_value(), c.value)
        << c.from.AsString().string_value();
  }
}

// Text is read up to the first character that cannot belong to a number, so " -2.5kg" gives -2.5.
// Exact comparison works because the expected values have exact binary forms.
TEST(VariantTest, AsDouble) {
  struct Case {
    Variant from;
    double value;
  };
  const Case cases[] = {
      {Variant(), 0.0},           {Variant(3), 3.0},
      {Variant(0.25), 0.25},      {Variant(true), 1.0},
      {Variant("1e3"), 1000.0},   {Variant("x"), 0.0},
      {Variant(" -2.5kg"), -2.5}, {List({}), 0.0},
  };
  for (const Case& c : cases) {
    Variant converted = c.from.AsDouble();
    ASSERT_EQ(converted.internal_type(), Variant::kInternalTypeDouble);
    EXPECT_EQ(converted.double_value(), c.value);
  }
}

// For text, "" and the exact word "false" give false; "False" and "0" give true. Containers and
// blobs go by their size, not their content: a list holding just false is true, and so is a blob
// of one zero byte. NaN is true because it differs from zero.
TEST(VariantTest, AsBool) {
  const uint8_t byte = 0;
  struct Case {
    Variant from;
    bool value;
  };
  const Case cases[] = {
      {Variant(), false},
      {Variant(0), false},
      {Variant(-1), true},
      {Variant(0.0), false},
      {Variant(-0.0), false},
      {Variant(std::numeric_limits<double>::quiet_NaN()), true},
      {Variant(""), false},
      {Variant("false"), false},
      {Variant("False"), true},
      {Variant("0"), true},
      {List({}), false},
      {List({false}), true},
      {Variant(std::map<Variant, Variant>{}), false},
      {Variant::FromStaticBlob(&byte, 0), false},
      {Variant::FromStaticBlob(&byte, 1), true},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    Variant converted = cases[i].from.AsBool();
    ASSERT_EQ(converted.internal_type(), Variant::kInternalTypeBool);
    EXPECT_EQ(converted.bool_value(), cases[i].value) << "case " << i;
  }
}

// A wrong accessor leaves two entries: an error with the text of the failed condition, then an
// assertion that names the kinds in words. Five calls therefore give ten entries, compared in
// order. The assertion names the internal kind, so a short std::string shows up as SmallString.
TEST(VariantTest, WrongKindIsReportedInTwoSteps) {
  ScopedLogCapture capture;
  Variant text(std::string("abc"));
  Variant number(5);
  Variant map(std::map<Variant, Variant>{});

  // The result is left unchecked, unlike the empty values that the four calls below must return.
  text.int64_value();
  EXPECT_STREQ(number.string_value(), "");
  EXPECT_EQ(map.blob_size(), 0u);
  EXPECT_TRUE(number.vector().empty());
  EXPECT_TRUE(text.map().empty());

  const std::vector<Entry> expected = {
      {kLogLevelError, "this->type_ == static_cast<InternalType>(type)"},
      {kLogLevelAssert,
       "Expected Variant to be of type Int64, but it was of type "
       "SmallString."},
      {kLogLevelError, "is_string()"},
      {kLogLevelAssert,
       "Expected Variant to be a String, but it was of type Int64."},
      {kLogLevelError, "is_blob()"},
      {kLogLevelAssert,
       "Expected Variant to be a Blob, but it was of type Map."},
      {kLogLevelError, "this->type_ == static_cast<InternalType>(type)"},
      {kLogLevelAssert,
       "Expected Variant to be of type Vector, but it was of type Int64."},
      {kLogLevelError, "this->type_ == static_cast<InternalType>(type)"},
      {kLogLevelAssert,
       "Expected Variant to be of type Map, but it was of type SmallString."},
  };
  EXPECT_EQ(capture.entries(), expected);
}

TEST(VariantTest, ScalarAccessorReadsTheValueAreaAfterAReturningAssert) {
  ScopedLogCapture capture;
  // These are the bits of the double 1.0: sign 0, biased exponent 1023 (0x3FF) and a fraction of
  // zero.
  EXPECT_EQ(Variant(1.0).int64_value(), 0x3FF0000000000000);
  EXPECT_TRUE(Variant(7).bool_value());
}

}  // namespace
}  // namespace firebase

/*
 * Checks the conversion between Variants and FlexBuffers bytes in both directions. The round-trip
 * tests encode a Variant, decode the bytes through FromBuffer() and compare the result with the
 * input. The reader tests build bytes with flexbuffers::Builder instead, to reach types that the
 * Variant writer does not emit. Where a failure is expected, a ScopedLogCapture is alive during
 * the conversion, so the logged error is checked along with the empty or Null result.
 */
#include "firebase_app/support/variant_flexbuffer.h"

#include <cstdint>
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

// GetRoot() works back from the last bytes, so `buffer` must not be empty, which is what a failed
// conversion returns. The decoded Variant owns copies of its texts, so a temporary buffer may be
// passed.
Variant FromBuffer(const std::vector<uint8_t>& buffer) {
  return FlexbufferToVariant(flexbuffers::GetRoot(buffer));
}

// Variant equality compares texts across string kinds, so EXPECT_EQ alone would accept a small or
// static string. This walks lists and both sides of map entries to check the storage kind itself.
void ExpectAllTextsMutable(const Variant& variant) {
  if (variant.is_string()) {
    EXPECT_EQ(variant.internal_type(), Variant::kInternalTypeMutableString)
        << variant.string_value();
  } else if (variant.type() == Variant::kTypeVector) {
    for (const Variant& element : variant.vector()) {
      ExpectAllTextsMutable(element);
    }
  } else if (variant.type() == Variant::kTypeMap) {
    for (const auto& entry : variant.map()) {
      ExpectAllTextsMutable(entry.first);
      ExpectAllTextsMutable(entry.second);
    }
  }
}

TEST(VariantFlexbufferTest, MapRoundTrip) {
  VariantMap inner{{Variant("nested"), Variant(std::string("a longer value"))}};
  VariantMap map{
      {Variant("int"), Variant(-(int64_t{1} << 40))},
      {Variant("small"), Variant(7)},
      {Variant("half"), Variant(0.5)},
      {Variant("third"), Variant(1.0 / 3.0)},
      {Variant("flag"), Variant(true)},
      {Variant("none"), Variant()},
      {Variant("text"), Variant("st")},
      {Variant("list"), Variant(VariantList{1, "two", 3.25, VariantList{}})},
      {Variant("map"), Variant(inner)},
  };
  std::vector<uint8_t> buffer = VariantToFlexbuffer(Variant(map));
  ASSERT_FALSE(buffer.empty());
  Variant restored = FromBuffer(buffer);
  EXPECT_EQ(restored, Variant(map));
  ExpectAllTextsMutable(restored);
  EXPECT_EQ(restored.map().at(Variant("int")).internal_type(),
            Variant::kInternalTypeInt64);
  // A third is not exact in 32 bits, so it only comes back unchanged if it was stored in 64; 0.5
  // takes the 32-bit path.
  EXPECT_EQ(restored.map().at(Variant("third")).double_value(), 1.0 / 3.0);

  // Add() passes a map on to the same AddMap() that this entry point calls, so the bytes must be
  // identical.
  EXPECT_EQ(VariantMapToFlexbuffer(map), buffer);
}

TEST(VariantFlexbufferTest, VectorRoundTrip) {
  // Elements of one vector share a width, so the largest int64_t makes -1 take 8 bytes too, and
  // its sign must survive that.
  VariantList list{Variant(), false, -1, std::numeric_limits<int64_t>::max(),
                   "x"};
  std::vector<uint8_t> buffer = VariantVectorToFlexbuffer(list);
  EXPECT_EQ(FromBuffer(buffer), Variant(list));
  EXPECT_EQ(VariantToFlexbuffer(Variant(list)), buffer);
}

TEST(VariantFlexbufferTest, NumbersUseTheNarrowestWidth) {
  // A scalar root is the value, its packed type and its byte width.
  const struct {
    Variant value;
    size_t width;
  } cases[] = {
      {Variant(5), 1},
      {Variant(-128), 1},
      {Variant(300), 2},
      {Variant(-70000), 4},
      {Variant(int64_t{1} << 40), 8},
      {Variant(0.5), 4},
      {Variant(0.1), 8},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer = VariantToFlexbuffer(c.value);
    // The value 300 takes 2 bytes, plus one for the type and one for the width, so 4 in all.
    // Stopping here on a mismatch also keeps back() off an empty buffer.
    ASSERT_EQ(buffer.size(), c.width + 2)
        << VariantToFlexbuffer(c.value).size();
    EXPECT_EQ(buffer.back(), c.width);
    EXPECT_EQ(FromBuffer(buffer), c.value);
  }
}

TEST(VariantFlexbufferTest, KeysAreTheirText) {
  VariantMap map{{Variant(10), Variant("ten")},
                 {Variant(2), Variant("two")},
                 {Variant(true), Variant(1)}};
  // As Int64 keys 2 sorts before 10, but as text "10" sorts before "2"; the builder reorders the
  // entries when the map ends.
  Variant restored = FromBuffer(VariantToFlexbuffer(Variant(map)));
  VariantMap expected{{Variant("10"), Variant("ten")},
                      {Variant("2"), Variant("two")},
                      {Variant("true"), Variant(1)}};
  EXPECT_EQ(restored, Variant(expected));
}

TEST(VariantFlexbufferTest, FailuresGiveNoBytes) {
  const uint8_t bytes[] = {1};
  Variant blob = Variant::FromMutableBlob(bytes, 1);
  const struct {
    Variant value;
    const char* message;
  } cases[] = {
      {blob, "Variants containing blobs are not supported."},
      {Variant(VariantList{1, VariantList{blob}}),
       "Variants containing blobs are not supported."},
      {Variant(VariantMap{{Variant("k"), blob}}),
       "Variants containing blobs are not supported."},
      {Variant(VariantMap{{Variant(VariantList{}), Variant(1)}}),
       "Variants of non-fundamental types may not be used as map keys."},
      {Variant(
           VariantMap{{Variant(1), Variant(1)}, {Variant("1"), Variant(2)}}),
       "Variant maps whose keys convert to the same text are not supported."},
  };
  for (const auto& c : cases) {
    ScopedLogCapture capture;
    EXPECT_TRUE(VariantToFlexbuffer(c.value).empty()) << c.message;
    // A failure inside a nested list returns false through the enclosing calls without logging
    // again, hence exactly one entry. Int64 1 and "1" can both be in the source map because
    // numbers rank before strings, yet both turn into the key "1".
    EXPECT_EQ(capture.entries(),
              (std::vector<Entry>{{kLogLevelError, c.message}}));
  }
}

TEST(VariantFlexbufferTest, ReadsEveryScalarKind) {
  flexbuffers::Builder builder;
  builder.Vector([&] {
    builder.UInt(std::numeric_limits<uint64_t>::max());  // Wraps to -1.
    builder.IndirectInt(-5);
    builder.IndirectUInt(6);
    builder.IndirectFloat(2.5f);
    builder.Float(0.25f);
    builder.Bool(true);
    builder.Key("key text");
  });
  builder.Finish();
  // Int64 and Double are unequal whatever their values, so this checks the decoded kinds too. Both
  // floats are exact in binary and widen to double unchanged.
  EXPECT_EQ(FromBuffer(builder.GetBuffer()),
            Variant(VariantList{-1, -5, 6, 2.5, 0.25, true, "key text"}));
}

TEST(VariantFlexbufferTest, TypedVectorsBecomeEmpty) {
  flexbuffers::Builder builder;
  builder.Map([&] {
    builder.TypedVector("ints", [&] {
      builder.Int(1);
      builder.Int(2);
    });
    // The temporary vector lives until the end of this statement, and the builder has copied the
    // numbers by then.
    builder.FixedTypedVector("triple", std::vector<double>{1, 2, 3}.data(), 3);
    builder.TypedVector("bools", [&] {
      builder.Bool(true);
      builder.Bool(false);
    });
  });
  builder.Finish();
  Variant restored = FromBuffer(builder.GetBuffer());
  // The keys survive; only the elements of the typed vectors are dropped.
  VariantMap expected{{Variant("ints"), Variant(VariantList{})},
                      {Variant("triple"), Variant(VariantList{})},
                      {Variant("bools"), Variant(VariantList{})}};
  EXPECT_EQ(restored, Variant(expected));
}

TEST(VariantFlexbufferTest, BlobsAndUnknownTypesGiveNull) {
  flexbuffers::Builder builder;
  builder.Map([&] {
    // Sorted before "blob", this entry is already decoded when the blob fails, so a Null result
    // shows that the partial map is discarded.
    builder.Int("a", 1);
    builder.Blob("blob", "xy", 2);
  });
  builder.Finish();
  // A root of type 27, which FlexBuffers does not define.
  const std::vector<uint8_t> unknown = {0x00, 27 << 2, 0x01};

  ScopedLogCapture capture;
  EXPECT_TRUE(FromBuffer(builder.GetBuffer()).is_null());
  EXPECT_TRUE(FromBuffer(unknown).is_null());
  const std::vector<Entry> expected = {
      {kLogLevelError, "Flexbuffers containing blobs are not supported."},
      {kLogLevelError, "Unknown or unsupported flexbuffer type: 27"},
  };
  EXPECT_EQ(capture.entries(), expected);
}

}  // namespace
}  // namespace firebase

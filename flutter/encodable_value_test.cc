/*
 * Pins what callers may rely on in the dynamic value: the index each payload type gets, how a
 * wrong access fails, and how values sort as map keys. Ordering across types is ordering by index,
 * so the sort tests build on the indices pinned here. Each test makes its own values and shares no
 * state with the others.
 */
#include "flutter/encodable_value.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace flutter {
namespace {

struct Point {
  int x = 0;
  int y = 0;
};

TEST(EncodableValueTest, DefaultIsNullAndLiteralIsString) {
  EncodableValue null_value;
  EXPECT_TRUE(null_value.IsNull());
  EXPECT_EQ(null_value.index(), 0u);

  // A plain const char* would also convert to bool by a standard conversion, so the index is
  // checked before the text is read.
  EncodableValue literal("abc");
  ASSERT_EQ(literal.index(), static_cast<size_t>(EncodableValue::kString));
  EXPECT_EQ(literal.Get<std::string>(), "abc");
  literal = "x";
  EXPECT_EQ(literal.Get<std::string>(), "x");
}

TEST(EncodableValueTest, AlternativesHaveTheirIndices) {
  struct Case {
    EncodableValue value;
    size_t index;
  };
  // Integer widths are spelled out because the type alone picks the alternative: 1 as int32_t
  // lands at index 2, the same 1 as int64_t at 3.
  const Case cases[] = {
      {EncodableValue(), 0},
      {EncodableValue(true), 1},
      {EncodableValue(int32_t{1}), 2},
      {EncodableValue(int64_t{1}), 3},
      {EncodableValue(1.5), 4},
      {EncodableValue(std::string("s")), 5},
      {EncodableValue(std::vector<uint8_t>{1}), 6},
      {EncodableValue(std::vector<int32_t>{1}), 7},
      {EncodableValue(std::vector<int64_t>{1}), 8},
      {EncodableValue(std::vector<double>{1}), 9},
      {EncodableValue(EncodableValueList{}), 10},
      {EncodableValue(EncodableValueMap{}), 11},
      {EncodableValue(CustomValue(Point{})), 12},
      {EncodableValue(std::vector<float>{1}), 13},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.index(), c.index);
}

TEST(EncodableValueTest, WrongAlternativeFailsWithFixedText) {
  EncodableValue value("text");
  try {
    // The read has to throw; if it returns, FAIL ends the test. Catching the standard base class
    // shows that handlers written for std::bad_variant_access still see the fixed text.
    value.Get<bool>();
    FAIL() << "no error";
  } catch (const std::bad_variant_access& error) {
    EXPECT_STREQ(error.what(), "bad variant access");
  }
  EXPECT_EQ(value.GetIf<bool>(), nullptr);
  ASSERT_NE(value.GetIf<std::string>(), nullptr);
}

TEST(EncodableValueTest, CustomValueHoldsACopyAndChecksTheClass) {
  Point point{1, 2};
  // Braces are needed: with parentheses this would declare a function taking a CustomValue named
  // point.
  EncodableValue value{CustomValue(point)};
  point.x = 9;
  const CustomValue& custom = value.Get<CustomValue>();
  EXPECT_TRUE(custom.Holds<Point>());
  EXPECT_EQ(custom.type(), typeid(Point));
  EXPECT_EQ(custom.Get<Point>().x, 1);

  EncodableValue copy = value;
  EXPECT_EQ(copy.Get<CustomValue>().Get<Point>().y, 2);

  EXPECT_EQ(custom.GetIf<std::string>(), nullptr);
  try {
    custom.Get<std::string>();
    FAIL() << "no error";
  } catch (const std::bad_cast& error) {
    EXPECT_STREQ(error.what(), "Bad any_cast");
  }
}

TEST(EncodableValueTest, MapOrdersKeysAcrossAlternatives) {
  EncodableValueMap map;
  map[EncodableValue("a")] = EncodableValue(1);
  map[EncodableValue(int32_t{1})] = EncodableValue(2);
  map[EncodableValue()] = EncodableValue(3);
  map[EncodableValue(int64_t{1})] = EncodableValue(4);
  // The int32_t 1 and the int64_t 1 stay separate keys, as the index is compared before the
  // number.
  ASSERT_EQ(map.size(), 4u);
  std::vector<size_t> order;
  for (const auto& entry : map) order.push_back(entry.first.index());
  EXPECT_EQ(order, (std::vector<size_t>{0, 2, 3, 5}));

  // The first entry under a key stays.
  auto inserted = map.emplace(EncodableValue("a"), EncodableValue(99));
  EXPECT_FALSE(inserted.second);
  EXPECT_EQ(map[EncodableValue("a")].Get<int32_t>(), 1);
}

TEST(EncodableValueTest, CustomValuesAreDistinctKeys) {
  EncodableValueMap map;
  // Both points are 0, 0, yet the second insert succeeds because such keys are told apart by
  // address. For the same reason a copy of the key does not find the entry.
  map.emplace(EncodableValue(CustomValue(Point{})), EncodableValue(1));
  map.emplace(EncodableValue(CustomValue(Point{})), EncodableValue(2));
  EXPECT_EQ(map.size(), 2u);
}

TEST(EncodableValueTest, PayloadOrdering) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    EncodableValue less;
    EncodableValue greater;
  };
  // Where the types differ the payload plays no part: 1e300 sorts before "0" because index 4 is
  // below 5. Within strings, "z" is 0x7A and the other text starts with 0xC3, which would come
  // first if bytes were signed.
  const Case cases[] = {
      {EncodableValue(), EncodableValue(false)},
      {EncodableValue(false), EncodableValue(true)},
      {EncodableValue(true), EncodableValue(int32_t{-5})},
      {EncodableValue(int32_t{-1}), EncodableValue(int32_t{0})},
      {EncodableValue(int32_t{7}), EncodableValue(int64_t{1})},
      {EncodableValue(int64_t{-2}), EncodableValue(int64_t{1})},
      {EncodableValue(1e300), EncodableValue("0")},
      {EncodableValue("ab"), EncodableValue("abc")},
      {EncodableValue("z"), EncodableValue("\xC3\xA9")},  // bytes unsigned
      {EncodableValue(std::vector<uint8_t>{1, 2}),
       EncodableValue(std::vector<uint8_t>{1, 2, 0})},
      {EncodableValue(std::vector<uint8_t>{0x7F}),
       EncodableValue(std::vector<uint8_t>{0x80})},
      {EncodableValue(std::vector<int32_t>{-1}),
       EncodableValue(std::vector<int32_t>{0})},
      {EncodableValue(std::vector<double>{1.0, 2.0}),
       EncodableValue(std::vector<double>{1.0, 3.0})},
      {EncodableValue(EncodableValueList{EncodableValue(1)}),
       EncodableValue(EncodableValueList{EncodableValue(1), EncodableValue()})},
      {EncodableValue(EncodableValueMap{{EncodableValue(1), EncodableValue(1)}}),
       EncodableValue(EncodableValueMap{{EncodableValue(1), EncodableValue(2)}})},
      {EncodableValue(std::vector<float>{}),
       EncodableValue(std::vector<float>{0.0f})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.less < c.greater) << c.less.index() << " vs " << c.greater.index();
    EXPECT_FALSE(c.greater < c.less) << c.less.index() << " vs " << c.greater.index();
  }
  // Neither is less than the other, which std::map takes to mean the same key.
  EncodableValue a(nan), b(1.0);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(EncodableValue() < EncodableValue());
}

// Equal keys nested in map keys must be compared once per level, not twice:
// a naive pair-wise less-than doubles the work at every level.
TEST(EncodableValueTest, DeeplyNestedEqualKeysAreEquivalent) {
  EncodableValue a("leaf");
  EncodableValue b("leaf");
  // Each round wraps the previous value as the key of a one-entry map. Both sides get the same
  // depth number, so no level can decide early and the comparison must reach the leaf; doubled
  // work would mean about 2^40 steps.
  for (int depth = 0; depth < 40; ++depth) {
    a = EncodableValue(EncodableValueMap{{a, EncodableValue(depth)}});
    b = EncodableValue(EncodableValueMap{{b, EncodableValue(depth)}});
  }
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
}

}  // namespace
}  // namespace flutter

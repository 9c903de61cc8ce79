/*
 * Pins the standard channel value format byte by byte: values are encoded and compared with hex
 * literals, then the same bytes are decoded and compared with the values. Malformed, oversized and
 * overly nested messages are checked for both the value they yield and the exact text on standard
 * error, so rewording a diagnostic breaks tests here. Small builders at the top of the file and
 * before the nesting tests produce messages and matching expected values; the tests feed these
 * through codecs obtained from ForSerializer or straight into a stream reader. Serializer
 * subclasses show that nested values reach an extension, and the last test compares the ways of
 * reading against one another. Standard error is captured around the call under test, and captures
 * must not overlap.
 */
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "flutter/byte_buffer_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/stack_use_for_test.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"
#include "gtest/gtest.h"

namespace flutter {
namespace {

// Comparisons use the whole captured text, so expecting this string means exactly one failed read
// was reported, newline included.
constexpr char kInvalidRead[] =
    "Invalid read in StandardCodecByteStreamReader\n";

// "0C 02 03" -> bytes.
std::vector<uint8_t> Hex(const std::string& text) {
  // Tokens are split on whitespace, so adjacent literals joined over two lines need a space at the
  // seam. A token that is not hexadecimal makes std::stoul throw, and a value above FF would be
  // cut to its low byte.
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte)
    bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return bytes;
}

// The first argument is taken by value, so a temporary can be extended in place and then returned.
std::vector<uint8_t> Concat(std::vector<uint8_t> a,
                            const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Equality is derived from operator< alone: two values are equivalent when neither orders before
// the other.
bool Equivalent(const EncodableValue& a, const EncodableValue& b) {
  return !(a < b) && !(b < a);
}

// With no argument the codec is the one for StandardCodecSerializer::Instance(), which a later
// test checks by address.
const StandardMessageCodec& Codec() {
  return StandardMessageCodec::ForSerializer();
}

std::unique_ptr<EncodableValue> Decode(const std::vector<uint8_t>& bytes) {
  return Codec().Decode(bytes.data(), bytes.size());
}

// Decodes and returns what standard error received meanwhile.
std::string DecodeCapturing(const std::vector<uint8_t>& bytes,
                            std::unique_ptr<EncodableValue>* value) {
  // The capture has to begin before decoding and end right after it. Googletest allows one capture
  // of standard error at a time, so this helper must not be called while a test has its own
  // capture open.
  testing::internal::CaptureStderr();
  *value = Decode(bytes);
  return testing::internal::GetCapturedStderr();
}

// One table serves both directions: a case passes only if encoding gives exactly these bytes and
// decoding them gives the value back silently.
TEST(StandardCodecTest, WorkedEncodingsBothWays) {
  struct Case {
    const char* name;
    EncodableValue value;
    std::vector<uint8_t> bytes;
  };
  // Padding depends on the offset in the message. For 1.0 the type byte is at offset 0, so seven
  // zeros bring the payload to 8; inside a one-element list the type is at offset 2 and five zeros
  // suffice. Arrays pad after the count, even when empty: 09 00 is followed by two zeros to reach
  // offset 4. For the string of 300, 300 is 0x012C, hence FE 2C 01.
  const Case cases[] = {
      {"null", EncodableValue(), Hex("00")},
      {"true", EncodableValue(true), Hex("01")},
      {"false", EncodableValue(false), Hex("02")},
      {"int32 1", EncodableValue(int32_t{1}), Hex("03 01 00 00 00")},
      {"int64 -1", EncodableValue(int64_t{-1}),
       Hex("04 FF FF FF FF FF FF FF FF")},
      {"double 1.0", EncodableValue(1.0),
       Hex("06 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 3F")},
      {"string abc", EncodableValue("abc"), Hex("07 03 61 62 63")},
      {"list",
       EncodableValue(
           EncodableValueList{EncodableValue(1), EncodableValue("a")}),
       Hex("0C 02 03 01 00 00 00 07 01 61")},
      {"map",
       EncodableValue(
           EncodableValueMap{{EncodableValue("k"), EncodableValue(true)}}),
       Hex("0D 01 07 01 6B 01")},
      {"aligned double in list",
       EncodableValue(EncodableValueList{EncodableValue(1.5)}),
       Hex("0C 01 06 00 00 00 00 00 00 00 00 00 00 00 F8 3F")},
      {"int32 array", EncodableValue(std::vector<int32_t>{1}),
       Hex("09 01 00 00 01 00 00 00")},
      {"empty int32 array", EncodableValue(std::vector<int32_t>{}),
       Hex("09 00 00 00")},
      {"float array", EncodableValue(std::vector<float>{2.5f}),
       Hex("0E 01 00 00 00 00 20 40")},
      {"int64 array", EncodableValue(std::vector<int64_t>{-2}),
       Hex("0A 01 00 00 00 00 00 00 FE FF FF FF FF FF FF FF")},
      {"empty double array", EncodableValue(std::vector<double>{}),
       Hex("0B 00 00 00 00 00 00 00")},
      {"byte array", EncodableValue(std::vector<uint8_t>{7, 8}),
       Hex("08 02 07 08")},
      {"string of 300", EncodableValue(std::string(300, 'x')),
       Concat(Hex("07 FE 2C 01"), std::vector<uint8_t>(300, 'x'))},
      {"bytes of 65536", EncodableValue(std::vector<uint8_t>(65536, 5)),
       Concat(Hex("08 FF 00 00 01 00"), std::vector<uint8_t>(65536, 5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(*Codec().Encode(c.value), c.bytes);
    std::unique_ptr<EncodableValue> decoded;
    EXPECT_EQ(DecodeCapturing(c.bytes, &decoded), "");
    ASSERT_NE(decoded, nullptr);
    // The index pins the alternative as well as the number, so an int32 that came back as an int64
    // fails here.
    EXPECT_EQ(decoded->index(), c.value.index());
    EXPECT_TRUE(Equivalent(*decoded, c.value));
  }
}

// The sizes sit on both sides of the two points where the prefix grows. 253 still fits in one
// byte, FD; 254 equals the marker byte itself and so needs FE FE 00; 65535 is the last 16-bit
// count and 65536 the first to take FF and 32 bits.
TEST(StandardCodecTest, SizePrefixBoundaries) {
  struct Case {
    size_t size;
    std::vector<uint8_t> prefix;
  };
  const Case cases[] = {
      {253, Hex("07 FD")},
      {254, Hex("07 FE FE 00")},
      {65535, Hex("07 FE FF FF")},
      {65536, Hex("07 FF 00 00 01 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string text(c.size, 'q');
    std::vector<uint8_t> bytes = *Codec().Encode(EncodableValue(text));
    // This must stop the test on failure, because the slice taken next would run past the end of a
    // shorter buffer.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.size);
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.prefix.size()),
        c.prefix);
    EXPECT_EQ(Decode(bytes)->Get<std::string>(), text);
  }
}

TEST(StandardCodecTest, AlignmentIsMeasuredFromTheMessageStart) {
  // A double after a 3-byte integer payload inside a list: type 06 sits at
  // offset 7 and the payload at 8, not at a multiple of 8 from the element.
  EncodableValue value(
      EncodableValueList{EncodableValue(true), EncodableValue(2.0),
                         EncodableValue(std::vector<int32_t>{})});
  // Offsets: list type at 0, count at 1, true at 2, double type at 3, four padding zeros at 4 to
  // 7, the double at 8 to 15. The array type then falls at 16 and its count at 17, so two zeros
  // pad to 20 although there are no elements.
  std::vector<uint8_t> expected =
      Hex("0C 03 01 06 00 00 00 00 00 00 00 00 00 00 00 40 09 00 00 00");
  EXPECT_EQ(*Codec().Encode(value), expected);
  EXPECT_TRUE(Equivalent(*Decode(expected), value));
}

// Decoding yields a value for all of these messages; the damage shows in the diagnostics, or not
// at all where the reader accepts the input.
TEST(StandardCodecTest, MalformedMessages) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    EncodableValue expected;
    std::string diagnostics;
  };
  // A cut-short number becomes zero and is not assembled from the bytes present: 03 01 00 gives 0,
  // not 1. An unknown type consumes no payload, so in 0C 02 81 01 the byte after 81 is read as the
  // second element, true. Type 5 is read with the layout of a string, and bytes after the
  // top-level value are ignored without a message.
  const Case cases[] = {
      {"truncated int32", Hex("03 01 00"), EncodableValue(int32_t{0}),
       kInvalidRead},
      {"truncated double", Hex("06 00 00 00 00 00 00 00 00 F0"),
       EncodableValue(0.0), kInvalidRead},
      {"unknown type", Hex("0F 01"), EncodableValue(),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 15\n"},
      {"trailing bytes", Hex("01 FF FF"), EncodableValue(true), ""},
      {"type 5 is a string", Hex("05 02 31 32"), EncodableValue("12"), ""},
      {"repeated map key keeps the first",
       Hex("0D 02 07 01 6B 03 01 00 00 00 07 01 6B 03 02 00 00 00"),
       EncodableValue(
           EncodableValueMap{{EncodableValue("k"), EncodableValue(1)}}),
       ""},
      {"unknown type inside a list", Hex("0C 02 81 01"),
       EncodableValue(
           EncodableValueList{EncodableValue(), EncodableValue(true)}),
       "Unknown type in StandardCodecSerializer::ReadValueOfType: 129\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EncodableValue> decoded;
    EXPECT_EQ(DecodeCapturing(c.bytes, &decoded), c.diagnostics);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->index(), c.expected.index());
    EXPECT_TRUE(Equivalent(*decoded, c.expected));
  }
}

TEST(StandardCodecTest, EmptyAndAbsentBuffers) {
  // If this byte were read it would decode as true, so the null result below shows that a size of
  // zero is respected.
  const uint8_t byte = 1;
  testing::internal::CaptureStderr();
  // With no bytes the read of the type byte fails and yields zero, which is the type of null; that
  // accounts for both the single diagnostic and the value.
  std::unique_ptr<EncodableValue> empty = Codec().Decode(&byte, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kInvalidRead);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsNull());

  testing::internal::CaptureStderr();
  // A null pointer gives null without a diagnostic whatever size comes with it; the 17 must not
  // lead to a read.
  std::unique_ptr<EncodableValue> decoded = Codec().Decode(nullptr, 17);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(decoded->IsNull());
}

// Declared counts beyond the message must neither allocate their size nor
// throw: what is there is decoded, with one diagnostic.
TEST(StandardCodecTest, OversizedDeclaredCountsDecodeWhatIsThere) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    EncodableValue expected;
  };
  // The prefix FF FF FF FF FF declares 4294967295 elements. In the int32 array it ends at offset
  // 6, padding leads to 8, and of the five bytes left four make the element 7 while the last is
  // dropped. The int64 array declares 65535 but ends at offset 4, before its padding is complete,
  // so it comes out empty.
  const Case cases[] = {
      {"string", Hex("07 FF FF FF FF FF 61"), EncodableValue("a")},
      {"byte array", Hex("08 FF FF FF FF FF 01 02"),
       EncodableValue(std::vector<uint8_t>{1, 2})},
      {"int32 array keeps whole elements",
       Hex("09 FF FF FF FF FF 00 00 07 00 00 00 01"),
       EncodableValue(std::vector<int32_t>{7})},
      {"double array", Hex("0B FF FF FF FF FF 00 00"),
       EncodableValue(std::vector<double>{})},
      {"float array", Hex("0E FF FF FF FF 7F 00 00 00 00 80 3F"),
       EncodableValue(std::vector<float>{1.0f})},
      {"int64 array", Hex("0A FE FF FF"),
       EncodableValue(std::vector<int64_t>{})},
      {"list", Hex("0C FF FF FF FF FF 01"),
       EncodableValue(EncodableValueList{EncodableValue(true)})},
      {"map", Hex("0D FF FF FF FF FF 01 02"),
       EncodableValue(
           EncodableValueMap{{EncodableValue(true), EncodableValue(false)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EncodableValue> decoded;
    // One line is expected per message, not one per missing element: the list lacks billions of
    // elements and still reports once.
    EXPECT_EQ(DecodeCapturing(c.bytes, &decoded), kInvalidRead);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->index(), c.expected.index());
    EXPECT_TRUE(Equivalent(*decoded, c.expected));
  }
}

TEST(StandardCodecTest, CustomValueIsWrittenAsNullWithDiagnostic) {
  EncodableValue value(EncodableValueList{EncodableValue(CustomValue(42))});
  testing::internal::CaptureStderr();
  std::vector<uint8_t> bytes = *Codec().Encode(value);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unhandled custom type in StandardCodecSerializer::WriteValue. "
            "Custom types require codec extensions.\n");
  // The null takes the place of the custom value, so the count of 1 stays true and a reader
  // remains in step.
  EXPECT_EQ(bytes, Hex("0C 01 00"));
}

TEST(StandardCodecTest, MapIsWrittenInKeyOrderAcrossAlternatives) {
  // Inserted in the reverse of the expected order. Keys sort by alternative first and by content
  // second, so null comes before int32, int64 and string, and the int32 1 and the int64 1 are
  // separate keys.
  EncodableValueMap map;
  map[EncodableValue("a")] = EncodableValue();
  map[EncodableValue(int64_t{1})] = EncodableValue();
  map[EncodableValue(int32_t{1})] = EncodableValue();
  map[EncodableValue()] = EncodableValue();
  EXPECT_EQ(*Codec().Encode(EncodableValue(map)),
            Hex("0D 04 00 00 03 01 00 00 00 00 04 01 00 00 00 00 00 00 00 00 "
                "07 01 61 00"));
}

// An extension sees nested values through the virtual operations.
class TaggingSerializer : public StandardCodecSerializer {
 public:
  void WriteValue(const EncodableValue& value,
                  ByteStreamWriter* stream) const override {
    // Only a custom value holding an int is claimed. One byte is stored, so numbers from 0 to 255
    // survive the round trip and others are cut to their low byte.
    if (const CustomValue* custom = value.GetIf<CustomValue>()) {
      if (const int* number = custom->GetIf<int>()) {
        stream->PutByte(200);
        stream->PutByte(static_cast<uint8_t>(*number));
        return;
      }
    }
    // Lists and maps also go to the base operation, which comes back to this override for their
    // elements. A custom value without an int ends there too and is written as null.
    StandardCodecSerializer::WriteValue(value, stream);
  }
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    // Must consume exactly what WriteValue put after the type byte, or the values that follow
    // would be read from the wrong offset.
    if (type == 200)
      return EncodableValue(CustomValue(static_cast<int>(stream->GetByte())));
    return StandardCodecSerializer::ReadValueOfType(type, stream);
  }
};

TEST(StandardCodecTest, ExtensionGovernsNestedValuesAndGetsItsOwnCodec) {
  // Static because the codec is handed out by reference and looked up by the serializer's address,
  // so the serializer should last as long as the codec can be reached.
  static const TaggingSerializer serializer;
  const StandardMessageCodec& codec =
      StandardMessageCodec::ForSerializer(&serializer);
  // One codec exists per serializer: asking twice gives the same object, a different serializer
  // gives a different one, and passing the standard instance equals passing nothing.
  EXPECT_EQ(&codec, &StandardMessageCodec::ForSerializer(&serializer));
  EXPECT_NE(&codec, &Codec());
  EXPECT_EQ(&Codec(), &StandardMessageCodec::ForSerializer(
                          &StandardCodecSerializer::Instance()));

  EncodableValue value(EncodableValueMap{
      {EncodableValue("n"),
       EncodableValue(EncodableValueList{EncodableValue(CustomValue(7))})}});
  std::vector<uint8_t> bytes = *codec.Encode(value);
  // The custom value sits two containers deep: map of one, key "n" (07 01 6E), list of one, then
  // C8, which is 200, and its byte 7. Had the base written the inner value itself, a null would
  // stand there.
  EXPECT_EQ(bytes, Hex("0D 01 07 01 6E 0C 01 C8 07"));
  std::unique_ptr<EncodableValue> decoded =
      codec.Decode(bytes.data(), bytes.size());
  const auto& list = decoded->Get<EncodableValueMap>()
                         .at(EncodableValue("n"))
                         .Get<EncodableValueList>();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Get<CustomValue>().Get<int>(), 7);
}

TEST(StandardCodecTest, BufferReaderPositionsAndAlignment) {
  std::vector<uint8_t> data = Hex("01 02 03");
  ByteBufferStreamReader reader(data.data(), data.size());
  EXPECT_EQ(reader.GetByte(), 1);
  reader.SkipToAlignment(4);
  // Alignment moves the position past the end of the three bytes. RemainingBytes must then give 0,
  // because 3 - 4 in an unsigned type would wrap to a huge count.
  EXPECT_EQ(reader.position(), 4u);
  EXPECT_EQ(reader.RemainingBytes(), 0u);
  testing::internal::CaptureStderr();
  uint8_t out[2] = {9, 9};
  // Once the position is past the end, a read of zero bytes is reported as well, hence two lines
  // below.
  reader.GetBytes(out, 0);
  reader.GetBytes(out, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(kInvalidRead) + kInvalidRead);
  // A failed GetBytes leaves the buffer as it was and does not move the position; a caller that
  // wants zeros has to set them beforehand.
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(reader.position(), 4u);

  std::vector<uint8_t> written = {1, 2, 3, 4, 5};
  ByteBufferStreamWriter writer(&written);
  writer.PadToAlignment(8);
  EXPECT_EQ(written.size(), 8u);
  // Padding at a position that is already aligned adds nothing; the first call took the size from
  // 5 to 8.
  writer.PadToAlignment(8);
  EXPECT_EQ(written.size(), 8u);
}

constexpr size_t kLimit = StandardCodecSerializer::kMaxNestingDepth;

// The limit is spelled out in this text, so a change of kMaxNestingDepth has to be repeated here.
constexpr char kTooDeep[] =
    "Value nested too deeply in StandardCodecSerializer: more than 128 "
    "levels; the rest of the message is ignored\n";

// |opener| |levels| times, then |leaf|.
std::vector<uint8_t> Nest(size_t levels, const std::vector<uint8_t>& opener,
                          const std::vector<uint8_t>& leaf) {
  std::vector<uint8_t> bytes;
  // Tests ask for up to a million levels, so the space is reserved once from the exact final size.
  bytes.reserve(levels * opener.size() + leaf.size());
  for (size_t i = 0; i < levels; ++i) {
    bytes.insert(bytes.end(), opener.begin(), opener.end());
  }
  bytes.insert(bytes.end(), leaf.begin(), leaf.end());
  return bytes;
}

// |inner| in |levels| one-element lists.
EncodableValue InLists(size_t levels, EncodableValue inner) {
  // Builds from the inside out with a loop; zero levels returns the inner value unchanged.
  for (size_t i = 0; i < levels; ++i) {
    inner = EncodableValue(EncodableValueList{std::move(inner)});
  }
  return inner;
}

// |levels| one-element lists around |leaf|; with no leaf the innermost list
// is empty.
EncodableValue NestedLists(size_t levels, const EncodableValue* leaf) {
  // An empty innermost list is itself one of the levels, so one fewer wrapper is added. Without a
  // leaf, |levels| must be at least 1, since 0 - 1 would wrap and the loop would practically never
  // end.
  if (leaf == nullptr) {
    return InLists(levels - 1, EncodableValue(EncodableValueList{}));
  }
  return InLists(levels, *leaf);
}

// As NestedLists, with maps from the string "k".
EncodableValue NestedMaps(size_t levels) {
  // The empty map is the first level, so the loop starts at 1. This is the shape left when the key
  // of the deepest allowed map lies beyond the limit.
  EncodableValue value = EncodableValue(EncodableValueMap{});
  for (size_t i = 1; i < levels; ++i) {
    value = EncodableValue(
        EncodableValueMap{{EncodableValue("k"), std::move(value)}});
  }
  return value;
}

// An extension whose type 201 boxes one nested value, read and written
// through the serializer's own operations, as the host-API messages do.
struct Box {
  EncodableValue inner;
};

class BoxSerializer : public StandardCodecSerializer {
 public:
  void WriteValue(const EncodableValue& value,
                  ByteStreamWriter* stream) const override {
    if (const CustomValue* custom = value.GetIf<CustomValue>()) {
      if (const Box* box = custom->GetIf<Box>()) {
        stream->PutByte(201);
        // Calls the virtual operation, so a box inside a box is again written as type 201.
        WriteValue(box->inner, stream);
        return;
      }
    }
    StandardCodecSerializer::WriteValue(value, stream);
  }
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    // Reading the content with ReadNextValue is what counts a box as a level; the depth limit
    // reaches an extension through that call.
    if (type == 201)
      return EncodableValue(CustomValue(Box{ReadNextValue(stream)}));
    return StandardCodecSerializer::ReadValueOfType(type, stream);
  }
};

// A function-local static keeps the serializer alive for the codec that refers to it.
const StandardMessageCodec& BoxCodec() {
  static const BoxSerializer serializer;
  return StandardMessageCodec::ForSerializer(&serializer);
}

// How many boxes are nested in |value|, and what the innermost holds.
size_t CountBoxes(const EncodableValue& value, EncodableValue* innermost) {
  // Walks down with a pointer in place of recursion and stops at the first value that is not
  // custom. The custom values on the way must hold a Box.
  size_t count = 0;
  const EncodableValue* current = &value;
  while (const CustomValue* custom = current->GetIf<CustomValue>()) {
    current = &custom->Get<Box>().inner;
    ++count;
  }
  *innermost = *current;
  return count;
}

// 127 lists put the number at level 128, the last one that is read. Encoding the result again must
// give the same bytes, so nothing was dropped on the way.
TEST(StandardCodecTest, NestingUpToTheLimitDecodesExactly) {
  EncodableValue leaf(int32_t{7});
  std::vector<uint8_t> bytes =
      Nest(kLimit - 1, Hex("0C 01"), Hex("03 07 00 00 00"));
  std::unique_ptr<EncodableValue> decoded;
  EXPECT_EQ(DecodeCapturing(bytes, &decoded), "");
  EXPECT_TRUE(Equivalent(*decoded, NestedLists(kLimit - 1, &leaf)));
  EXPECT_EQ(*Codec().Encode(*decoded), bytes);
}

// A value below the limit is not read: one line, the enclosing values keep
// what was read before it, and nothing after it is read, however much the
// message still declares.
TEST(StandardCodecTest, NestingBeyondTheLimitStopsWithOneLine) {
  EncodableValue null_value;
  EncodableValue lists_at_limit = NestedLists(kLimit, nullptr);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    EncodableValue expected;
  };
  // With 128 lists the innermost is at level 128 and is kept, but its element at level 129 is not,
  // so it ends up empty despite its count of 1. In the last case 126 lists put the map at level
  // 127 and its key, a list, at 128; the key's own element is too deep, so the key is incomplete
  // and the entry is dropped, leaving an empty map.
  const Case cases[] = {
      {"one level too deep", Nest(kLimit, Hex("0C 01"), Hex("00")),
       lists_at_limit},
      {"a million levels", Nest(1000000, Hex("0C 01"), Hex("00")),
       lists_at_limit},
      {"maps: the key below the limit is not read",
       Nest(1000000, Hex("0D 01 07 01 6B"), Hex("00 00")), NestedMaps(kLimit)},
      {"declared counts are not read on",
       Nest(100000, Hex("0C FF FF FF FF FF"), Hex("00")), lists_at_limit},
      {"later siblings are not read",
       Concat(Hex("0C 02"), Nest(1000, Hex("0C 01"), Hex("01"))),
       EncodableValue(EncodableValueList{NestedLists(kLimit - 1, nullptr)})},
      {"a map entry whose key went too deep is dropped",
       Concat(Nest(kLimit - 2, Hex("0C 01"), Hex("0D 01")),
              Nest(10, Hex("0C 01"), Hex("00 01"))),
       InLists(kLimit - 2, EncodableValue(EncodableValueMap{}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EncodableValue> decoded;
    // The exact comparison also proves that no "Invalid read" line follows, even where the lists
    // declare billions of elements that are not there.
    EXPECT_EQ(DecodeCapturing(c.bytes, &decoded), kTooDeep);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(Equivalent(*decoded, c.expected));
  }
}

TEST(StandardCodecTest, NestingThroughAnExtensionCountsToo) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t boxes;
  };
  // 127 boxes leave the content at level 128, where it is still read. Of a million boxes 128 are
  // built, and the innermost receives the null that ReadNextValue returns beyond the limit.
  const Case cases[] = {
      {"at the limit", Nest(kLimit - 1, Hex("C9"), Hex("01")), kLimit - 1},
      {"a million boxes", Nest(1000000, Hex("C9"), Hex("01")), kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DecodeCapturing always uses the standard codec, so the capture is written out here for the
    // codec with boxes.
    testing::internal::CaptureStderr();
    std::unique_ptr<EncodableValue> decoded =
        BoxCodec().Decode(c.bytes.data(), c.bytes.size());
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EncodableValue innermost;
    EXPECT_EQ(CountBoxes(*decoded, &innermost), c.boxes);
    if (c.boxes < kLimit) {
      EXPECT_EQ(diagnostics, "");
      EXPECT_TRUE(Equivalent(innermost, EncodableValue(true)));
    } else {
      EXPECT_EQ(diagnostics, kTooDeep);
      EXPECT_TRUE(innermost.IsNull());
    }
  }

  // Boxes and lists take turns; each is a level.
  std::vector<uint8_t> mixed = Nest(1000000, Hex("C9 0C 01"), Hex("00"));
  testing::internal::CaptureStderr();
  std::unique_ptr<EncodableValue> decoded =
      BoxCodec().Decode(mixed.data(), mixed.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kTooDeep);
  size_t levels = 0;
  const EncodableValue* current = decoded.get();
  while (true) {
    if (const CustomValue* custom = current->GetIf<CustomValue>()) {
      current = &custom->Get<Box>().inner;
    } else if (const auto* list = current->GetIf<EncodableValueList>()) {
      // The list at the limit has no elements, which ends the walk; both breaks leave the while
      // loop before the step is counted.
      if (list->empty()) break;
      current = &list->front();
    } else {
      break;
    }
    ++levels;
  }
  // The walk counts steps between levels, not levels: from the box at level 1 to the empty list at
  // level 128 is 127 steps.
  EXPECT_EQ(levels, kLimit - 1);
}

// The stack a message at the limit takes, measured on a thread with the 1 MB
// stack of the Windows main thread, which decodes channel messages. The
// Windows and host builds take about a tenth of it; the address sanitizer's
// frames are about three times larger, hence the bound of a half, which
// still leaves the callers' frames room in every build.
TEST(StandardCodecTest, DecodingAtTheLimitTakesLittleOfAOneMegabyteStack) {
  constexpr size_t kStack = 1 << 20;
  struct Case {
    const char* name;
    const StandardMessageCodec* codec;
    std::vector<uint8_t> bytes;
  };
  // Lists appear twice because the standard codec may read them without virtual calls, while
  // through the extension each nested value passes ReadValueOfType and takes a larger frame.
  const Case cases[] = {
      {"lists", &Codec(), Nest(1000000, Hex("0C 01"), Hex("00"))},
      {"maps", &Codec(), Nest(1000000, Hex("0D 01 07 01 6B"), Hex("00 00"))},
      {"lists through an extension", &BoxCodec(),
       Nest(1000000, Hex("0C 01"), Hex("00"))},
      {"extension values", &BoxCodec(), Nest(1000000, Hex("C9"), Hex("00"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t used = 0;
    std::string error;
    std::string diagnostics;
    // The decoded value is a temporary, so destroying the nested result also happens inside the
    // measured function. On failure |used| means nothing, so the test stops and prints the error.
    ASSERT_TRUE(MeasureStackUse(
        kStack,
        [&] {
          testing::internal::CaptureStderr();
          c.codec->Decode(c.bytes.data(), c.bytes.size());
          diagnostics = testing::internal::GetCapturedStderr();
        },
        &used, &error))
        << error;
    EXPECT_EQ(diagnostics, kTooDeep);
    // Half the stack is 524288 bytes, which over 128 levels allows 4096 bytes a level.
    EXPECT_LT(used, kStack / 2);
    RecordProperty(std::string("stack bytes per level, ") + c.name,
                   static_cast<int>(used / kLimit));
  }
}

// Records the type byte of every value it is asked to read.
class RecordingSerializer : public StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    // Recorded before the payload is read, so a container's type precedes those of its contents.
    types.push_back(type);
    return StandardCodecSerializer::ReadValueOfType(type, stream);
  }
  // Mutable because ReadValueOfType is const. This makes the serializer stateful, so unlike its
  // base one object must not be shared between threads.
  mutable std::vector<uint8_t> types;
};

TEST(StandardCodecTest, ExtensionSeesEveryNestedValue) {
  // {"a": [1, "x", {true: 2.5}], "b": [[], null]}
  EncodableValue value(EncodableValueMap{
      {EncodableValue("a"),
       EncodableValue(EncodableValueList{
           EncodableValue(1), EncodableValue("x"),
           EncodableValue(EncodableValueMap{
               {EncodableValue(true), EncodableValue(2.5)}})})},
      {EncodableValue("b"),
       EncodableValue(EncodableValueList{EncodableValue(EncodableValueList{}),
                                         EncodableValue()})}});
  std::vector<uint8_t> bytes = *Codec().Encode(value);
  RecordingSerializer serializer;
  ByteBufferStreamReader reader(bytes.data(), bytes.size());
  EncodableValue decoded = serializer.ReadNextValue(&reader);
  EXPECT_TRUE(Equivalent(decoded, value));
  // Reading order: map, key "a", list, 1, "x", inner map, its key true, its value 2.5, key "b",
  // list, empty list, null. Keys pass through the override just as values do.
  EXPECT_EQ(serializer.types, Hex("0D 07 0C 03 07 0D 01 06 07 0C 0C 00"));
}

TEST(StandardCodecTest, MapKeysOutOfOrderRepeatedAndOfOtherKinds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    EncodableValue expected;
  };
  // The second list under "k" has to be read in full before it is discarded; otherwise the entry 5
  // after it would start at the wrong offset. Of the three declared entries two remain.
  const Case cases[] = {
      {"descending keys are sorted",
       Hex("0D 03 07 01 63 03 03 00 00 00 07 01 62 03 02 00 00 00 "
           "07 01 61 03 01 00 00 00"),
       EncodableValue(
           EncodableValueMap{{EncodableValue("a"), EncodableValue(1)},
                             {EncodableValue("b"), EncodableValue(2)},
                             {EncodableValue("c"), EncodableValue(3)}})},
      {"a repeated key keeps its first list",
       Hex("0D 03 07 01 6B 0C 01 01 07 01 6B 0C 01 02 03 05 00 00 00 00"),
       EncodableValue(EncodableValueMap{
           {EncodableValue("k"),
            EncodableValue(EncodableValueList{EncodableValue(true)})},
           {EncodableValue(5), EncodableValue()}})},
      {"keys that are not strings",
       Hex("0D 03 0C 00 01 03 01 00 00 00 02 00 00"),
       EncodableValue(EncodableValueMap{
           {EncodableValue(), EncodableValue()},
           {EncodableValue(1), EncodableValue(false)},
           {EncodableValue(EncodableValueList{}), EncodableValue(true)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EncodableValue> decoded;
    EXPECT_EQ(DecodeCapturing(c.bytes, &decoded), "");
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->Get<EncodableValueMap>().size(),
              c.expected.Get<EncodableValueMap>().size());
    EXPECT_TRUE(Equivalent(*decoded, c.expected));
  }
}

// Forwards every operation to a buffer reader, so that the serializer reads
// through the virtual operations instead of the buffer's bytes directly.
class ForwardingReader : public ByteStreamReader {
 public:
  // The operations share this one inner reader, so they advance a single position.
  ForwardingReader(const uint8_t* bytes, size_t size) : inner_(bytes, size) {}

  uint8_t GetByte() override { return inner_.GetByte(); }
  void GetBytes(uint8_t* buffer, size_t length) override {
    inner_.GetBytes(buffer, length);
  }
  void SkipToAlignment(size_t alignment) override {
    inner_.SkipToAlignment(alignment);
  }
  size_t RemainingBytes() const override { return inner_.RemainingBytes(); }
  const uint8_t* GetBlock(size_t length) override {
    return inner_.GetBlock(length);
  }

 private:
  // Held as a member: deriving from ByteBufferStreamReader would make this a buffer reader again
  // and bring back the direct path that the class exists to avoid.
  ByteBufferStreamReader inner_;
};

// Passes everything to the standard operations.
class PassingSerializer : public StandardCodecSerializer {
 public:
  // The override changes no result; its presence alone makes the serializer send nested values
  // through the virtual call.
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    return StandardCodecSerializer::ReadValueOfType(type, stream);
  }
};

// The direct reading of a buffer, the reading through the virtual
// operations, and reading value by value through an extension give the same
// values and the same diagnostics, for good messages and bad.
TEST(StandardCodecTest, EveryWayOfReadingAgrees) {
  // Covers aligned and repeated content, cut-short numbers, strings and maps, oversized counts
  // inside one another, and nesting three levels past the limit through lists and through map
  // values.
  const std::vector<uint8_t> messages[] = {
      Hex("0C 03 01 06 00 00 00 00 00 00 00 00 00 00 00 40 09 00 00 00"),
      Hex("0D 02 07 01 6B 03 01 00 00 00 07 01 6B 03 02 00 00 00"),
      Hex("0D 03 0C 00 01 03 01 00 00 00 02 00 00"),
      Hex("0C 04 0A 01 00 00 00 00 00 00 FE FF FF FF FF FF FF FF "
          "0E 01 00 00 00 00 20 40 08 02 07 08 05 02 31 32"),
      Hex("03 01 00"),
      Hex("0C 02 81 01"),
      Hex("0C 03 06 00"),
      Hex("0C 02 07 05 61"),
      Hex("0D 03 07 01 6B"),
      Hex("09 FF FF FF FF FF 00 00 07 00 00 00 01"),
      Hex("0C FF FF FF FF FF 0C FF FF FF FF FF 01"),
      Nest(kLimit + 3, Hex("0C 02"), Hex("00 00")),
      Nest(kLimit + 3, Hex("0D 01 01"), Hex("00")),
  };
  static const PassingSerializer passing;
  // Two serializers times two readers give four ways of reading for each message.
  const StandardCodecSerializer* serializers[] = {
      &StandardCodecSerializer::Instance(), &passing};
  for (const std::vector<uint8_t>& message : messages) {
    SCOPED_TRACE(testing::PrintToString(message));
    std::unique_ptr<EncodableValue> expected;
    // The reference is what the standard codec returns, so this test proves agreement only; the
    // correct values and texts are fixed by the tests above.
    std::string expected_diagnostics = DecodeCapturing(message, &expected);
    for (const StandardCodecSerializer* serializer : serializers) {
      // A new reader is made for each pass, because reading uses up its position.
      for (bool forwarding : {false, true}) {
        SCOPED_TRACE(forwarding ? "through the virtual operations"
                                : "directly");
        testing::internal::CaptureStderr();
        EncodableValue value;
        if (forwarding) {
          ForwardingReader reader(message.data(), message.size());
          value = serializer->ReadNextValue(&reader);
        } else {
          ByteBufferStreamReader reader(message.data(), message.size());
          value = serializer->ReadNextValue(&reader);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_diagnostics);
        EXPECT_TRUE(Equivalent(value, *expected));
      }
    }
  }
}

}  // namespace
}  // namespace flutter

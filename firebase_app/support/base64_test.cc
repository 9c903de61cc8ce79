/*
 * Checks the Base64 encoders, the decoder and the size helpers against fixed vectors and against
 * each other. Encoders run through one helper that insists on success, and the decoder is fed both
 * their output and hand-written texts it must refuse. The four encoders differ in two choices,
 * alphabet and padding, while a single decoder has to take all of their outputs.
 */
#include "firebase_app/support/base64.h"

#include <string>

#include "gtest/gtest.h"

namespace firebase {
namespace {

using Encoder = bool (*)(const std::string&, std::string*);

// The output starts out as "stale", so an encoder that appended to it, or left it alone for empty
// input, would fail the comparison in the caller.
std::string Call(Encoder encoder, const std::string& input) {
  std::string output = "stale";
  EXPECT_TRUE(encoder(input, &output));
  return output;
}

TEST(Base64Test, EncodersAndAlphabets) {
  // The bits 111110 111111 1111 give the values 62 and 63, the two where the alphabets differ, and
  // then 60 ("8") after two zero bits are added.
  const std::string fb_ff = "\xFB\xFF";
  EXPECT_EQ(Call(Base64Encode, fb_ff), "+/8");
  EXPECT_EQ(Call(Base64EncodePadded, fb_ff), "+/8=");
  EXPECT_EQ(Call(Base64EncodeUrlSafe, fb_ff), "-_8");
  EXPECT_EQ(Call(Base64EncodeUrlSafePadded, fb_ff), "-_8=");
}

TEST(Base64Test, Rfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* padded;
    const char* unpadded;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(Base64EncodePadded, c.bytes), c.padded);
    EXPECT_EQ(Call(Base64Encode, c.bytes), c.unpadded);
    // Shared by both decodes below, so the second also shows that an earlier result is replaced
    // and not extended.
    std::string decoded;
    EXPECT_TRUE(Base64Decode(c.padded, &decoded)) << c.padded;
    EXPECT_EQ(decoded, c.bytes);
    EXPECT_TRUE(Base64Decode(c.unpadded, &decoded)) << c.unpadded;
    EXPECT_EQ(decoded, c.bytes);
  }
}

TEST(Base64Test, DecoderAcceptsBothAlphabetsWithOrWithoutPadding) {
  // The last text mixes the alphabets: "+" from one and "_" from the other.
  for (const char* text : {"-_8", "+/8", "+/8=", "-_8=", "+_8"}) {
    std::string decoded;
    EXPECT_TRUE(Base64Decode(text, &decoded)) << text;
    EXPECT_EQ(decoded, "\xFB\xFF") << text;
  }
}

TEST(Base64Test, DecoderRejectsNonCanonicalText) {
  // In "+/9" the "9" is 61, binary 111101. Two bytes use only its upper four bits, so the final 01
  // is left over; "8" (111100) is the accepted form.
  const char* const texts[] = {
      "+/9",       // Leftover bits not zero.
      "Zh==",      // Likewise for one byte.
      "Zm9=",      // Likewise for two bytes.
      "A",         // Length leaves remainder 1.
      "Zm9vY",     // Likewise.
      "Zg=",       // Padding on a text of 4k + 3 characters.
      "Zm9vZg=",   // Likewise.
      "Z===",      // "=" in the second place.
      "=g==",      // "=" in the first place.
      "Zm=v",      // A third "=" without a fourth.
      "Zg==Zm9v",  // Padding before the last group.
      "Zm9=Zm9v",  // Likewise for a single "=".
      "Zm9v!A==",  // Not in either alphabet.
      "Zm 9v",     // Blanks are not skipped.
      "Zm9v\n",   "Zm9\x80", "Zm9v\xC3\xA9",
  };
  for (const char* text : texts) {
    std::string decoded;
    EXPECT_FALSE(Base64Decode(text, &decoded)) << text;
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t length = 0; length <= all.size(); ++length) {
    // Takes the last `length` bytes: length 1 gives just 0xFF, length 256 gives everything.
    // Lengths from 0 up cover each remainder modulo 3, and so each form of padding.
    const std::string input = all.substr(all.size() - length);
    for (Encoder encoder : {Base64Encode, Base64EncodePadded,
                            Base64EncodeUrlSafe, Base64EncodeUrlSafePadded}) {
      std::string encoded = Call(encoder, input);
      std::string decoded;
      ASSERT_TRUE(Base64Decode(encoded, &decoded)) << encoded;
      EXPECT_EQ(decoded, input);
    }
  }
}

TEST(Base64Test, OutputMayBeTheInput) {
  std::string text = "\xFB\xFF";
  // Input and output are one string, so the input must not be lost before it has been read.
  // Encoding grows it from two bytes to three, and decoding shrinks it again.
  ASSERT_TRUE(Base64EncodeUrlSafe(text, &text));
  EXPECT_EQ(text, "-_8");
  ASSERT_TRUE(Base64Decode(text, &text));
  EXPECT_EQ(text, "\xFB\xFF");
}

TEST(Base64Test, MissingOutputFails) {
  // The decoder has the same signature and fits in the list. "Zm9v" is valid input for all five,
  // which leaves the null output as the reason to fail.
  for (Encoder encoder : {Base64Encode, Base64EncodePadded, Base64EncodeUrlSafe,
                          Base64EncodeUrlSafePadded, Base64Decode}) {
    EXPECT_FALSE(encoder("Zm9v", nullptr));
  }
}

TEST(Base64Test, Sizes) {
  const struct {
    size_t bytes;
    size_t encoded;
  } encoded_cases[] = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {1024, 1368}};
  // Sizes count padding: 1024 bytes make 342 groups of three, the last one partial, and 342 * 4 is
  // 1368.
  for (const auto& c : encoded_cases) {
    EXPECT_EQ(Base64EncodedSize(c.bytes), c.encoded) << c.bytes;
  }
  const struct {
    const char* text;
    size_t decoded;
  } decoded_cases[] = {{"", 0},     {"A", 0},     {"AA", 1},
                       {"AAA", 2},  {"AAAA", 3},  {"AA==", 1},
                       {"AAA=", 2}, {"AAAAA", 0}, {"AAAAAA", 4}};
  // A remainder of one character gives 0 for the whole text, as for "AAAAA", while "AAAAAA" gives
  // 3 + 1 bytes.
  for (const auto& c : decoded_cases) {
    EXPECT_EQ(Base64DecodedSize(c.text), c.decoded) << c.text;
  }
}

}  // namespace
}  // namespace firebase

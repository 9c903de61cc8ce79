/*
 * Runs the gzip header parser over headers given whole, split in two and byte by byte, and over
 * wrong bytes and a negative length. Besides the status, the tests check where the header is said
 * to end, which is a pointer into the buffer of the latest call. A parser carries its position
 * between calls, so a new header gets a new parser or a Reset.
 */
#include "firebase_app/support/gzip_header_parser.h"

#include <cstdint>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Bytes = std::vector<uint8_t>;

// A header with every optional field: extra (2 bytes), name, comment, CRC.
const Bytes kFullHeader = {0x1F, 0x8B, 0x08, 0x1E, 1,   2, 3,   4, 0,    3,   2,
                           0,    'x',  'y',  'n',  'm', 0, 'c', 0, 0xAB, 0xCD};

TEST(GzipHeaderParserTest, FixedHeaderAlone) {
  const Bytes header = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x02, 0xFF, 0x03};
  GzipHeaderParser parser;
  const uint8_t* end = nullptr;
  EXPECT_EQ(parser.Consume(header.data(), 11, &end),
            GzipHeaderParser::kHeaderComplete);
  // The eleventh byte belongs to the data after the header and must not be consumed.
  EXPECT_EQ(end, header.data() + 10);

  // Exactly the ten bytes: complete at the end of the input.
  parser.Reset();
  EXPECT_EQ(parser.Consume(header.data(), 10, &end),
            GzipHeaderParser::kHeaderComplete);
  EXPECT_EQ(end, header.data() + 10);
}

TEST(GzipHeaderParserTest, ByteByByteIsIncompleteUntilTheLastField) {
  GzipHeaderParser parser;
  const uint8_t* end = nullptr;
  // Leaves out the last byte. From the tenth byte on, only the flags still set (0x1E at first)
  // keep the result incomplete.
  for (size_t i = 0; i + 1 < kFullHeader.size(); ++i) {
    ASSERT_EQ(parser.Consume(&kFullHeader[i], 1, &end),
              GzipHeaderParser::kHeaderIncomplete)
        << "byte " << i;
  }
  // The second CRC byte clears the last flag, so the header completes although no input is left to
  // reach the kDone case.
  EXPECT_EQ(parser.Consume(&kFullHeader.back(), 1, &end),
            GzipHeaderParser::kHeaderComplete);
  EXPECT_EQ(end, &kFullHeader.back() + 1);
}

TEST(GzipHeaderParserTest, WholeHeaderInOneCall) {
  Bytes data = kFullHeader;
  data.push_back(0x03);  // The deflate data that follows.
  GzipHeaderParser parser;
  const uint8_t* end = nullptr;
  EXPECT_EQ(parser.Consume(data.data(), data.size(), &end),
            GzipHeaderParser::kHeaderComplete);
  // Here one byte follows the header, so the kDone case reports the end, at offset 21.
  EXPECT_EQ(end, data.data() + kFullHeader.size());
}

TEST(GzipHeaderParserTest, NameWithoutItsEndIsIncomplete) {
  const Bytes data = {0x1F, 0x8B, 0x08, 0x08, 0, 0, 0, 0, 0, 3, 'a', 'b'};
  GzipHeaderParser parser;
  const uint8_t* end = nullptr;
  EXPECT_EQ(parser.Consume(data.data(), data.size(), &end),
            GzipHeaderParser::kHeaderIncomplete);
  // Continues the name begun in `data`; the zero ends it, and the reported end lies in this second
  // buffer.
  const Bytes rest = {'c', 0, 0x03};
  EXPECT_EQ(parser.Consume(rest.data(), rest.size(), &end),
            GzipHeaderParser::kHeaderComplete);
  EXPECT_EQ(end, rest.data() + 2);
}

TEST(GzipHeaderParserTest, LongExtraFieldAcrossCalls) {
  Bytes data = {0x1F, 0x8B, 0x08, 0x04, 0, 0, 0, 0, 0, 3, 0x02, 0x01};
  // The length bytes 0x02 0x01 mean 0x0102, or 258. The first 100 bytes hold 12 of header and 88
  // of the field, which leaves 170 for the second call to skip before the final 0x03.
  data.resize(data.size() + 0x0102, 'e');
  data.push_back(0x03);
  GzipHeaderParser parser;
  const uint8_t* end = nullptr;
  EXPECT_EQ(parser.Consume(data.data(), 100, &end),
            GzipHeaderParser::kHeaderIncomplete);
  EXPECT_EQ(parser.Consume(data.data() + 100, data.size() - 100, &end),
            GzipHeaderParser::kHeaderComplete);
  EXPECT_EQ(end, data.data() + data.size() - 1);
}

TEST(GzipHeaderParserTest, WrongFixedBytesAreInvalid) {
  const Bytes cases[] = {
      {0x1E, 0x8B, 0x08},
      {0x1F, 0x8C, 0x08},
      {0x1F, 0x8B, 0x07},
      {'{', '"', 'a'},
  };
  for (const Bytes& data : cases) {
    // A fresh parser for each case, as a failed one stays at the byte it refused.
    GzipHeaderParser parser;
    const uint8_t* end = nullptr;
    EXPECT_EQ(parser.Consume(data.data(), data.size(), &end),
              GzipHeaderParser::kHeaderInvalid);
  }
}

TEST(GzipHeaderParserTest, NegativeLengthIsAnAssertion) {
  // Must exist before Consume is called to catch its message. The comparison below covers the
  // whole list, so one assertion with exactly this text is expected and nothing else.
  ScopedLogCapture capture;
  GzipHeaderParser parser;
  const uint8_t* end = nullptr;
  EXPECT_EQ(parser.Consume(kFullHeader.data(), -1, &end),
            GzipHeaderParser::kHeaderInvalid);
  EXPECT_EQ(capture.entries(), (std::vector<ScopedLogCapture::Entry>{
                                   {kLogLevelAssert, "inbuf_len >= 0"}}));
}

}  // namespace
}  // namespace firebase

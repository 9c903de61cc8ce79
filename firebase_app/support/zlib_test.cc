/*
 * Checks the ZLib wrapper's compressed bytes, statuses and log messages in zlib, raw deflate and
 * gzip framing. Small helpers build repeatable input, run one-shot calls with a chosen amount of
 * output room, and feed data to the chunk calls piece by piece. The tests then round-trip that
 * input, damage or cut it, or run out of room by a single byte. Many of them keep one ZLib across
 * several calls, failing ones included, so they also cover what a call leaves behind for the next.
 * Length arguments are both input and output, so they are set again before a call that depends on
 * them. Where log entries are checked, the capture is created after the set-up calls so that it
 * holds only what the tested calls log.
 */
#include "firebase_app/support/zlib.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/log_capture_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Bytes = std::vector<uint8_t>;
using Entry = ScopedLogCapture::Entry;

enum class Framing { kZlib, kRaw, kGzip };

// Callers apply this to a newly built ZLib before its first sequence, so kZlib only restates the
// default framing. Gzip has its own setter because it adds a header and trailer around raw
// deflate.
void SetFraming(ZLib* zlib, Framing framing) {
  switch (framing) {
    case Framing::kZlib:
      zlib->SetNoHeaderMode(false);
      break;
    case Framing::kRaw:
      zlib->SetNoHeaderMode(true);
      break;
    case Framing::kGzip:
      zlib->SetGzipMode();
      break;
  }
}

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Text that compresses well.
Bytes Text(size_t size) {
  // The index into this string is the current length of the result, so the output depends only on
  // the size, and a shorter Text is a prefix of a longer one. Tests rely on this when they call
  // Text again to get the expected bytes.
  const std::string words = "heartbeat test-agent/1.0 2024-01-02 example ";
  Bytes bytes;
  while (bytes.size() < size) bytes.push_back(words[bytes.size() % 43]);
  return bytes;
}

// Bytes that do not compress (a linear congruential sequence).
Bytes Noise(size_t size) {
  Bytes bytes(size);
  // The fixed seed makes every run compress the same bytes. The arithmetic is unsigned, so it
  // wraps modulo 2^32, and the top byte of the state is used because the low bits of such a
  // sequence repeat after short periods.
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

// Compresses with a generous buffer; fails the test on an error.
Bytes Compress(ZLib* zlib, const Bytes& input) {
  // The constant 64 covers inputs whose proportional part is zero: an empty gzip input needs 20
  // bytes although both size terms are 0. For 70000 bytes of noise the extra room is 70 + 64 = 134
  // bytes, which takes the framing and the headers of stored blocks.
  Bytes out(input.size() + input.size() / 1000 + 64);
  uint32_t out_len = static_cast<uint32_t>(out.size());
  // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
  // function that returns Bytes. After a failure the caller still gets a vector, cut to whatever
  // length was reported.
  EXPECT_EQ(zlib->Compress(out.data(), &out_len, input.data(),
                           static_cast<uint32_t>(input.size())),
            Z_OK);
  out.resize(out_len);
  return out;
}

// Uses a fresh ZLib with default settings, so equal inputs give equal members and tests can
// compare against them byte for byte.
Bytes Gzip(const Bytes& input) {
  ZLib zlib;
  zlib.SetGzipMode();
  return Compress(&zlib, input);
}

// Uncompresses into a buffer of `room` bytes; returns the status.
int Uncompress(ZLib* zlib, const Bytes& input, size_t room, Bytes* out) {
  // Filling the buffer with zeros first removes output left from an earlier call, so a later
  // comparison sees only what this call wrote. A room of 0 is allowed and passes a length of 0.
  out->assign(room, 0);
  uint32_t out_len = static_cast<uint32_t>(room);
  int err = zlib->Uncompress(out->data(), &out_len, input.data(),
                             static_cast<uint32_t>(input.size()));
  // Z_STREAM_END counts as success because SetDontHideStreamEnd replaces Z_OK with it. On any
  // other status the output is emptied, so partial data cannot be taken for a result.
  out->resize(err == Z_OK || err == Z_STREAM_END ? out_len : 0);
  return err;
}

// The default room of 1048576 bytes is far more than these inputs need, so a failure seen through
// this helper comes from the data and not from lack of space.
int Gunzip(const Bytes& input, Bytes* out, size_t room = 1 << 20) {
  ZLib zlib;
  zlib.SetGzipMode();
  return Uncompress(&zlib, input, room, out);
}

uint32_t Crc(const Bytes& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), bytes.size()));
}

// The first three bytes are promoted to int, where shifts of up to 16 bits fit. The fourth is
// widened to uint32_t first, since a value of 0x80 or more shifted by 24 would not fit in a signed
// 32-bit int.
uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

TEST(ZLibTest, GzipOfEmptyInput) {
  // The 20 bytes are the 10-byte header, the two bytes 03 00 of an empty final deflate block, then
  // four zero bytes each for the CRC-32 and the length of no data.
  EXPECT_EQ(Gzip({}), (Bytes{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x02, 0xFF, 0x03, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  Bytes out;
  // With no output room at all the call must still succeed, because the stream produces nothing.
  EXPECT_EQ(Gunzip(Gzip({}), &out, 0), Z_OK);
  EXPECT_TRUE(out.empty());
}

TEST(ZLibTest, GzipHeaderAndTrailer) {
  Bytes input = Text(5000);
  Bytes gzip = Gzip(input);
  // 18 is the 10-byte header plus the 8-byte trailer. Stopping here on a shorter result keeps the
  // iterator and index arithmetic below inside the vector.
  ASSERT_GT(gzip.size(), 18u);
  EXPECT_EQ(
      Bytes(gzip.begin(), gzip.begin() + 10),
      (Bytes{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF}));
  EXPECT_EQ(Le32(&gzip[gzip.size() - 8]), Crc(input));
  EXPECT_EQ(Le32(&gzip[gzip.size() - 4]), input.size());
  EXPECT_EQ(ZLib::GzipTrailerLength(gzip.data(), gzip.size()), input.size());
}

TEST(ZLibTest, RoundTripsInEveryFraming) {
  const Bytes inputs[] = {{}, {'x'}, Text(100000), Noise(70000)};
  for (Framing framing : {Framing::kZlib, Framing::kRaw, Framing::kGzip}) {
    ZLib compressor;  // Both reused across inputs.
    ZLib decompressor;
    SetFraming(&compressor, framing);
    SetFraming(&decompressor, framing);
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(testing::Message() << "framing " << static_cast<int>(framing)
                                      << ", size " << input.size());
      Bytes compressed = Compress(&compressor, input);
      Bytes out;
      // The room is exactly the input size, 0 for the first input, so the decompressor must notice
      // the end of the stream without spare output space.
      ASSERT_EQ(Uncompress(&decompressor, compressed, input.size(), &out),
                Z_OK);
      EXPECT_EQ(out, input);
    }
  }
}

TEST(ZLibTest, CompressNeedsRoomForEveryPart) {
  const Bytes input = Text(3000);
  const Bytes gzip = Gzip(input);
  // The exact size is 10 header bytes, the deflate data and 8 trailer bytes. A room of exact - 9
  // therefore leaves one byte less than the deflate data after the header, and exact - 1 leaves 7
  // of the 8 trailer bytes.
  const uint32_t exact = static_cast<uint32_t>(gzip.size());
  const struct {
    uint32_t room;
    int status;
  } cases[] = {
      {10, Z_BUF_ERROR},         // The header alone.
      {exact - 9, Z_BUF_ERROR},  // One byte short for the deflate data.
      {exact - 1, Z_BUF_ERROR},  // One byte short for the trailer.
      {exact, Z_OK},
  };
  ZLib zlib;  // Reused: a failed call must not spoil the next one.
  zlib.SetGzipMode();
  for (const auto& c : cases) {
    Bytes out(c.room);
    uint32_t out_len = c.room;
    EXPECT_EQ(zlib.Compress(out.data(), &out_len, input.data(),
                            static_cast<uint32_t>(input.size())),
              c.status)
        << "room " << c.room;
    if (c.status == Z_OK) {
      EXPECT_EQ(out_len, exact);
      // Whole vectors can be compared because the buffer was created with exactly the member's
      // size. This case runs last, so it also shows that the three failed calls left no state
      // behind.
      EXPECT_EQ(out, gzip);
    }
  }
}

TEST(ZLibTest, ZlibFramingFillsTheOutputExactly) {
  const Bytes input = Text(3000);
  ZLib zlib;
  const Bytes compressed = Compress(&zlib, input);
  Bytes out(compressed.size());
  uint32_t out_len = static_cast<uint32_t>(out.size());
  ASSERT_EQ(zlib.Compress(out.data(), &out_len, input.data(),
                          static_cast<uint32_t>(input.size())),
            Z_OK);
  EXPECT_EQ(out, compressed);
  // Only the stated length shrinks while the vector keeps its size, so the Z_BUF_ERROR below must
  // come from the wrapper honouring the length it was given.
  out_len = static_cast<uint32_t>(out.size() - 1);
  EXPECT_EQ(zlib.Compress(out.data(), &out_len, input.data(),
                          static_cast<uint32_t>(input.size())),
            Z_BUF_ERROR);
}

TEST(ZLibTest, UncompressRejectsDamagedGzip) {
  const Bytes input = Text(2000);
  const Bytes gzip = Gzip(input);
  auto changed = [&](size_t index) {
    Bytes copy = gzip;
    // Flipping the lowest bit always changes the byte. For 2000 bytes of input the last trailer
    // byte goes from 0 to 1, so the stated length becomes 2000 + 2^24.
    copy[index] ^= 0x01;
    return copy;
  };
  // The statuses tell two kinds of short input apart. Cut at 20 bytes, the member keeps 10 bytes
  // of deflate data and inflate waits for more, which gives Z_BUF_ERROR. An incomplete header or
  // trailer gives Z_DATA_ERROR instead, as does a changed byte in either.
  const struct {
    const char* what;
    Bytes data;
    int status;
  } cases[] = {
      {"last byte changed", changed(gzip.size() - 1), Z_DATA_ERROR},
      {"CRC changed", changed(gzip.size() - 8), Z_DATA_ERROR},
      {"magic changed", changed(0), Z_DATA_ERROR},
      {"method changed", changed(2), Z_DATA_ERROR},
      {"cut inside the trailer", Bytes(gzip.begin(), gzip.end() - 3),
       Z_DATA_ERROR},
      {"trailer missing", Bytes(gzip.begin(), gzip.end() - 8), Z_DATA_ERROR},
      {"cut inside the deflate data", Bytes(gzip.begin(), gzip.begin() + 20),
       Z_BUF_ERROR},
      {"cut inside the header", Bytes(gzip.begin(), gzip.begin() + 5),
       Z_DATA_ERROR},
      {"empty", Bytes(), Z_DATA_ERROR},
  };
  ZLib zlib;  // Reused: a failure must not spoil the next call.
  zlib.SetGzipMode();
  for (const auto& c : cases) {
    Bytes out;
    // The room of 65536 bytes is far above the 2000 needed, so the one Z_BUF_ERROR case can only
    // mean that the input ran out.
    EXPECT_EQ(Uncompress(&zlib, c.data, 1 << 16, &out), c.status) << c.what;
  }
  Bytes out;
  EXPECT_EQ(Uncompress(&zlib, gzip, input.size(), &out), Z_OK);
  EXPECT_EQ(out, input);
}

TEST(ZLibTest, ExtraByteAfterTheTrailerIsRejectedAndLogged) {
  Bytes gzip = Gzip(ToBytes("abc"));
  gzip.push_back('!');
  ScopedLogCapture capture;
  Bytes out;
  EXPECT_EQ(Gunzip(gzip, &out), Z_DATA_ERROR);
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].level, kLogLevelDebug);
  // Calling rfind with position 0 can match only at the start, so this tests a prefix and leaves
  // the rest of the message open. The total of 9 is the 8-byte trailer plus the added byte.
  EXPECT_EQ(capture.entries()[0].message.rfind(
                "UncompressChunkOrAll: Received some extra data, bytes "
                "total: 9 bytes: ",
                0),
            0u)
      << capture.entries()[0].message;
}

TEST(ZLibTest, TrailingBytesAfterAZlibStreamAreRejected) {
  ZLib zlib;
  Bytes compressed = Compress(&zlib, Text(100));
  // Eight extra bytes have the length of a gzip trailer, which zlib framing does not have, so they
  // must be refused just like a single one.
  for (size_t extra : {1, 8}) {
    Bytes data = compressed;
    data.insert(data.end(), extra, 0);
    Bytes out;
    EXPECT_EQ(Uncompress(&zlib, data, 1000, &out), Z_DATA_ERROR) << extra;
  }
}

TEST(ZLibTest, UncompressIntoTooSmallABuffer) {
  const Bytes input = Text(1000);
  ZLib zlib;
  zlib.SetGzipMode();
  Bytes gzip = Compress(&zlib, input);
  Bytes out;
  // A room of 999 for 1000 bytes fails, and the same object then has to decompress the same member
  // from its beginning. The object also did the compressing, which uses a separate stream.
  EXPECT_EQ(Uncompress(&zlib, gzip, input.size() - 1, &out), Z_BUF_ERROR);
  EXPECT_EQ(Uncompress(&zlib, gzip, input.size(), &out), Z_OK);
  EXPECT_EQ(out, input);
}

TEST(ZLibTest, DontHideStreamEndStillChecksTheTrailer) {
  Bytes gzip = Gzip(Text(100));
  ZLib zlib;
  zlib.SetGzipMode();
  zlib.SetDontHideStreamEnd();
  Bytes out;
  EXPECT_EQ(Uncompress(&zlib, gzip, 100, &out), Z_STREAM_END);
  EXPECT_EQ(out, Text(100));
  // The CRC takes the first four of the last eight bytes, so index size - 6 is its third byte. The
  // deflate data is intact and ends normally, so only the trailer check can turn Z_STREAM_END into
  // Z_DATA_ERROR.
  gzip[gzip.size() - 6] ^= 0x10;  // Damage the CRC.
  EXPECT_EQ(Uncompress(&zlib, gzip, 100, &out), Z_DATA_ERROR);
}

// A gzip member with optional header fields around our own deflate data.
Bytes GzipWithHeader(uint8_t flags, const Bytes& fields, const Bytes& input) {
  const Bytes plain = Gzip(input);
  const Bytes header = {0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 3};
  Bytes member;
  member.reserve(header.size() + fields.size() + plain.size());
  for (const Bytes* part : {&header, &fields}) {
    member.insert(member.end(), part->begin(), part->end());
  }
  // Skipping 10 bytes drops the fixed header that ZLib wrote and keeps the deflate data and
  // trailer. The trailer still fits because its CRC and length cover the uncompressed data, not
  // the header.
  member.insert(member.end(), plain.begin() + 10, plain.end());
  return member;
}

TEST(ZLibTest, OptionalHeaderFieldsAreSkipped) {
  const Bytes input = ToBytes("content of the made-up file");
  // The terminating zero is appended as a character because a string literal converted to
  // std::string stops at its first zero. ToBytes copies by iterator, so the zero is kept.
  Bytes name = ToBytes(std::string("example.txt") + '\0');
  Bytes comment = ToBytes(std::string("made up for a test") + '\0');
  Bytes name_and_comment = name;
  name_and_comment.insert(name_and_comment.end(), comment.begin(),
                          comment.end());
  // RFC 1952 puts the optional fields in the order extra field, name, comment, header CRC. The
  // extra field starts with a two-byte little-endian length, so {3, 0} announces three bytes.
  // Flags 0x1F set all four plus the text flag, which adds no bytes: {2, 0, x, y} is the extra
  // field, then come the name n and the comment c with their zeros, then two CRC bytes.
  const struct {
    uint8_t flags;
    Bytes fields;
  } cases[] = {
      {0x08, name},
      {0x10, comment},
      {0x18, name_and_comment},
      {0x04, {3, 0, 'a', 'b', 'c'}},
      {0x02, {0x12, 0x34}},
      {0x1F, {2, 0, 'x', 'y', 'n', 0, 'c', 0, 0xAB, 0xCD}},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(Gunzip(GzipWithHeader(c.flags, c.fields, input), &out), Z_OK)
        << static_cast<int>(c.flags);
    EXPECT_EQ(out, input);
  }
  // Cut inside the name: the header never completes.
  Bytes cut = GzipWithHeader(0x08, name, input);
  // 15 bytes are the 10 fixed ones plus 5 of the 12 name bytes, so the terminating zero never
  // arrives. A chunk call would wait for more, but the one-shot call has all its input and must
  // fail.
  cut.resize(15);
  Bytes out;
  EXPECT_EQ(Gunzip(cut, &out), Z_DATA_ERROR);
}

// Feeds `data` to UncompressChunk in pieces of `piece` bytes.
int UncompressInPieces(ZLib* zlib, const Bytes& data, size_t piece,
                       Bytes* out) {
  out->clear();
  uint8_t buffer[256];
  bool output_full = false;  // Then inflate may hold more for us.
  // The loop goes on after the last input byte while the previous call filled the buffer, passing
  // zero input bytes to fetch what inflate still holds.
  for (size_t pos = 0; pos < data.size() || output_full;) {
    uint32_t in_len = static_cast<uint32_t>(std::min(piece, data.size() - pos));
    const uint32_t given = in_len;
    uint32_t out_len = sizeof(buffer);
    int err =
        zlib->UncompressChunk(buffer, &out_len, data.data() + pos, &in_len);
    // Z_BUF_ERROR is let through because a draining call finds nothing to do when the output ended
    // exactly at the buffer's edge. It produces 0 bytes, which ends the loop once the input is
    // used up.
    if (err != Z_OK && err != Z_BUF_ERROR) return err;
    out->insert(out->end(), buffer, buffer + out_len);
    output_full = out_len == sizeof(buffer);
    // The call leaves the count of unconsumed bytes in in_len. If 7 were given and 2 remain, the
    // position moves by 5 and the next piece starts with those 2 bytes.
    pos += given - in_len;
  }
  // Z_OK says only that the input was taken without damage being found. Whether the stream was
  // complete is for UncompressChunkDone to decide.
  return Z_OK;
}

TEST(ZLibTest, ChunkSequencesRoundTrip) {
  const Bytes input = Text(20000);
  for (Framing framing : {Framing::kZlib, Framing::kRaw, Framing::kGzip}) {
    SCOPED_TRACE(static_cast<int>(framing));
    ZLib compressor;
    SetFraming(&compressor, framing);
    Bytes compressed;
    uint8_t buffer[4096];
    // The 20000 bytes go in as six chunks of 3000 and one of 2000. Each is flushed, so its output
    // can be appended at once.
    for (size_t pos = 0; pos < input.size(); pos += 3000) {
      uint32_t in_len =
          static_cast<uint32_t>(std::min<size_t>(3000, input.size() - pos));
      uint32_t out_len = sizeof(buffer);
      ASSERT_EQ(compressor.CompressChunk(buffer, &out_len, input.data() + pos,
                                         &in_len),
                Z_OK);
      EXPECT_EQ(in_len, 0u);
      compressed.insert(compressed.end(), buffer, buffer + out_len);
    }
    // The 4 extra bytes matter in zlib framing, where MinFooterSize is 2 but the stream ends with
    // a 4-byte Adler-32 after the two bytes of the final block. The room is thus 6 bytes for zlib
    // and raw, and 14 for gzip.
    uint32_t out_len = compressor.MinFooterSize() + 4;
    ASSERT_EQ(compressor.CompressChunkDone(buffer, &out_len), Z_OK);
    compressed.insert(compressed.end(), buffer, buffer + out_len);

    // The sequence is one ordinary stream...
    ZLib decompressor;
    SetFraming(&decompressor, framing);
    Bytes out;
    ASSERT_EQ(Uncompress(&decompressor, compressed, input.size(), &out), Z_OK);
    EXPECT_EQ(out, input);
    // ...that also decompresses in pieces, down to single bytes.
    for (size_t piece : {1, 7, 1000}) {
      ASSERT_EQ(UncompressInPieces(&decompressor, compressed, piece, &out),
                Z_OK)
          << piece;
      EXPECT_EQ(out, input);
      // This call is needed in every round, since it also starts a new sequence. Without it the
      // next piece size would be read as data following a finished stream.
      EXPECT_TRUE(decompressor.UncompressChunkDone()) << piece;
    }
    // An unfinished sequence is not done.
    ASSERT_EQ(UncompressInPieces(
                  &decompressor,
                  Bytes(compressed.begin(), compressed.end() - 3), 100, &out),
              Z_OK);
    EXPECT_FALSE(decompressor.UncompressChunkDone());
  }
}

TEST(ZLibTest, ChunkAfterTheFooterWithExtraBytesIsRejected) {
  const Bytes gzip = Gzip(Text(500));
  const size_t footer = gzip.size() - 8;
  ZLib zlib;
  zlib.SetGzipMode();
  Bytes out(1000);
  uint32_t out_len = 1000;
  uint32_t in_len = static_cast<uint32_t>(footer);
  // This call gets everything before the trailer, so the deflate stream ends here and Z_OK hides
  // that end. The next call starts with the stream already finished, and so reaches a different
  // message than extra data arriving in one piece.
  ASSERT_EQ(zlib.UncompressChunk(out.data(), &out_len, gzip.data(), &in_len),
            Z_OK);
  EXPECT_EQ(out_len, 500u);

  Bytes rest(gzip.begin() + footer, gzip.end());
  rest.push_back('!');
  ScopedLogCapture capture;
  out_len = 1000;
  in_len = static_cast<uint32_t>(rest.size());
  EXPECT_EQ(zlib.UncompressChunk(out.data(), &out_len, rest.data(), &in_len),
            Z_DATA_ERROR);
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].level, kLogLevelDebug);
  EXPECT_EQ(capture.entries()[0].message.rfind(
                "UncompressChunkOrAll: Received 1 extra bytes after gzip "
                "footer: ",
                0),
            0u)
      << capture.entries()[0].message;
}

TEST(ZLibTest, CompressChunkDoneNeedsTheFooterRoom) {
  ZLib zlib;
  zlib.SetGzipMode();
  EXPECT_EQ(zlib.MinFooterSize(), 10u);
  uint8_t buffer[64];
  uint32_t out_len = sizeof(buffer);
  uint32_t in_len = 3;
  ASSERT_EQ(
      zlib.CompressChunk(buffer, &out_len,
                         reinterpret_cast<const uint8_t*>("abc"), &in_len),
      Z_OK);
  // One byte less than MinFooterSize, which in gzip mode is 2 bytes to end the deflate stream plus
  // 8 for the trailer.
  out_len = 9;
  EXPECT_EQ(zlib.CompressChunkDone(buffer, &out_len), Z_BUF_ERROR);
  ZLib plain;
  EXPECT_EQ(plain.MinFooterSize(), 2u);
}

TEST(ZLibTest, UncompressGzipToNewBuffer) {
  const Bytes input = Text(11);
  const Bytes gzip = Gzip(input);
  ZLib zlib;
  zlib.SetGzipMode();
  // The pointer starts out owning an array, so the call has to replace it rather than fill a null
  // pointer.
  std::unique_ptr<uint8_t[]> out(new uint8_t[1]);
  // The maximum equals the stated length, which shows that the limit is inclusive. With 10 below,
  // the same member is refused.
  uint32_t out_len = 11;
  ASSERT_EQ(
      zlib.UncompressGzipToNewBuffer(&out, &out_len, gzip.data(), gzip.size()),
      Z_OK);
  EXPECT_EQ(Bytes(out.get(), out.get() + out_len), input);

  ScopedLogCapture capture;
  out_len = 10;  // The caller's maximum is one short.
  EXPECT_EQ(
      zlib.UncompressGzipToNewBuffer(&out, &out_len, gzip.data(), gzip.size()),
      Z_MEM_ERROR);
  EXPECT_EQ(out, nullptr);
  // The last four bytes read as a length of 0x7FFFFFFF, far above the maximum of 1000. The missing
  // gzip header decides the status, so this gives Z_DATA_ERROR and not Z_MEM_ERROR.
  const Bytes not_gzip = {'p', 'l', 'a', 'i', 'n', 0xFF, 0xFF, 0xFF, 0x7F};
  out_len = 1000;
  EXPECT_EQ(zlib.UncompressGzipToNewBuffer(&out, &out_len, not_gzip.data(),
                                           not_gzip.size()),
            Z_DATA_ERROR);
  const std::vector<Entry> expected = {
      {kLogLevelDebug, "Uncompressed size 11 exceeds maximum expected size 10"},
      {kLogLevelDebug, "Attempted to un-gzip data that is not gzipped."},
  };
  EXPECT_EQ(capture.entries(), expected);

  // A trailer that states a wrong length fails in decompression.
  for (uint8_t stated : {10, 12}) {
    Bytes lying = gzip;
    lying[lying.size() - 4] = stated;
    out_len = 1000;
    EXPECT_NE(zlib.UncompressGzipToNewBuffer(&out, &out_len, lying.data(),
                                             lying.size()),
              Z_OK);
    EXPECT_EQ(out, nullptr);
  }

  ZLib not_gzip_mode;
  EXPECT_EQ(not_gzip_mode.UncompressGzipToNewBuffer(&out, &out_len, gzip.data(),
                                                    gzip.size()),
            Z_VERSION_ERROR);
}

TEST(ZLibTest, GzipTrailerLengthAndHeaderCheck) {
  // The length needs more than four bytes of input. With all five the leading 9 is ignored and 1,
  // 2, 3, 4 give 0x04030201; with four the answer is 0 even though they could be read as a number.
  const Bytes five = {9, 1, 2, 3, 4};
  EXPECT_EQ(ZLib::GzipTrailerLength(five.data(), 5), 0x04030201u);
  EXPECT_EQ(ZLib::GzipTrailerLength(five.data(), 4), 0u);
  EXPECT_EQ(ZLib::GzipTrailerLength(nullptr, 0), 0u);

  const Bytes gzip = Gzip(Text(10));
  EXPECT_TRUE(ZLib::HasCompleteGzipHeader(gzip.data(), 10));
  EXPECT_FALSE(ZLib::HasCompleteGzipHeader(gzip.data(), 9));
  EXPECT_FALSE(ZLib::HasCompleteGzipHeader(five.data(), 5));
}

TEST(ZLibTest, PresetDictionary) {
  const Bytes dictionary = ToBytes("heartbeat test-agent example ");
  const Bytes input = Text(200);
  ZLib compressor;
  compressor.SetDictionary(dictionary.data(), dictionary.size());
  Bytes compressed = Compress(&compressor, input);

  ZLib with_dictionary;
  with_dictionary.SetDictionary(dictionary.data(), dictionary.size());
  Bytes out;
  ASSERT_EQ(Uncompress(&with_dictionary, compressed, input.size(), &out), Z_OK);
  EXPECT_EQ(out, input);
  ScopedLogCapture capture;  // The failure below logs at debug level.
  ZLib without;
  // A zlib stream made with a preset dictionary records that in its header, so inflate stops and
  // asks for it before producing output.
  EXPECT_EQ(Uncompress(&without, compressed, input.size(), &out), Z_NEED_DICT);
}

TEST(ZLibTest, DictionaryWithoutZlibHeadersIsAnAssertion) {
  const uint8_t dictionary[] = {'d'};
  ScopedLogCapture capture;
  ZLib zlib;
  // Gzip mode has to be set first, since the rule is checked against the framing in force when the
  // dictionary is given.
  zlib.SetGzipMode();
  zlib.SetDictionary(dictionary, 1);
  EXPECT_EQ(capture.entries(),
            (std::vector<Entry>{{kLogLevelAssert,
                                 "Incompatible params: require zlib headers "
                                 "with preset dictionary"}}));
}

// The two header bytes of a zlib stream say how it was made: the first holds
// the window size as window bits - 8 above the method 8, the top two bits of
// the second the level's class (0 for levels 0-1, 2 for the default 6, 3
// for 7-9).
uint8_t WindowByte(int window_bits) {
  // For 15 window bits this is 7 << 4 | 8 = 0x78, and for 10 it is 2 << 4 | 8 = 0x28.
  return static_cast<uint8_t>(((window_bits - 8) << 4) | Z_DEFLATED);
}

TEST(ZLibTest, SettingsApplyToTheNextSequence) {
  const Bytes input = Text(5000);
  ZLib zlib;
  const Bytes by_default = Compress(&zlib, input);
  zlib.SetCompressionLevel(0);  // Stored blocks: larger than the input.
  const Bytes stored = Compress(&zlib, input);
  EXPECT_GT(stored.size(), input.size());
  zlib.SetCompressionLevel(9);
  zlib.SetWindowBits(10);
  // The memory level leaves no mark in the zlib header, so the table below cannot check its value.
  // Only the round trip of this stream covers it.
  zlib.SetMemLevel(9);
  const Bytes small_window = Compress(&zlib, input);
  zlib.Reinit();
  const Bytes after_reinit = Compress(&zlib, input);
  // Equal bytes show that Reinit undid the level, the window and the memory level together,
  // although the deflate stream had just been used with other values.
  EXPECT_EQ(after_reinit, by_default);

  const struct {
    const char* what;
    const Bytes& stream;
    int window_bits;
    int level_class;
  } kCases[] = {
      {"default", by_default, 15, 2},
      {"level 0", stored, 15, 0},
      {"level 9, window bits 10", small_window, 10, 3},
      {"after Reinit", after_reinit, 15, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.stream.size(), 2u);
    EXPECT_EQ(c.stream[0], WindowByte(c.window_bits));
    EXPECT_EQ(c.stream[1] >> 6, c.level_class);
    // A decompressor with default settings reads all four streams, because its 15-bit window is at
    // least as large as the window each stream's header states.
    ZLib decompressor;
    Bytes out;
    EXPECT_EQ(Uncompress(&decompressor, c.stream, input.size(), &out), Z_OK);
    EXPECT_EQ(out, input);
  }
}

}  // namespace
}  // namespace firebase

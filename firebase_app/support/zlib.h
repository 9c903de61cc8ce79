#ifndef FIREBASE_APP_SUPPORT_ZLIB_H_
#define FIREBASE_APP_SUPPORT_ZLIB_H_

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "firebase_app/support/gzip_header_parser.h"

namespace firebase {

// A stateful wrapper over zlib that compresses and decompresses whole
// buffers or chunk sequences in three framings: zlib (the default), raw
// deflate (SetNoHeaderMode), and gzip (SetGzipMode), for which it writes and
// checks the RFC 1952 header and trailer itself. It writes the fixed header
// 1F 8B 08 00 00 00 00 00 02 FF and the trailer CRC-32, length mod 2^32,
// both little-endian; it accepts any header that GzipHeaderParser accepts.
//
//   ZLib zlib;
//   zlib.SetGzipMode();
//   std::vector<uint8_t> out(n + n / 1000 + 40);
//   uint32_t out_len = out.size();
//   if (zlib.Compress(out.data(), &out_len, in, n) != Z_OK) ... fail ...
//   // out[0, out_len) is a complete gzip member.
//
// Results are zlib statuses: Z_OK (0); Z_STREAM_END (1, only after
// SetDontHideStreamEnd); Z_NEED_DICT (2); Z_DATA_ERROR (-3) for damaged or
// trailing data and a failed trailer check; Z_MEM_ERROR (-4); Z_BUF_ERROR
// (-5) when the output (or, for a chunk, the input) does not fit; and
// Z_VERSION_ERROR (-6) for UncompressGzipToNewBuffer outside gzip mode.
// After Z_BUF_ERROR from a one-shot call the stream is ended, so the next
// call starts fresh. Diagnostics go to the app core's log at debug level
// (warning for failed stream set-up). Not thread-safe: one ZLib per thread.
class ZLib {
 public:
  ZLib();
  ~ZLib();
  ZLib(const ZLib&) = delete;
  ZLib& operator=(const ZLib&) = delete;

  // Restores the default settings (zlib framing, default level, window 15,
  // memory level 8, no dictionary) and clears the sequence state; the
  // streams stay allocated for reuse.
  void Reinit();
  // Starts a new sequence: the next chunk call is a first chunk.
  void Reset();

  // Switches to gzip framing (which uses raw deflate inside).
  void SetGzipMode();
  // Switches raw deflate on or off.
  void SetNoHeaderMode(bool no_header_mode);
  // Stores a copy of the preset dictionary (zlib framing only: with raw or
  // gzip framing it is an assertion).
  void SetDictionary(const uint8_t* bytes, uint32_t length);
  // Makes the decompressing calls return Z_STREAM_END instead of Z_OK when
  // the compressed stream ended.
  void SetDontHideStreamEnd();
  // Deflate parameters, taken at the start of the next sequence.
  void SetCompressionLevel(int level);
  void SetWindowBits(int window_bits);
  void SetMemLevel(int mem_level);

  // Compresses `source_len` bytes into `dest`, whose room `*dest_len` gives
  // and which then receives the produced length (header and trailer
  // included).
  int Compress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source,
               uint32_t source_len);
  // Decompresses one complete stream; the input must end with it (and, in
  // gzip mode, its 8-byte trailer, whose CRC and length are checked).
  int Uncompress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source,
                 uint32_t source_len);
  // Gzip mode only: allocates `*dest` with the length stated in the
  // trailer and decompresses into it. `*dest_len` is the caller's maximum:
  // a larger stated length gives Z_MEM_ERROR (Z_DATA_ERROR when `source`
  // does not even start with a gzip header) before anything is allocated.
  // On success `*dest_len` is the decompressed length; on failure `*dest`
  // is null.
  int UncompressGzipToNewBuffer(std::unique_ptr<uint8_t[]>* dest,
                                uint32_t* dest_len, const uint8_t* source,
                                uint32_t source_len);

  // One deflate call of a sequence with the given zlib flush mode; the
  // first call writes the gzip header. `*source_len` receives the count of
  // unconsumed input bytes and `*dest_len` the bytes produced.
  int CompressChunkOrAll(uint8_t* dest, uint32_t* dest_len,
                         const uint8_t* source, uint32_t* source_len,
                         int flush_mode);
  // One inflate call of a sequence: the first calls parse the gzip header
  // (an incomplete one is kept and Z_OK returned with nothing produced),
  // the bytes after the end of the stream are kept as the trailer. More
  // than the 8 trailer bytes after the end is Z_DATA_ERROR.
  int UncompressChunkOrAll(uint8_t* dest, uint32_t* dest_len,
                           const uint8_t* source, uint32_t* source_len,
                           int flush_mode);
  // The same with Z_SYNC_FLUSH.
  int CompressChunk(uint8_t* dest, uint32_t* dest_len, const uint8_t* source,
                    uint32_t* source_len);
  int UncompressChunk(uint8_t* dest, uint32_t* dest_len, const uint8_t* source,
                      uint32_t* source_len);
  // Ends a compressed sequence: the end of the deflate stream and, in gzip
  // mode, the trailer. Needs at least MinFooterSize() bytes of room.
  int CompressChunkDone(uint8_t* dest, uint32_t* dest_len);
  // True when a decompressed sequence ended properly, with the same checks
  // as the end of Uncompress. Starts a new sequence either way.
  bool UncompressChunkDone();
  // 2, or 10 in gzip mode.
  uint32_t MinFooterSize() const;

  // True when `bytes` start with a complete gzip header.
  static bool HasCompleteGzipHeader(const uint8_t* bytes, uint32_t length);
  // The uncompressed length that a gzip trailer states: the last four bytes,
  // little-endian, for more than four bytes; else 0.
  static uint32_t GzipTrailerLength(const uint8_t* bytes, uint32_t length);

 private:
  struct Settings {
    std::vector<uint8_t> dictionary;
    int compression_level = Z_DEFAULT_COMPRESSION;
    int window_bits = MAX_WBITS;
    int mem_level = 8;
    bool no_header_mode = false;
    bool gzip_header_mode = false;
    bool dont_hide_stream_end = false;
  };

  void SetHeaderModes(bool no_header_mode, bool gzip_header_mode);
  void CheckDictionaryRule() const;
  bool raw() const {
    return settings_.no_header_mode || settings_.gzip_header_mode;
  }
  int DeflateInit();
  int InflateInit(uint32_t source_len);
  void EndDeflate();
  void EndInflate();
  // The end-of-stream and trailer checks shared by Uncompress and
  // UncompressChunkDone; `dest` is where output would continue.
  int CheckUncompressedEnd(uint8_t* dest);

  Settings settings_;
  Settings deflate_settings_;  // Those the deflate stream was set up with.
  z_stream deflate_stream_;
  bool deflate_initialized_ = false;
  z_stream inflate_stream_;
  bool inflate_initialized_ = false;
  bool inflate_raw_ = false;  // The inflate stream's framing and dictionary.
  std::vector<uint8_t> inflate_dictionary_;
  uint32_t crc_ = 0;                // Of the uncompressed data so far.
  uint32_t uncompressed_size_ = 0;  // Modulo 2^32.
  GzipHeaderParser gzip_header_;
  uint8_t gzip_footer_[8] = {};
  int32_t gzip_footer_bytes_ = -1;  // -1: the stream has not ended yet.
  bool first_chunk_ = true;
};

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_ZLIB_H_

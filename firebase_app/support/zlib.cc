/*
 * Compresses and decompresses with zlib, either in one call or chunk by chunk, as zlib, raw or
 * gzip data. The gzip header and trailer are handled here, around a raw deflate stream. The
 * compressing calls meet in CompressChunkOrAll, the decompressing ones in UncompressChunkOrAll
 * followed by CheckUncompressedEnd. first_chunk_ marks the start of a stream, which is when the
 * stored settings take effect. Both directions share that flag, the checksum and the size, so an
 * object can work on one stream at a time.
 */
#include "firebase_app/support/zlib.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "firebase_app/log.h"

namespace firebase {
namespace {

// The fixed gzip header written before the deflate data: magic, method
// deflate, no flags, modification time 0, extra flags 2, OS unknown.
constexpr uint8_t kGzipHeader[] = {0x1F, 0x8B, 0x08, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x02, 0xFF};
constexpr uint32_t kGzipHeaderSize = sizeof(kGzipHeader);
// Four bytes of CRC-32 and then four bytes of uncompressed length, both little-endian.
constexpr uint32_t kGzipFooterSize = 8;
// Window for inflate: any stream written with up to 32 KiB of window.
constexpr int kInflateWindowBits = MAX_WBITS;
// At most this many bytes are quoted in debug messages about extra data.
constexpr uint32_t kMaxQuotedBytes = 20;

// Lowest byte first, whatever the machine's byte order: 0x12345678 is written as 78 56 34 12.
void PutLittleEndian32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t* in) {
  // The casts matter: a plain byte is promoted to int, and shifting 0x80 or more left by 24 would
  // not fit its positive range.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// The first bytes of `bytes` as text for a debug message.
std::string Quote(const uint8_t* bytes, uint32_t length) {
  // A length of zero may come with a null pointer, which must not reach the std::string
  // constructor.
  if (length == 0) return std::string();
  return std::string(reinterpret_cast<const char*>(bytes),
                     std::min(length, kMaxQuotedBytes));
}

}  // namespace

ZLib::ZLib() {
  // Zeroed allocator fields tell zlib to use its default memory functions.
  std::memset(&deflate_stream_, 0, sizeof(deflate_stream_));
  std::memset(&inflate_stream_, 0, sizeof(inflate_stream_));
  Reinit();
}

ZLib::~ZLib() {
  EndDeflate();
  EndInflate();
}

// Returns to default settings but keeps the zlib streams when they can be reset, which saves
// allocating them again. DeflateInit later compares the kept stream with the settings then in
// force.
void ZLib::Reinit() {
  settings_ = Settings();
  if (deflate_initialized_ && deflateReset(&deflate_stream_) != Z_OK) {
    EndDeflate();
  }
  if (inflate_initialized_ && inflateReset(&inflate_stream_) != Z_OK) {
    EndInflate();
  }
  crc_ = 0;
  uncompressed_size_ = 0;
  gzip_footer_bytes_ = -1;
  Reset();
}

// Makes the next call start a new stream and forgets a partly read gzip header. It leaves the
// checksum, size and trailer bytes alone, because Compress, CompressChunkDone and
// CheckUncompressedEnd read them after calling it.
void ZLib::Reset() {
  first_chunk_ = true;
  gzip_header_.Reset();
}

// Gives up a stream in progress. The deflate stream is compared with the settings it was built
// with, whereas the inflate stream depends just on whether the data is raw.
void ZLib::SetHeaderModes(bool no_header_mode, bool gzip_header_mode) {
  settings_.no_header_mode = no_header_mode;
  settings_.gzip_header_mode = gzip_header_mode;
  if (deflate_initialized_ &&
      (deflate_settings_.no_header_mode != no_header_mode ||
       deflate_settings_.gzip_header_mode != gzip_header_mode)) {
    EndDeflate();
  }
  if (inflate_initialized_ && inflate_raw_ != raw()) EndInflate();
  Reset();
  CheckDictionaryRule();
}

// Sets no_header_mode as well: zlib must add no header of its own, since this class writes the
// gzip one.
void ZLib::SetGzipMode() { SetHeaderModes(true, true); }

void ZLib::SetNoHeaderMode(bool no_header_mode) {
  SetHeaderModes(no_header_mode, settings_.gzip_header_mode);
}

// Copies the bytes, so the caller may free them; a length of zero removes the dictionary. It takes
// effect with the next stream.
void ZLib::SetDictionary(const uint8_t* bytes, uint32_t length) {
  settings_.dictionary.assign(bytes, bytes + length);
  CheckDictionaryRule();
}

void ZLib::SetDontHideStreamEnd() { settings_.dont_hide_stream_end = true; }

// Stored only. DeflateInit applies the level, window bits and memory level at the first chunk of
// the next stream.
void ZLib::SetCompressionLevel(int level) {
  settings_.compression_level = level;
}

void ZLib::SetWindowBits(int window_bits) {
  settings_.window_bits = window_bits;
}

void ZLib::SetMemLevel(int mem_level) { settings_.mem_level = mem_level; }

// A zlib header can say that a dictionary is needed, and a raw stream has no place for that. The
// method reports the conflict but changes no setting.
void ZLib::CheckDictionaryRule() const {
  if (!settings_.dictionary.empty() && raw()) {
    LogAssert(
        "Incompatible params: require zlib headers with preset "
        "dictionary");
  }
}

uint32_t ZLib::MinFooterSize() const {
  return settings_.gzip_header_mode ? 2 + kGzipFooterSize : 2;
}

void ZLib::EndDeflate() {
  // The flag allows repeated calls, so error paths and the destructor need not know whether a
  // stream exists.
  if (!deflate_initialized_) return;
  deflateEnd(&deflate_stream_);
  deflate_initialized_ = false;
}

void ZLib::EndInflate() {
  if (!inflate_initialized_) return;
  inflateEnd(&inflate_stream_);
  inflate_initialized_ = false;
}

// Prepares a deflate stream for the current settings, reusing the existing one where possible.
// Both failing branches end the stream and fall through to building a new one.
int ZLib::DeflateInit() {
  if (deflate_initialized_) {
    const Settings& now = settings_;
    const Settings& then = deflate_settings_;
    // deflateReset stands last in the chain, so it runs just when the settings match and the
    // stream is worth keeping.
    if (now.dictionary != then.dictionary ||
        now.window_bits != then.window_bits ||
        now.mem_level != then.mem_level ||
        now.no_header_mode != then.no_header_mode ||
        now.gzip_header_mode != then.gzip_header_mode ||
        deflateReset(&deflate_stream_) != Z_OK) {
      EndDeflate();
    } else if (now.compression_level != then.compression_level) {
      // The level can be changed on an existing stream, unlike window bits and memory level, which
      // are fixed when it is created. Coming right after the reset, the change has no pending data
      // to flush.
      if (deflateParams(&deflate_stream_, now.compression_level,
                        Z_DEFAULT_STRATEGY) == Z_OK) {
        deflate_settings_.compression_level = now.compression_level;
      } else {
        EndDeflate();
      }
    }
  }
  if (deflate_initialized_) return Z_OK;
  std::memset(&deflate_stream_, 0, sizeof(deflate_stream_));
  // Negative window bits ask zlib for raw deflate data without its own header and checksum.
  int err =
      deflateInit2(&deflate_stream_, settings_.compression_level, Z_DEFLATED,
                   raw() ? -settings_.window_bits : settings_.window_bits,
                   settings_.mem_level, Z_DEFAULT_STRATEGY);
  if (err != Z_OK) return err;
  deflate_initialized_ = true;
  // Records what the stream was built with, for the comparison at the next start.
  deflate_settings_ = settings_;
  return Z_OK;
}

// Uses the largest window whatever the window_bits setting says, since the sender may have used
// it. Switching between raw and zlib data needs no new stream, because inflateReset2 accepts the
// new window bits. The length serves the log message alone.
int ZLib::InflateInit(uint32_t source_len) {
  const int window_bits = raw() ? -kInflateWindowBits : kInflateWindowBits;
  if (inflate_initialized_ &&
      (inflate_dictionary_ != settings_.dictionary ||
       inflateReset2(&inflate_stream_, window_bits) != Z_OK)) {
    EndInflate();
  }
  if (inflate_initialized_) {
    inflate_raw_ = raw();
    return Z_OK;
  }
  std::memset(&inflate_stream_, 0, sizeof(inflate_stream_));
  int err = inflateInit2(&inflate_stream_, window_bits);
  if (err != Z_OK) {
    LogWarning("ZLib: UncompressInit: Error: %d SourceLen: %d", err,
               static_cast<int>(source_len));
    return err;
  }
  inflate_initialized_ = true;
  inflate_raw_ = raw();
  inflate_dictionary_ = settings_.dictionary;
  return Z_OK;
}

// On entry the two lengths give the output room and the input size; on return they give the bytes
// written and the input bytes not yet consumed. An early failure while starting the stream leaves
// both as they were.
int ZLib::CompressChunkOrAll(uint8_t* dest, uint32_t* dest_len,
                             const uint8_t* source, uint32_t* source_len,
                             int flush_mode) {
  uint8_t unused;  // zlib wants an output pointer even for no room.
  uint8_t* out = dest != nullptr ? dest : &unused;
  uint32_t room = dest != nullptr ? *dest_len : 0;
  uint32_t header_bytes = 0;
  if (first_chunk_) {
    int err = DeflateInit();
    if (err != Z_OK) return err;
    // Too little room is reported before anything is written and while first_chunk_ is still set,
    // so the caller can start again. With the 10-byte header, a room of 10 is refused and 11
    // accepted.
    if (settings_.gzip_header_mode) {
      // The header and at least one byte of deflate output.
      if (room < kGzipHeaderSize + 1) return Z_BUF_ERROR;
      std::memcpy(out, kGzipHeader, kGzipHeaderSize);
      out += kGzipHeaderSize;
      room -= kGzipHeaderSize;
      header_bytes = kGzipHeaderSize;
      crc_ = crc32(0, Z_NULL, 0);
    }
    // zlib accepts the dictionary only after the stream is set up and before the first deflate
    // call.
    if (!settings_.dictionary.empty()) {
      err =
          deflateSetDictionary(&deflate_stream_, settings_.dictionary.data(),
                               static_cast<uInt>(settings_.dictionary.size()));
      if (err != Z_OK) return err;
    }
    uncompressed_size_ = 0;
    // Cleared last, so a start that failed above is repeated in full by the next call.
    first_chunk_ = false;
  }

  const uint32_t input = *source_len;
  deflate_stream_.next_in = const_cast<Bytef*>(source);
  deflate_stream_.avail_in = input;
  deflate_stream_.next_out = out;
  deflate_stream_.avail_out = room;
  int err = deflate(&deflate_stream_, flush_mode);
  const uint32_t consumed = input - deflate_stream_.avail_in;
  *source_len = deflate_stream_.avail_in;

  // Z_BUF_ERROR is no damage, just no progress for lack of room or input, so the stream survives
  // it. Other errors end the stream.
  if (err != Z_OK && err != Z_STREAM_END && err != Z_BUF_ERROR) {
    EndDeflate();
    Reset();
    return err;
  }
  const bool all_consumed = deflate_stream_.avail_in == 0;
  if (err == Z_STREAM_END && all_consumed) {
    // The stream is complete, even when it filled the output exactly.
    err = Z_OK;
  } else if (err == Z_STREAM_END) {
    err = Z_BUF_ERROR;
  } else if (err == Z_OK && all_consumed && deflate_stream_.avail_out > 0) {
    err = Z_OK;
  } else if (deflate_stream_.avail_out == 0) {
    // Full output may mean that deflate still holds data back, so even a Z_OK with all input
    // consumed becomes Z_BUF_ERROR.
    err = Z_BUF_ERROR;
  }
  uncompressed_size_ += consumed;
  *dest_len = header_bytes + (room - deflate_stream_.avail_out);
  // The check for zero is essential: crc32 with a null buffer returns its start value, and
  // CompressChunkDone passes a null source. Without the check, finishing a stream would wipe out
  // the checksum. The sum covers just the bytes deflate has taken, not those left for the next
  // call.
  if (settings_.gzip_header_mode && consumed > 0) {
    crc_ = crc32(crc_, source, consumed);
  }
  return err;
}

int ZLib::Compress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source,
                   uint32_t source_len) {
  // Saved because the call below overwrites *dest_len with the number of bytes written.
  const uint32_t room = *dest_len;
  uint32_t remaining = source_len;
  int err = CompressChunkOrAll(dest, dest_len, source, &remaining, Z_FINISH);
  // A one-call compression cannot be continued with more room, so the half-written stream is
  // dropped.
  if (err == Z_BUF_ERROR) {
    EndDeflate();
    Reset();
    return err;
  }
  if (err != Z_OK) return err;
  Reset();
  if (settings_.gzip_header_mode) {
    // With a room of 100 and 95 bytes written, 5 are left and the 8-byte trailer does not fit.
    if (room - *dest_len < kGzipFooterSize) return Z_BUF_ERROR;
    PutLittleEndian32(crc_, dest + *dest_len);
    PutLittleEndian32(uncompressed_size_, dest + *dest_len + 4);
    *dest_len += kGzipFooterSize;
  }
  return Z_OK;
}

int ZLib::CompressChunk(uint8_t* dest, uint32_t* dest_len,
                        const uint8_t* source, uint32_t* source_len) {
  // The sync flush ends the output on a byte boundary, so the receiver can decompress everything
  // sent so far. After Z_BUF_ERROR the stream stays open: the caller goes on with the unconsumed
  // input and new room.
  return CompressChunkOrAll(dest, dest_len, source, source_len, Z_SYNC_FLUSH);
}

// Finishes the stream without further input and adds the gzip trailer. If deflate runs out of
// room, the stream stays open and the call can be repeated.
int ZLib::CompressChunkDone(uint8_t* dest, uint32_t* dest_len) {
  const uint32_t room = *dest_len;
  // Checked before the stream is touched, so a refusal changes nothing.
  if (room < MinFooterSize()) return Z_BUF_ERROR;
  uint32_t no_input = 0;
  int err = CompressChunkOrAll(dest, dest_len, nullptr, &no_input, Z_FINISH);
  if (err != Z_OK) return err;
  Reset();
  if (settings_.gzip_header_mode) {
    if (room - *dest_len < kGzipFooterSize) return Z_BUF_ERROR;
    PutLittleEndian32(crc_, dest + *dest_len);
    PutLittleEndian32(uncompressed_size_, dest + *dest_len + 4);
    *dest_len += kGzipFooterSize;
  }
  return Z_OK;
}

// Takes a stream through up to three stages: the gzip header, the deflate data and the bytes after
// its end. Each stage may be split across calls, with the position kept in first_chunk_, the
// header parser and gzip_footer_bytes_. The lengths work as in CompressChunkOrAll.
int ZLib::UncompressChunkOrAll(uint8_t* dest, uint32_t* dest_len,
                               const uint8_t* source, uint32_t* source_len,
                               int flush_mode) {
  const uint8_t* in = source;
  uint32_t in_len = *source_len;
  if (first_chunk_) {
    // -1 means that the deflate data has not ended; from 0 up it is the number of trailer bytes
    // held.
    gzip_footer_bytes_ = -1;
    if (settings_.gzip_header_mode) {
      const uint8_t* header_end = nullptr;
      switch (gzip_header_.Consume(in, in_len, &header_end)) {
        case GzipHeaderParser::kHeaderIncomplete:
          // The parser keeps what it saw; the caller sends the rest.
          *dest_len = 0;
          *source_len = 0;
          return Z_OK;
        case GzipHeaderParser::kHeaderInvalid:
          Reset();
          return Z_DATA_ERROR;
        case GzipHeaderParser::kHeaderComplete:
          in_len -= static_cast<uint32_t>(header_end - in);
          in = header_end;
          crc_ = crc32(0, Z_NULL, 0);
          break;
      }
    }
  } else if (gzip_footer_bytes_ >= 0) {
    // The stream has ended: what follows can only be the trailer.
    const uint64_t total = static_cast<uint64_t>(gzip_footer_bytes_) + in_len;
    if (total > kGzipFooterSize) {
      LogDebug(
          "UncompressChunkOrAll: Received %d extra bytes after gzip "
          "footer: %s",
          static_cast<int>(total - kGzipFooterSize), Quote(in, in_len).c_str());
      Reset();
      return Z_DATA_ERROR;
    }
    // CheckUncompressedEnd comes here with a null source and length 0, which must not reach
    // memcpy.
    if (in_len > 0) std::memcpy(gzip_footer_ + gzip_footer_bytes_, in, in_len);
    gzip_footer_bytes_ += static_cast<int32_t>(in_len);
    *dest_len = 0;
    *source_len = 0;
    return Z_OK;
  }

  if (first_chunk_) {
    int err = InflateInit(in_len);
    if (err != Z_OK) return err;
    // Raw data has no header that could ask for the dictionary, so it is set up front. A zlib
    // stream asks through Z_NEED_DICT below.
    if (raw() && !settings_.dictionary.empty()) {
      err =
          inflateSetDictionary(&inflate_stream_, settings_.dictionary.data(),
                               static_cast<uInt>(settings_.dictionary.size()));
      if (err != Z_OK) {
        LogWarning("inflateSetDictionary: Error: %d dict_len: %d", err,
                   static_cast<int>(settings_.dictionary.size()));
        EndInflate();
        Reset();
        return err;
      }
    }
    first_chunk_ = false;
    // The input ended exactly with the gzip header. As first_chunk_ is already cleared, the next
    // call goes straight to inflate.
    if (in_len == 0) {
      *dest_len = 0;
      *source_len = 0;
      return Z_OK;
    }
  }

  uint8_t unused;  // zlib wants an output pointer even for no room.
  uint8_t* out = dest != nullptr ? dest : &unused;
  const uint32_t room = dest != nullptr ? *dest_len : 0;
  inflate_stream_.next_in = const_cast<Bytef*>(in);
  inflate_stream_.avail_in = in_len;
  inflate_stream_.next_out = out;
  inflate_stream_.avail_out = room;
  int err = inflate(&inflate_stream_, flush_mode);
  // inflate stops after the zlib header when the stream names a dictionary, so it has to run again
  // once that is set. With no dictionary configured, Z_NEED_DICT is handled as an error further
  // down.
  if (err == Z_NEED_DICT && !settings_.dictionary.empty()) {
    err = inflateSetDictionary(&inflate_stream_, settings_.dictionary.data(),
                               static_cast<uInt>(settings_.dictionary.size()));
    if (err != Z_OK) {
      LogWarning("UncompressChunkOrAll: failed in inflateSetDictionary :%d ",
                 err);
      EndInflate();
      Reset();
      return err;
    }
    err = inflate(&inflate_stream_, flush_mode);
  }

  const uint32_t bytes_read = in_len - inflate_stream_.avail_in;
  if (!(bytes_read <= in_len)) {
    LogAssert("source + bytes_read <= source + *sourceLen");
  }
  *source_len = inflate_stream_.avail_in;

  if (err == Z_STREAM_END) {
    const uint32_t left = inflate_stream_.avail_in;
    if (left > kGzipFooterSize) {
      LogDebug(
          "UncompressChunkOrAll: Received some extra data, bytes total: "
          "%d bytes: %s",
          static_cast<int>(left), Quote(inflate_stream_.next_in, left).c_str());
      EndInflate();
      Reset();
      return Z_DATA_ERROR;
    }
    // Up to eight bytes behind the deflate data are copied, because the caller's buffer may be
    // gone when the rest arrives. This happens for zlib and raw data too; CheckUncompressedEnd
    // then rejects such bytes.
    if (left > 0) std::memcpy(gzip_footer_, inflate_stream_.next_in, left);
    gzip_footer_bytes_ = static_cast<int32_t>(left);
    *source_len = 0;  // Kept as the trailer.
  } else if (err != Z_OK && err != Z_BUF_ERROR) {
    LogDebug("UncompressChunkOrAll: Error: %d avail_out: %d", err,
             static_cast<int>(inflate_stream_.avail_out));
    EndInflate();
    Reset();
    return err;
  } else if (inflate_stream_.avail_out == 0) {
    // Full output without the end of the stream may hide more data, so the caller is asked to come
    // back with new room, even if this chunk happened to fit exactly.
    err = Z_BUF_ERROR;
  }

  int result = err;
  if (err == Z_STREAM_END && !settings_.dont_hide_stream_end) result = Z_OK;
  // Keeps the low 32 bits of the total, which is how the gzip trailer states the length.
  uncompressed_size_ = static_cast<uint32_t>(inflate_stream_.total_out);
  const uint32_t produced = room - inflate_stream_.avail_out;
  *dest_len = produced;
  if (settings_.gzip_header_mode && produced > 0) {
    crc_ = crc32(crc_, out, produced);
  }
  return result;
}

int ZLib::UncompressChunk(uint8_t* dest, uint32_t* dest_len,
                          const uint8_t* source, uint32_t* source_len) {
  return UncompressChunkOrAll(dest, dest_len, source, source_len, Z_SYNC_FLUSH);
}

// Decides whether the stream ended properly and, for gzip, whether checksum and length agree with
// the trailer. The object is ready for a new stream afterwards, whatever the result.
int ZLib::CheckUncompressedEnd(uint8_t* dest) {
  if (first_chunk_ || !inflate_initialized_) {
    // The gzip header never completed, or the stream was given up.
    Reset();
    return Z_DATA_ERROR;
  }
  // With the stream ended this only collects nothing into the trailer;
  // otherwise inflate finds the stream incomplete.
  uint32_t no_room = 0;
  uint32_t no_input = 0;
  int err = UncompressChunkOrAll(dest, &no_room, nullptr, &no_input, Z_FINISH);
  if (err != Z_OK) {
    // inflate wanted more input, so the data was cut short; the unfinished stream is of no further
    // use.
    if (err == Z_BUF_ERROR) EndInflate();
    Reset();
    return Z_DATA_ERROR;
  }
  Reset();
  if (settings_.gzip_header_mode) {
    // Compares exactly eight held bytes: the first four with the running checksum, the last four
    // with the size.
    if (gzip_footer_bytes_ != static_cast<int32_t>(kGzipFooterSize) ||
        GetLittleEndian32(gzip_footer_) != crc_ ||
        GetLittleEndian32(gzip_footer_ + 4) != uncompressed_size_) {
      return Z_DATA_ERROR;
    }
    return Z_OK;
  }
  // A zlib or raw stream has no trailer: anything after it is extra data.
  return gzip_footer_bytes_ > 0 ? Z_DATA_ERROR : Z_OK;
}

int ZLib::Uncompress(uint8_t* dest, uint32_t* dest_len, const uint8_t* source,
                     uint32_t source_len) {
  uint32_t remaining = source_len;
  int err = UncompressChunkOrAll(dest, dest_len, source, &remaining, Z_FINISH);
  // Covers both too little room and input that stops early. One-call use cannot continue either,
  // so the stream is dropped.
  if (err == Z_BUF_ERROR) {
    EndInflate();
    Reset();
    return err;
  }
  if (err != Z_OK && err != Z_STREAM_END) {
    Reset();
    return err;
  }
  // Adding to a null pointer is avoided, so null stays null.
  uint8_t* end = dest != nullptr ? dest + *dest_len : nullptr;
  int end_err = CheckUncompressedEnd(end);
  // A bad ending overrides the result; otherwise Z_STREAM_END passes through for callers who asked
  // to see it.
  return end_err != Z_OK ? end_err : err;
}

bool ZLib::UncompressChunkDone() {
  return CheckUncompressedEnd(nullptr) == Z_OK;
}

// On entry *dest_len is the largest size the caller accepts. The length stated in the trailer is
// checked against it before any memory is requested, and *dest stays empty on failure.
int ZLib::UncompressGzipToNewBuffer(std::unique_ptr<uint8_t[]>* dest,
                                    uint32_t* dest_len, const uint8_t* source,
                                    uint32_t source_len) {
  dest->reset();
  if (!settings_.gzip_header_mode) return Z_VERSION_ERROR;
  const uint32_t stated = GzipTrailerLength(source, source_len);
  if (stated > *dest_len) {
    // Data that is not gzip has arbitrary last bytes, so the header is examined to tell wrong data
    // from a result that is too large.
    if (!HasCompleteGzipHeader(source, source_len)) {
      LogDebug("Attempted to un-gzip data that is not gzipped.");
      return Z_DATA_ERROR;
    }
    LogDebug("Uncompressed size %u exceeds maximum expected size %u", stated,
             *dest_len);
    return Z_MEM_ERROR;
  }
  *dest_len = stated;
  // The nothrow form turns a failed allocation into Z_MEM_ERROR instead of an exception.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[stated]);
  if (buffer == nullptr) return Z_MEM_ERROR;
  // The stated length is just a claim. If the data holds more, Uncompress runs out of room and
  // fails instead of writing past the buffer.
  int err = Uncompress(buffer.get(), dest_len, source, source_len);
  if (err != Z_OK && err != Z_STREAM_END) return err;
  *dest = std::move(buffer);
  return err;
}

bool ZLib::HasCompleteGzipHeader(const uint8_t* bytes, uint32_t length) {
  // A local parser leaves the state of a stream in progress untouched.
  GzipHeaderParser parser;
  const uint8_t* header_end = nullptr;
  return parser.Consume(bytes, length, &header_end) ==
         GzipHeaderParser::kHeaderComplete;
}

// Reads the last four bytes, so an ending of 00 04 00 00 gives 1024. Input of four bytes or fewer
// gives 0.
uint32_t ZLib::GzipTrailerLength(const uint8_t* bytes, uint32_t length) {
  return length > 4 ? GetLittleEndian32(bytes + length - 4) : 0;
}

}  // namespace firebase

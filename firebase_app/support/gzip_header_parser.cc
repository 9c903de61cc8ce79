/*
 * Walks a gzip header one state at a time, keeping its place in the parser object so that input
 * may stop at any byte and go on in the next call. The fixed bytes advance the state by counting;
 * after them, the flag bits decide which optional fields are skipped. Each flag is cleared once
 * its field has been passed, so the flags left over tell whether more input is needed when the
 * bytes run out.
 */
#include "firebase_app/support/gzip_header_parser.h"

#include <algorithm>
#include <cstring>

#include "firebase_app/log.h"

namespace firebase {
namespace {

// Header flag bits (RFC 1952) whose fields are skipped.
constexpr int kFlagHeaderCrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;

// States: the bytes of the fixed part, then the optional fields.
enum State {
  kMagic1 = 0,
  kMagic2 = 1,
  kMethod = 2,
  kFlags = 3,
  kFixedEnd = 9,  // 4 to 9: modification time, extra flags, OS.
  // Must stay one above kFixedEnd: the increment that passes byte 9 lands here, and Consume
  // compares against it to tell whether the fixed part is finished.
  kExtraLengthLow = 10,
  kExtraLengthHigh = 11,
  kExtra = 12,
  kName = 13,
  kComment = 14,
  kHeaderCrc1 = 15,
  kHeaderCrc2 = 16,
  kDone = 17,
};

// Skips a zero-terminated field; true once its terminator was consumed.
bool SkipZeroTerminated(const uint8_t** pos, const uint8_t* end) {
  const void* zero = std::memchr(*pos, 0, static_cast<size_t>(end - *pos));
  if (zero == nullptr) {
    *pos = end;
    return false;
  }
  *pos = static_cast<const uint8_t*>(zero) + 1;
  return true;
}

}  // namespace

// Needed before another header, because neither success nor kHeaderInvalid rewinds the state.
void GzipHeaderParser::Reset() {
  state_ = kMagic1;
  flags_ = 0;
  extra_length_ = 0;
}

GzipHeaderParser::Status GzipHeaderParser::Consume(const uint8_t* bytes,
                                                   int64_t length,
                                                   const uint8_t** header_end) {
  int64_t inbuf_len = length;
  // Checked before `end` is computed, which would otherwise lie before `bytes`.
  if (!(inbuf_len >= 0)) {
    LogAssert("inbuf_len >= 0");
    return kHeaderInvalid;
  }
  const uint8_t* pos = bytes;
  const uint8_t* const end = bytes + length;
  while (pos < end) {
    switch (state_) {
      case kMagic1:
        if (*pos++ != 0x1F) return kHeaderInvalid;
        ++state_;
        break;
      case kMagic2:
        if (*pos++ != 0x8B) return kHeaderInvalid;
        ++state_;
        break;
      case kMethod:
        if (*pos++ != 0x08) return kHeaderInvalid;  // Deflate.
        ++state_;
        break;
      case kFlags:
        // Other bits are dropped, since a bit that no state clears would keep the result
        // incomplete for good.
        flags_ =
            *pos++ & (kFlagHeaderCrc | kFlagExtra | kFlagName | kFlagComment);
        ++state_;
        break;
      case kExtraLengthLow:
        if (flags_ & kFlagExtra) {
          extra_length_ = *pos++;
          state_ = kExtraLengthHigh;
        } else {
          state_ = kName;
        }
        break;
      case kExtraLengthHigh:
        // Low byte first: 0x02 then 0x01 gives 0x0102, or 258 bytes.
        extra_length_ |= *pos++ << 8;
        state_ = kExtra;
        break;
      case kExtra: {
        // Skips what this input holds and keeps the remainder in extra_length_ for the next call.
        int64_t skip = std::min<int64_t>(end - pos, extra_length_);
        pos += skip;
        extra_length_ -= static_cast<int>(skip);
        if (extra_length_ == 0) {
          flags_ &= ~kFlagExtra;
          state_ = kName;
        }
        break;
      }
      case kName:
        // Without a terminator `pos` is now at `end`, so the loop stops with state and flag
        // unchanged and the next call goes on inside the name.
        if ((flags_ & kFlagName) && !SkipZeroTerminated(&pos, end)) break;
        flags_ &= ~kFlagName;
        state_ = kComment;
        break;
      case kComment:
        if ((flags_ & kFlagComment) && !SkipZeroTerminated(&pos, end)) break;
        flags_ &= ~kFlagComment;
        state_ = kHeaderCrc1;
        break;
      case kHeaderCrc1:
        if (flags_ & kFlagHeaderCrc) {
          ++pos;
          state_ = kHeaderCrc2;
        } else {
          state_ = kDone;
        }
        break;
      case kHeaderCrc2:
        ++pos;
        // Cleared only at the second CRC byte, so input that ends between the two is still
        // incomplete.
        flags_ &= ~kFlagHeaderCrc;
        state_ = kDone;
        break;
      case kDone:
        *header_end = pos;
        return kHeaderComplete;
      default:  // The rest of the fixed part: skipped.
        ++pos;
        ++state_;
        break;
    }
  }
  // States advance only while input remains, so a plain ten-byte header stops at kExtraLengthLow.
  // With no flags set it is complete here, without waiting for another byte.
  if (state_ < kExtraLengthLow || flags_ != 0) return kHeaderIncomplete;
  *header_end = end;
  return kHeaderComplete;
}

}  // namespace firebase

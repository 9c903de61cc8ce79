#ifndef FIREBASE_APP_HEARTBEAT_HEARTBEAT_PAYLOAD_H_
#define FIREBASE_APP_HEARTBEAT_HEARTBEAT_PAYLOAD_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "firebase_app/heartbeat/heartbeat_storage.h"

namespace firebase {
namespace heartbeat {

// The heartbeat payload: the stored records as compact JSON, gzip-compressed
// and Base64-encoded in the URL-safe alphabet without trailing "=", so that
// any standard gzip and Base64 decoder can read it back.
//
//   std::string payload = CompressAndEncode(BuildPayloadJson(log));
//   if (payload.empty()) ... nothing to send (or too long) ...
//
// These functions hold no state and may be called from any thread. Nothing
// is logged here (the gzip wrapper logs its own diagnostics at debug level).

// An encoded payload is never longer than this.
constexpr size_t kMaxPayloadLength = 1024;

// The largest JSON text that DecodeAndDecompress restores. A payload of
// kMaxPayloadLength characters holds at most 768 gzip bytes, and deflate
// expands at most about 1032:1, so every payload that CompressAndEncode made
// (at most about 780 000 bytes of JSON) stays below it.
constexpr uint32_t kMaxDecodedPayloadSize = 1024 * 1024;

// The JSON text of `log`'s heartbeats, keys in byte order and no blanks:
// {"heartbeats":[{"agent":A,"dates":[D1,D2]}],"version":"2"}
// with one object per user agent in map order. The last logged date is not
// part of it.
std::string BuildPayloadJson(const HeartbeatLog& log);

// gzip of `json`, then URL-safe Base64 without the trailing "=". Empty text
// when compression fails or the result would be longer than
// kMaxPayloadLength.
std::string CompressAndEncode(const std::string& json);

// The inverse of CompressAndEncode: decodes Base64 in either alphabet (with
// or without "=") and decompresses the gzip member, whose trailer must
// match. The output is sized from the length that the gzip trailer states;
// text that is not Base64, not one complete gzip member, or that states
// more than kMaxDecodedPayloadSize bytes gives empty text.
std::string DecodeAndDecompress(const std::string& encoded);

}  // namespace heartbeat
}  // namespace firebase

#endif  // FIREBASE_APP_HEARTBEAT_HEARTBEAT_PAYLOAD_H_

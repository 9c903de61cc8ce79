#include "firebase_app/heartbeat/heartbeat_payload.h"

#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "firebase_app/support/base64.h"
#include "firebase_app/support/variant.h"
#include "firebase_app/support/variant_json.h"
#include "firebase_app/support/zlib.h"

namespace firebase {
namespace heartbeat {
namespace {

// Room for the gzip of `n` bytes: deflate's worst case (stored blocks) plus
// the gzip header and trailer. 0 when that does not fit the 32-bit lengths
// of the gzip wrapper.
uint64_t CompressedRoom(uint64_t n) {
  const uint64_t room = n + n / 1000 + 40;
  return room > std::numeric_limits<uint32_t>::max() ? 0 : room;
}

}  // namespace

std::string BuildPayloadJson(const HeartbeatLog& log) {
  Variant heartbeats(std::vector<Variant>{});
  heartbeats.vector().reserve(log.heartbeats.size());
  for (const auto& agent : log.heartbeats) {
    Variant dates(std::vector<Variant>{});
    dates.vector().reserve(agent.second.size());
    for (const std::string& date : agent.second) {
      dates.vector().emplace_back(date);  // Small strings: dates are 10 bytes.
    }
    Variant entry(std::map<Variant, Variant>{});
    entry.map()[Variant("agent")] = Variant(agent.first);
    entry.map()[Variant("dates")] = std::move(dates);
    heartbeats.vector().push_back(std::move(entry));
  }
  Variant top(std::map<Variant, Variant>{});
  top.map()[Variant("heartbeats")] = std::move(heartbeats);
  top.map()[Variant("version")] = Variant("2");
  return VariantToJson(top);
}

std::string CompressAndEncode(const std::string& json) {
  const uint64_t room = CompressedRoom(json.size());
  if (room == 0) return std::string();
  std::string compressed(room, '\0');
  uint32_t compressed_len = static_cast<uint32_t>(room);
  ZLib zlib;
  zlib.SetGzipMode();
  if (zlib.Compress(reinterpret_cast<uint8_t*>(&compressed[0]), &compressed_len,
                    reinterpret_cast<const uint8_t*>(json.data()),
                    static_cast<uint32_t>(json.size())) != Z_OK) {
    return std::string();
  }
  compressed.resize(compressed_len);
  std::string encoded;
  Base64EncodeUrlSafe(compressed, &encoded);
  if (encoded.size() > kMaxPayloadLength) return std::string();
  return encoded;
}

std::string DecodeAndDecompress(const std::string& encoded) {
  std::string compressed;
  if (!Base64Decode(encoded, &compressed)) return std::string();
  if (compressed.size() > std::numeric_limits<uint32_t>::max()) {
    return std::string();
  }
  // Sized from the trailer rather than from the compressed length, which
  // says nothing about how far the text expands.
  ZLib zlib;
  zlib.SetGzipMode();
  std::unique_ptr<uint8_t[]> json;
  uint32_t json_len = kMaxDecodedPayloadSize;
  if (zlib.UncompressGzipToNewBuffer(
          &json, &json_len, reinterpret_cast<const uint8_t*>(compressed.data()),
          static_cast<uint32_t>(compressed.size())) != Z_OK) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(json.get()), json_len);
}

}  // namespace heartbeat
}  // namespace firebase

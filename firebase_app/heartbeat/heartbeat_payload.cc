#include "firebase_app/heartbeat/heartbeat_payload.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firebase_app/support/base64.h"
#include "firebase_app/support/json_string.h"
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

// Writes the payload's JSON text straight from the log: the text that
// VariantToJson gives for the document as a Variant tree (keys in map order:
// "heartbeats" before "version", "agent" before "dates"), its texts escaped
// by the same code, but without building and freeing the tree's 1 300
// Variants for 40 agents, which cost as much as compressing the text.
class PayloadWriter {
 public:
  // `expected_size`: the text's size if no text needs escaping.
  explicit PayloadWriter(size_t expected_size) { text_.reserve(expected_size); }

  template <size_t N>
  void Append(const char (&literal)[N]) {
    static_assert(N <= kStageSize, "literals fit the stage");
    if (kStageSize - staged_ < N - 1) Flush();
    std::memcpy(stage_ + staged_, literal, N - 1);
    staged_ += N - 1;
  }
  // `separator` unless it is '\0', then `text` up to its first zero byte as
  // a JSON string.
  void AppendString(char separator, const std::string& text) {
    if (!StageIfPlain(separator, text)) AppendSlowly(separator, text);
  }
  // `texts` as a JSON array of strings.
  void AppendStrings(const std::vector<std::string>& texts) {
    Append("[");
    char separator = '\0';
    for (const std::string& text : texts) {
      AppendString(separator, text);
      separator = ',';
    }
    Append("]");
  }
  std::string Finish() {
    Flush();
    return std::move(text_);
  }

 private:
  // Text is gathered here and appended to `text_` a kilobyte at a time:
  // cheaper than appending every piece, and unlike writing into `text_`
  // resized up front, nothing is filled with zeros first.
  static constexpr size_t kStageSize = 1024;

  void Flush() {
    text_.append(stage_, staged_);
    staged_ = 0;
  }
  // AppendString into the stage, for a text that fits it and needs no
  // escaping. Otherwise false, and nothing is staged.
  bool StageIfPlain(char separator, const std::string& text) {
    const size_t size = text.size();
    if (kStageSize - staged_ < size + 3) return false;
    char* out = stage_ + staged_;
    *out = separator;
    out += separator != '\0';
    *out = '"';
    if (!CopyIfPlainJson(text.data(), size, out + 1)) return false;
    out[size + 1] = '"';
    staged_ = static_cast<size_t>(out + size + 2 - stage_);
    return true;
  }
  // AppendString for the rest: after a full stage, for texts longer than
  // the stage, and for texts that need escaping.
  void AppendSlowly(char separator, const std::string& text);

  std::string text_;
  char stage_[kStageSize];
  size_t staged_ = 0;
};

void PayloadWriter::AppendSlowly(char separator, const std::string& text) {
  Flush();
  if (StageIfPlain(separator, text)) return;
  if (separator != '\0') text_ += separator;
  AppendJsonString(text.c_str(), &text_);
}

// The size of the payload's JSON text when no text in `log` needs escaping.
size_t PlainJsonSize(const HeartbeatLog& log) {
  size_t size = sizeof(R"({"heartbeats":[],"version":"2"})") - 1;
  for (const auto& agent : log.heartbeats) {
    size += sizeof(R"(,{"agent":"","dates":[]})") - 1 + agent.first.size();
    for (const std::string& date : agent.second) size += date.size() + 3;
  }
  return size;
}

}  // namespace

std::string BuildPayloadJson(const HeartbeatLog& log) {
  PayloadWriter writer(PlainJsonSize(log));
  writer.Append(R"({"heartbeats":[)");
  bool first_agent = true;
  for (const auto& agent : log.heartbeats) {
    if (!first_agent) writer.Append(",");
    first_agent = false;
    writer.Append(R"({"agent":)");
    writer.AppendString('\0', agent.first);
    writer.Append(R"(,"dates":)");
    writer.AppendStrings(agent.second);
    writer.Append("}");
  }
  writer.Append(R"(],"version":"2"})");
  return writer.Finish();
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

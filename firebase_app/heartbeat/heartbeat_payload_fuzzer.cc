// Feeds arbitrary text to DecodeAndDecompress, which must stay within its
// output cap and only accept what encodes back to the same JSON; and
// arbitrary bytes as JSON text to CompressAndEncode, whose every payload must
// be restored exactly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "firebase_app/heartbeat/heartbeat_payload.h"
#include "firebase_app/log.h"

namespace {

void DropMessage(firebase::LogLevel level, const char* message, void* data) {}

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsUrlSafeBase64(const std::string& text) {
  return text.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
             "abcdefghijklmnopqrstuvwxyz"
             "0123456789-_") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kQuiet =
      (firebase::LogSetCallback(DropMessage, nullptr),
       firebase::LogSetLevel(firebase::kLogLevelVerbose), true);
  (void)kQuiet;
  using firebase::heartbeat::CompressAndEncode;
  using firebase::heartbeat::DecodeAndDecompress;
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string json = DecodeAndDecompress(input);
  Check(json.size() <= firebase::heartbeat::kMaxDecodedPayloadSize);
  if (!json.empty()) {
    const std::string again = CompressAndEncode(json);
    Check(again.empty() || DecodeAndDecompress(again) == json);
  }

  const std::string payload = CompressAndEncode(input);
  if (!payload.empty()) {
    Check(payload.size() <= firebase::heartbeat::kMaxPayloadLength);
    Check(IsUrlSafeBase64(payload));
    Check(DecodeAndDecompress(payload) == input);
  }
  return 0;
}

// Feeds arbitrary bytes to the gzip decompressor: one-shot into a fixed
// buffer, into a new buffer bounded by a caller maximum, and in two chunks;
// then checks that our own gzip of the bytes decompresses back to them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "firebase_app/log.h"
#include "firebase_app/support/zlib.h"

namespace {

constexpr uint32_t kFixedRoom = 64 * 1024;
constexpr uint32_t kCallerMaximum = 1024 * 1024;

void DropMessage(firebase::LogLevel level, const char* message, void* data) {}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kQuiet =
      (firebase::LogSetCallback(DropMessage, nullptr),
       firebase::LogSetLevel(firebase::kLogLevelVerbose), true);
  (void)kQuiet;
  if (size > kCallerMaximum) return 0;
  const uint32_t length = static_cast<uint32_t>(size);

  firebase::ZLib zlib;
  zlib.SetGzipMode();
  std::vector<uint8_t> fixed(kFixedRoom);
  uint32_t fixed_len = kFixedRoom;
  const int fixed_err = zlib.Uncompress(fixed.data(), &fixed_len, data, length);
  // A passed trailer check means the stated length is the output length.
  if (fixed_err == Z_OK) {
    Check(fixed_len == firebase::ZLib::GzipTrailerLength(data, length));
  }

  std::unique_ptr<uint8_t[]> allocated;
  uint32_t allocated_len = kCallerMaximum;
  const int allocated_err =
      zlib.UncompressGzipToNewBuffer(&allocated, &allocated_len, data, length);
  Check((allocated_err == Z_OK) == (allocated != nullptr));
  if (fixed_err == Z_OK) {
    Check(allocated_err == Z_OK && allocated_len == fixed_len);
    Check(fixed_len == 0 ||
          std::memcmp(allocated.get(), fixed.data(), fixed_len) == 0);
  }

  // The same bytes in two chunks give the same verdict and output.
  const uint32_t split = length / 2;
  // One byte more room than the one-shot call, so that output which filled
  // that buffer exactly never looks truncated here.
  std::vector<uint8_t> chunked(kFixedRoom + 1);
  uint32_t produced = 0;
  bool chunk_ok = true;
  for (uint32_t start : {0u, split}) {
    uint32_t in_len = (start == 0 ? split : length - split);
    uint32_t out_len = static_cast<uint32_t>(chunked.size()) - produced;
    int err = zlib.UncompressChunkOrAll(chunked.data() + produced, &out_len,
                                        data + start, &in_len, Z_NO_FLUSH);
    produced += out_len;
    if (err != Z_OK || in_len != 0) {
      chunk_ok = false;
      break;
    }
  }
  const bool done = chunk_ok && zlib.UncompressChunkDone();
  if (!chunk_ok) zlib.Reset();
  if (fixed_err == Z_OK) {
    Check(done && produced == fixed_len);
    Check(fixed_len == 0 ||
          std::memcmp(chunked.data(), fixed.data(), fixed_len) == 0);
  }

  // Our own gzip of the input round-trips.
  std::vector<uint8_t> compressed(size + size / 1000 + 40);
  uint32_t compressed_len = static_cast<uint32_t>(compressed.size());
  Check(zlib.Compress(compressed.data(), &compressed_len, data, length) ==
        Z_OK);
  std::unique_ptr<uint8_t[]> restored;
  uint32_t restored_len = length;
  Check(zlib.UncompressGzipToNewBuffer(&restored, &restored_len,
                                       compressed.data(),
                                       compressed_len) == Z_OK);
  Check(restored_len == length &&
        (length == 0 || std::memcmp(restored.get(), data, length) == 0));
  return 0;
}

// Feeds arbitrary text to the configuration parser, into a fresh record and
// into a caller's record.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "firebase_app/app_options.h"
#include "firebase_app/log.h"

namespace {

void DropMessage(firebase::LogLevel level, const char* message, void* data) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kQuiet =
      (firebase::LogSetCallback(DropMessage, nullptr), true);
  (void)kQuiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<firebase::AppOptions> created(
      firebase::AppOptions::LoadFromJsonConfig(text.c_str(), nullptr));
  firebase::AppOptions options;
  firebase::AppOptions::LoadFromJsonConfig(text.c_str(), &options);
  return 0;
}

#ifndef FIREBASE_CORE_BRIDGE_HOST_API_FOR_TEST_H_
#define FIREBASE_CORE_BRIDGE_HOST_API_FOR_TEST_H_

// Shared by the bridge's tests: the channel names spelled out as the
// Dart side spells them (not taken from the code under test), and bytes
// written as hex text.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace firebase_core_windows {
namespace bridge_test {

inline constexpr char kPrefix[] =
    "dev.flutter.pigeon.firebase_core_platform_interface.";
inline const std::string kInitializeApp =
    std::string(kPrefix) + "FirebaseCoreHostApi.initializeApp";
inline const std::string kInitializeCore =
    std::string(kPrefix) + "FirebaseCoreHostApi.initializeCore";
inline const std::string kOptionsFromResource =
    std::string(kPrefix) + "FirebaseCoreHostApi.optionsFromResource";
inline const std::string kSetDataCollection =
    std::string(kPrefix) +
    "FirebaseAppHostApi.setAutomaticDataCollectionEnabled";
inline const std::string kSetResourceManagement =
    std::string(kPrefix) +
    "FirebaseAppHostApi.setAutomaticResourceManagementEnabled";
inline const std::string kDelete =
    std::string(kPrefix) + "FirebaseAppHostApi.delete";

// "0C 02 03" -> bytes.
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  }
  return bytes;
}

}  // namespace bridge_test
}  // namespace firebase_core_windows

#endif  // FIREBASE_CORE_BRIDGE_HOST_API_FOR_TEST_H_

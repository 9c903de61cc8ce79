#ifndef FIREBASE_CORE_BRIDGE_HOST_API_FOR_TEST_H_
#define FIREBASE_CORE_BRIDGE_HOST_API_FOR_TEST_H_

// Shared by the bridge's tests: the channel names (host_api_channels.h,
// under the tests' shorter names), and bytes written as hex text.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "firebase_core_bridge/host_api_channels.h"

namespace firebase_core_windows {
namespace bridge_test {

inline const std::string kInitializeApp = kInitializeAppChannel;
inline const std::string kInitializeCore = kInitializeCoreChannel;
inline const std::string kOptionsFromResource = kOptionsFromResourceChannel;
inline const std::string kSetDataCollection =
    kSetAutomaticDataCollectionEnabledChannel;
inline const std::string kSetResourceManagement =
    kSetAutomaticResourceManagementEnabledChannel;
inline const std::string kDelete = kDeleteChannel;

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

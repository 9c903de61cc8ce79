#ifndef FIREBASE_CORE_BRIDGE_HOST_API_CHANNELS_H_
#define FIREBASE_CORE_BRIDGE_HOST_API_CHANNELS_H_

// The host API's channels, named as the Dart side of firebase_core names
// them: the one list for the bridge, which answers on them, and for what
// sends on them (the stand-in application, the tests, the fuzzer, the
// storm). A bridge installed with a message channel suffix answers on
// "<channel>.<suffix>".

#include <stddef.h>

#include <iterator>

namespace firebase_core_windows {

#define FIREBASE_CORE_HOST_API_CHANNEL_PREFIX \
  "dev.flutter.pigeon.firebase_core_platform_interface."

inline constexpr char kHostApiChannelPrefix[] =
    FIREBASE_CORE_HOST_API_CHANNEL_PREFIX;
inline constexpr char kInitializeAppChannel[] =
    FIREBASE_CORE_HOST_API_CHANNEL_PREFIX "FirebaseCoreHostApi.initializeApp";
inline constexpr char kInitializeCoreChannel[] =
    FIREBASE_CORE_HOST_API_CHANNEL_PREFIX "FirebaseCoreHostApi.initializeCore";
inline constexpr char kOptionsFromResourceChannel[] =
    FIREBASE_CORE_HOST_API_CHANNEL_PREFIX
    "FirebaseCoreHostApi.optionsFromResource";
inline constexpr char kSetAutomaticDataCollectionEnabledChannel[] =
    FIREBASE_CORE_HOST_API_CHANNEL_PREFIX
    "FirebaseAppHostApi.setAutomaticDataCollectionEnabled";
inline constexpr char kSetAutomaticResourceManagementEnabledChannel[] =
    FIREBASE_CORE_HOST_API_CHANNEL_PREFIX
    "FirebaseAppHostApi.setAutomaticResourceManagementEnabled";
inline constexpr char kDeleteChannel[] =
    FIREBASE_CORE_HOST_API_CHANNEL_PREFIX "FirebaseAppHostApi.delete";

#undef FIREBASE_CORE_HOST_API_CHANNEL_PREFIX

// All of them, in the order above: FirebaseCoreHostApi's, then
// FirebaseAppHostApi's.
inline constexpr const char* kHostApiChannels[] = {
    kInitializeAppChannel,
    kInitializeCoreChannel,
    kOptionsFromResourceChannel,
    kSetAutomaticDataCollectionEnabledChannel,
    kSetAutomaticResourceManagementEnabledChannel,
    kDeleteChannel,
};
inline constexpr size_t kHostApiChannelCount = std::size(kHostApiChannels);

}  // namespace firebase_core_windows

#endif  // FIREBASE_CORE_BRIDGE_HOST_API_CHANNELS_H_

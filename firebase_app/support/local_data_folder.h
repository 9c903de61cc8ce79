#ifndef FIREBASE_APP_SUPPORT_LOCAL_DATA_FOLDER_H_
#define FIREBASE_APP_SUPPORT_LOCAL_DATA_FOLDER_H_

#include <string>

namespace firebase {
namespace internal {

// Finds the current user's local application data folder (the platform
// part of AppDataDir). On failure returns false and stores the reason in
// `error` when it is not null. The folder may come back empty.
bool FindLocalDataFolder(std::wstring* folder, std::string* error);

}  // namespace internal
}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_LOCAL_DATA_FOLDER_H_

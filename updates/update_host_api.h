#ifndef UPDATES_UPDATE_HOST_API_H_
#define UPDATES_UPDATE_HOST_API_H_

// The host API through which the application drives updates, in the style
// of the Firebase core bridge's (basic message channels, the standard
// codec):
//
//   dev.corvane.host.UpdateHostApi.check       -> [offer or null]
//   dev.corvane.host.UpdateHostApi.download    -> [version]
//   dev.corvane.host.UpdateHostApi.install     [restart] -> [null]
//   dev.corvane.host.UpdateHostApi.lastResult  -> [result or null]
//
// An offer is the map {"version": "1.0.16.0", "releaseNotesLink": text},
// the newest update the feed has for this build; download answers once the
// package is checked (length and signature); install answers just before
// the program exits for the installer, and `restart` starts the new build
// after it; lastResult is the map {"kind": text, "version": text,
// "message": text} of the last install ("installed", "failed") that this
// start has not reported yet, or null. Failures are answered [code,
// message, null] with the codes "update-disabled", "update-check-failed",
// "no-update", "update-download-failed", "update-install-failed"; a request
// that is not as above, [text, "Error", null].
//
// Every message is answered exactly once.

#include <functional>
#include <optional>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"

namespace corvane_update {

// A failure answered to the application: [code, message, null].
struct UpdateError {
  std::string code;
  std::string message;
};

template <typename T>
struct UpdateReply {
  std::optional<T> value;  // Unset with an error.
  std::optional<UpdateError> error;
};

struct UpdateOfferInfo {
  std::string version;
  std::string release_notes_link;
};

struct InstallResultInfo {
  std::string kind;  // "installed" or "failed".
  std::string version;
  std::string message;
};

// The operations. Each result callable may be called at once or later,
// from any thread, exactly once.
class UpdateHostApi {
 public:
  virtual ~UpdateHostApi() = default;
  UpdateHostApi(const UpdateHostApi&) = delete;
  UpdateHostApi& operator=(const UpdateHostApi&) = delete;

  // The value is empty when the feed has no update for this build.
  virtual void Check(
      std::function<void(UpdateReply<std::optional<UpdateOfferInfo>>)>
          result) = 0;
  // The value is the checked package's version.
  virtual void Download(
      std::function<void(UpdateReply<std::string>)> result) = 0;
  virtual void Install(bool restart,
                       std::function<void(UpdateReply<bool>)> result) = 0;
  virtual void LastResult(
      std::function<void(UpdateReply<std::optional<InstallResultInfo>>)>
          result) = 0;

  // Sets the handlers of this API's channels on |messenger|, delegating to
  // |api| (not owned; it must outlive the handlers); a null |api| removes
  // them.
  static void InstallHandlers(flutter::BinaryMessenger* messenger,
                              UpdateHostApi* api);

 protected:
  UpdateHostApi() = default;
};

}  // namespace corvane_update

#endif  // UPDATES_UPDATE_HOST_API_H_

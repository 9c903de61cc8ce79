#ifndef UPDATES_UPDATE_DOWNLOAD_H_
#define UPDATES_UPDATE_DOWNLOAD_H_

// Downloading an offered package and checking it, before anything may run
// it. The file is written as "<name>.partial" in the updates folder and gets
// its final name ("corvane-<version>-x64.msi") only once its length is
// exactly the feed's and its Ed25519 signature verifies with the build's
// key. A file that fails is removed and the reason logged; a download that
// is cut off keeps its part, and the next attempt resumes it (or starts
// again when the server does not resume). Windows only.

#include <functional>
#include <string>

#include "shell/http_client.h"
#include "updates/appcast.h"

namespace corvane_update {

// %LOCALAPPDATA%\corvane\updates, created when missing; empty (and the
// reason in `error`) when it cannot be.
std::wstring UpdatesFolder(std::string* error);

// The package's final file name in the updates folder.
std::wstring PackageFileName(const UpdateVersion& version);

// The HTTP client; a seam for tests.
using HttpSender =
    std::function<HttpResponse(const HttpRequest&, const HttpBodySink&)>;

struct DownloadResult {
  bool ok = false;
  std::wstring path;  // The checked package, when ok.
  std::string error;  // Why not, one line.
};

// Downloads `offer` into `folder` and checks it against `public_key` (its
// 32 bytes). A checked file of the same name already there is taken again
// after checking it anew.
DownloadResult DownloadUpdate(const UpdateOffer& offer,
                              const std::string& public_key,
                              const std::wstring& folder,
                              const HttpSender& send = SendHttpRequest);

// Checks the file at `path`: exactly `length` bytes, signed by `public_key`
// with `signature`. False with the reason in `error` otherwise.
bool CheckPackageFile(const std::wstring& path, uint64_t length,
                      const std::string& signature,
                      const std::string& public_key, std::string* error);

}  // namespace corvane_update

#endif  // UPDATES_UPDATE_DOWNLOAD_H_

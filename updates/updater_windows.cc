/*
 * Runs update checks, downloads and installs one at a time on a background thread, where the
 * callers' callbacks run too. The public request methods only queue work: a check leaves an offer,
 * a download turns the offer into a checked package, and an install needs both. Installing starts
 * a helper program with the package's facts and then asks this program to quit. Offer and package
 * belong to the worker thread, while a mutex guards the plan that waits for the window to close,
 * since another thread may take it.
 */
#include "updates/updater.h"

#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <shellapi.h>

#include "firebase_app/log.h"
#include "firebase_app/support/text_conversion.h"
#include "shell/http_client.h"
#include "shell/program_path.h"
#include "updates/appcast.h"
#include "updates/command_line_quote.h"
#include "updates/update_download.h"
#include "updates/update_signature.h"

namespace corvane_update {
namespace {

// The relaunch step inside corvane.exe (updates/relaunch.rc).
constexpr int kRelaunchResource = 202;  // IDR_RELAUNCH_PROGRAM
constexpr wchar_t kRelaunchFileName[] = L"corvane-relaunch.exe";
constexpr uint64_t kCheckIntervalSeconds = 24 * 60 * 60;

uint64_t Now() { return static_cast<uint64_t>(std::time(nullptr)); }

// RRF_RT_DWORD makes the call fail for a value of another type, so a missing and a mistyped value
// both give false. ReadQword works the same way.
bool ReadDword(const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(*value);
  return ::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, name, RRF_RT_DWORD,
                        nullptr, value, &size) == ERROR_SUCCESS;
}

bool ReadQword(const wchar_t* name, uint64_t* value) {
  DWORD size = sizeof(*value);
  return ::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, name, RRF_RT_QWORD,
                        nullptr, value, &size) == ERROR_SUCCESS;
}

void WriteQword(const wchar_t* name, uint64_t value) {
  LSTATUS status = ::RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, name,
                                     REG_QWORD, &value, sizeof(value));
  if (status != ERROR_SUCCESS) {
    firebase::LogWarning("update: cannot record the check's time (error %ld)",
                         static_cast<long>(status));
  }
}

// Asks for the size first, then reads into a buffer of that size. More than 4096 bytes counts as
// unreadable, and value is set only on success.
bool ReadString(const wchar_t* name, std::wstring* value) {
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, name, RRF_RT_REG_SZ,
                     nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size > 4096) {
    return false;
  }
  // size counts bytes, terminator included: a text of 22 characters takes 46 bytes, which gives 23
  // characters here plus a spare one that stays zero.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, name, RRF_RT_REG_SZ,
                     nullptr, &text[0], &size) != ERROR_SUCCESS) {
    return false;
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  *value = text;
  return true;
}

template <typename T>
UpdateReply<T> Error(const char* code, const std::string& message) {
  firebase::LogWarning("update: %s", message.c_str());
  UpdateReply<T> reply;
  reply.error = UpdateError{code, message};
  return reply;
}

// Writes the relaunch step carried as a resource to `path`.
bool WriteRelaunchStep(const std::wstring& path, std::string* error) {
  HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(kRelaunchResource),
                                   MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  // Each step runs only if the one before gave something, so a single test below covers a missing
  // and an empty resource. The bytes belong to the loaded module and are not freed.
  HGLOBAL loaded = resource ? ::LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  DWORD size = resource ? ::SizeofResource(nullptr, resource) : 0;
  if (bytes == nullptr || size == 0) {
    *error = "the relaunch step is missing from corvane.exe (error " +
             std::to_string(::GetLastError()) + ")";
    return false;
  }
  // Written under a second name and moved over the old file when complete, so path does not end up
  // holding half a program.
  std::wstring temporary = path + L".new";
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot write the relaunch step (error " +
             std::to_string(::GetLastError()) + ")";
    return false;
  }
  DWORD written = 0;
  bool ok =
      ::WriteFile(file, bytes, size, &written, nullptr) && written == size;
  DWORD code = ::GetLastError();
  ::CloseHandle(file);
  if (!ok || !::MoveFileExW(temporary.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
    code = ok ? ::GetLastError() : code;
    ::DeleteFileW(temporary.c_str());
    *error =
        "cannot write the relaunch step (error " + std::to_string(code) + ")";
    return false;
  }
  return true;
}

}  // namespace

// What the relaunch step is started for: a checked package and the feed's
// facts about it.
struct RelaunchPlan {
  // The plan holds copies, so one kept for the window's close does not change with a later check
  // or download.
  UpdateOffer offer;
  std::wstring package;
  bool restart = false;
};

// Runs the tasks one after another on a thread of its own. The thread holds
// the worker: at exit it may still be in a request, which the process's end
// cuts off (a download keeps its part file, and resumes).
class Updater::Worker : public std::enable_shared_from_this<Worker> {
 public:
  Worker(UpdateSettings settings, UpdateVersion running,
         std::vector<std::wstring> arguments, std::function<void()> quit,
         UpdaterOptions options)
      : settings_(std::move(settings)),
        running_(running),
        arguments_(std::move(arguments)),
        quit_(std::move(quit)),
        options_(std::move(options)) {}

  bool enabled() const { return settings_.enabled(); }

  // Drops the waiting tasks unrun, so their callbacks are not called. A task that is running goes
  // on, as nothing here waits for the thread; Run leaves its loop once that task returns.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    tasks_.clear();
    wake_.notify_all();
  }

  // The thread starts with the first task: a build without a feed, whose
  // application never asks, has none.
  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    if (!started_) {
      started_ = true;
      // The lambda's shared pointer keeps the worker alive until Run returns; that is why tasks
      // can carry a plain pointer to it, and why the thread can be detached.
      std::thread([self = shared_from_this()] { self->Run(); }).detach();
    }
    wake_.notify_all();
  }

  void BackgroundCheck() {
    DWORD enabled = 1;
    // A missing value counts as on: it takes a stored 0 to stop the check.
    if (ReadDword(L"UpdateChecks", &enabled) && enabled == 0) return;
    if (!settings_.enabled()) return;
    uint64_t last = 0;
    uint64_t now = Now();
    // A recorded time later than now, as after the clock was set back, does not block the check,
    // and testing for it keeps the unsigned subtraction from wrapping. The interval is 86400
    // seconds: 86399 seconds since the last check return here, 86400 go on.
    if (ReadQword(L"LastUpdateCheck", &last) && last <= now &&
        now - last < kCheckIntervalSeconds) {
      return;
    }
    UpdateReply<std::optional<UpdateOfferInfo>> reply = DoCheck();
    if (reply.value && *reply.value) {
      firebase::LogInfo("update: %s is available",
                        (*reply.value)->version.c_str());
    }
  }

  // A check that fails leaves the earlier offer and package as they are; one that succeeds
  // replaces the offer, even with none.
  UpdateReply<std::optional<UpdateOfferInfo>> DoCheck() {
    using Reply = std::optional<UpdateOfferInfo>;
    if (!settings_.enabled()) {
      return Error<Reply>("update-disabled", "this build has no update feed");
    }
    HttpRequest request;
    request.url = settings_.feed_url;
    request.timeout = options_.feed_timeout;
    request.max_response_bytes = kMaxAppcastBytes;
    HttpResponse response = SendHttpRequest(request);
    // Recorded before the response is judged, so a failed check also counts and the background one
    // waits a day after it. Checks the application asks for move the time too.
    WriteQword(L"LastUpdateCheck", Now());
    if (response.error != 0) {
      return Error<Reply>("update-check-failed",
                          response.error == ERROR_MORE_DATA
                              ? "the feed is longer than " +
                                    std::to_string(kMaxAppcastBytes) + " bytes"
                              : "reading the feed: " + response.error_text);
    }
    if (response.status != 200) {
      return Error<Reply>(
          "update-check-failed",
          "reading the feed: HTTP " + std::to_string(response.status));
    }
    std::vector<AppcastItem> items;
    std::string error;
    if (!ReadAppcast(response.body, &items, &error)) {
      return Error<Reply>("update-check-failed", error);
    }
    UpdateSelection selection = SelectUpdate(items, running_);
    for (const std::string& skipped : selection.skipped) {
      firebase::LogInfo("update: feed %s", skipped.c_str());
    }
    if (!selection.offer ||
        (offer_ && !(offer_->version == selection.offer->version))) {
      package_.clear();
    }
    offer_ = selection.offer;
    UpdateReply<Reply> reply;
    // Sets the outer value to an empty inner one, which means no error and no update.
    reply.value = Reply();
    if (offer_) {
      *reply.value = UpdateOfferInfo{offer_->version.ToString(),
                                     offer_->release_notes_link};
    }
    return reply;
  }

  UpdateReply<std::string> DoDownload() {
    // Works without a check first: it runs one itself, and an error there becomes the download's.
    // An offer from an earlier check is used without reading the feed again.
    if (!offer_) {
      UpdateReply<std::optional<UpdateOfferInfo>> check = DoCheck();
      if (check.error) {
        UpdateReply<std::string> reply;
        reply.error = check.error;
        return reply;
      }
    }
    if (!offer_) {
      return Error<std::string>("no-update",
                                "the feed has no update for this build");
    }
    std::string error;
    std::wstring folder = Folder(&error);
    if (folder.empty()) {
      return Error<std::string>("update-download-failed",
                                "no updates folder: " + error);
    }
    std::chrono::milliseconds timeout = options_.download_timeout;
    DownloadResult result = DownloadUpdate(
        *offer_, settings_.public_key, folder,
        [timeout](const HttpRequest& request, const HttpBodySink& sink) {
          HttpRequest bounded = request;
          bounded.timeout = timeout;
          return SendHttpRequest(bounded, sink);
        });
    if (!result.ok) {
      return Error<std::string>("update-download-failed", result.error);
    }
    package_ = result.path;
    UpdateReply<std::string> reply;
    reply.value = offer_->version.ToString();
    return reply;
  }

  UpdateReply<bool> DoInstall(bool restart) {
    if (!offer_ || package_.empty()) {
      return Error<bool>("update-install-failed",
                         "no checked package: download first");
    }
    bool refused = false;
    UpdateReply<bool> reply =
        StartRelaunch(RelaunchPlan{*offer_, package_, restart}, &refused);
    // The refused file was deleted, so the next install asks for a download. After other failures,
    // such as a missing folder, the package is kept for another try.
    if (refused) package_.clear();
    return reply;
  }

  UpdateReply<bool> DoInstallOnClose(bool consent, bool restart) {
    // offer_ and package_ need no lock here on the worker thread; on_close_ does, as
    // TakeInstallOnClose may run on another one.
    std::lock_guard<std::mutex> lock(install_mutex_);
    if (!consent) {
      if (on_close_) {
        firebase::LogInfo("update: no install when the window closes");
      }
      on_close_.reset();
    } else if (!offer_ || package_.empty()) {
      return Error<bool>("update-install-failed",
                         "no checked package: download first");
    } else {
      // Nothing is started yet: the plan waits for TakeInstallOnClose, and a later consent
      // replaces it together with its restart choice.
      on_close_ = RelaunchPlan{*offer_, package_, restart};
      firebase::LogInfo("update: %s installs when the window closes",
                        offer_->version.ToString().c_str());
    }
    UpdateReply<bool> reply;
    reply.value = true;
    return reply;
  }

  // Any thread: the consented install, taken out once.
  std::optional<RelaunchPlan> TakeInstallOnClose() {
    std::lock_guard<std::mutex> lock(install_mutex_);
    std::optional<RelaunchPlan> plan = std::move(on_close_);
    // Moving from an optional leaves it engaged with a moved-from plan, so without the reset a
    // second call would return a plan again.
    on_close_.reset();
    return plan;
  }

  // Any thread: checks the package once more and starts the relaunch step
  // for it, once per process. `refused` tells that the package no longer
  // checks (it is removed).
  UpdateReply<bool> StartRelaunch(const RelaunchPlan& plan, bool* refused) {
    // Held to the end, so two threads cannot both find relaunch_started_ false and start two
    // helpers. A caller must not hold it already, since one thread cannot lock a std::mutex twice.
    std::lock_guard<std::mutex> lock(install_mutex_);
    if (relaunch_started_) {
      return Error<bool>("update-install-failed", "already installing");
    }
    std::string error;
    // Checked once more: the file sat in a folder the user can write.
    if (!CheckPackageFile(plan.package, plan.offer.length, plan.offer.signature,
                          settings_.public_key, &error)) {
      ::DeleteFileW(plan.package.c_str());
      *refused = true;
      return Error<bool>("update-install-failed", error);
    }
    std::wstring folder = Folder(&error);
    if (folder.empty()) {
      return Error<bool>("update-install-failed",
                         "no updates folder: " + error);
    }
    std::wstring step = folder + L"\\" + kRelaunchFileName;
    if (!WriteRelaunchStep(step, &error)) {
      return Error<bool>("update-install-failed", error);
    }
    // In order: the process to wait for, the package, its version, length, signature and key, then
    // the program to start again or "-" for none. What follows "--" is this program's own
    // arguments. Signature and key are raw bytes and go as Base64, because a command line carries
    // text.
    std::vector<std::wstring> arguments = {
        step,
        std::to_wstring(::GetCurrentProcessId()),
        plan.package,
        firebase::Utf8ToNative(plan.offer.version.ToString()),
        std::to_wstring(plan.offer.length),
        firebase::Utf8ToNative(EncodeBase64(plan.offer.signature)),
        firebase::Utf8ToNative(EncodeBase64(settings_.public_key)),
        plan.restart ? ProgramPath() : std::wstring(L"-"),
        L"--",
    };
    arguments.insert(arguments.end(), arguments_.begin(), arguments_.end());
    std::wstring command_line = JoinCommandLine(arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // Detached, its own process group, and out of a job that would end it
    // with this process where the job allows that.
    DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    BOOL started =
        ::CreateProcessW(step.c_str(), &command_line[0], nullptr, nullptr,
                         FALSE, flags | CREATE_BREAKAWAY_FROM_JOB, nullptr,
                         folder.c_str(), &startup, &process);
    // A job that forbids breaking away makes the first call fail with access denied; the second
    // goes without that flag, inside the job. Other errors are not retried.
    if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) {
      started = ::CreateProcessW(step.c_str(), &command_line[0], nullptr,
                                 nullptr, FALSE, flags, nullptr, folder.c_str(),
                                 &startup, &process);
    }
    if (!started) {
      return Error<bool>("update-install-failed",
                         "cannot start the relaunch step (error " +
                             std::to_string(::GetLastError()) + ")");
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Set only after a successful start, so a failed try can be repeated in this process.
    relaunch_started_ = true;
    // An install at once goes before one consented to for the close.
    on_close_.reset();
    firebase::LogInfo("update: installing %s; the program ends now",
                      plan.offer.version.ToString().c_str());
    UpdateReply<bool> reply;
    reply.value = true;
    return reply;
  }

  UpdateReply<std::optional<InstallResultInfo>> DoLastResult() {
    // The registry value is read and deleted on the first call, then the answer is kept in memory:
    // later calls in this process get the same one, and a later start gets none unless another
    // install recorded its own.
    if (!result_read_) {
      result_read_ = true;
      std::wstring text;
      if (ReadString(L"UpdateResult", &text)) {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRegistryKey, L"UpdateResult");
        std::istringstream fields(firebase::NativeToUtf8(text));
        InstallResultInfo info;
        std::string code;
        fields >> info.kind >> info.version >> code;
        info.message = info.kind == "installed"
                           ? "installed " + info.version
                           : "the installer failed with " + code +
                                 "; the earlier build stays";
        last_result_ = info;
      }
    }
    UpdateReply<std::optional<InstallResultInfo>> reply;
    reply.value = last_result_;
    return reply;
  }

  void Quit() {
    if (quit_) quit_();
  }

 private:
  std::wstring Folder(std::string* error) const {
    return options_.updates_folder.empty() ? UpdatesFolder(error)
                                           : options_.updates_folder;
  }

  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs without the lock, so Post and Stop do not wait for a long download and a task could
      // post another.
      task();
    }
  }

  // Constant after construction, so the worker thread and the one that ends the program may both
  // read these without a lock.
  const UpdateSettings settings_;
  const UpdateVersion running_;
  const std::vector<std::wstring> arguments_;
  const std::function<void()> quit_;
  const UpdaterOptions options_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  bool started_ = false;

  // The worker thread's own.
  std::optional<UpdateOffer> offer_;
  std::wstring package_;
  bool result_read_ = false;
  std::optional<InstallResultInfo> last_result_;

  // Shared with the thread that ends the program.
  std::mutex install_mutex_;
  std::optional<RelaunchPlan> on_close_;
  bool relaunch_started_ = false;
};

Updater::Updater(UpdateSettings settings, UpdateVersion running,
                 std::vector<std::wstring> arguments,
                 std::function<void()> quit, UpdaterOptions options)
    : worker_(std::make_shared<Worker>(std::move(settings), running,
                                       std::move(arguments), std::move(quit),
                                       std::move(options))) {
  // The last install's outcome stays in the registry until the first
  // lastResult of a start reads (and drops) it.
}

// Does not wait for a running task, so a callback may still be called after this returns.
Updater::~Updater() { worker_->Stop(); }

namespace {

// The running build's version, from the program's own version block (so a
// build of another number differs in its resources alone).
std::optional<UpdateVersion> RunningVersion() {
  UpdateVersion version;
  std::wstring path = ProgramPath();
  DWORD handle = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  std::vector<uint8_t> block(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT info_size = 0;
  if (size == 0 ||
      !::GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
      !::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info),
                        &info_size) ||
      info == nullptr) {
    firebase::LogWarning("update: no version block (error %lu); no checks",
                         ::GetLastError());
    return std::nullopt;
  }
  // Each 32-bit word holds two parts: 0x00010000 as the high one gives 1 and 0, 0x000F015C as the
  // low one gives 15 and 348.
  version.parts = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                   HIWORD(info->dwFileVersionLS),
                   LOWORD(info->dwFileVersionLS)};
  return version;
}

}  // namespace

std::unique_ptr<Updater> Updater::ForProgram(HWND window) {
  std::optional<UpdateVersion> running = RunningVersion();
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv != nullptr) {
    arguments.assign(argv + (count > 0 ? 1 : 0), argv + count);
    ::LocalFree(argv);
  }
  // Without a version there is nothing to compare the feed with, so the settings stay at their
  // defaults, which leave updates disabled.
  return std::make_unique<Updater>(
      running ? ReadBundleSettings() : UpdateSettings(),
      running.value_or(UpdateVersion()), std::move(arguments),
      [window] { ::PostMessageW(window, WM_CLOSE, 0, 0); });
}

UpdateSettings Updater::ReadBundleSettings() {
  UpdateSettings settings;
  std::wstring program = ProgramPath();
  size_t slash = program.find_last_of(L'\\');
  if (slash == std::wstring::npos) return settings;
  std::wstring path = program.substr(0, slash + 1) + kUpdateSettingsFileName;
  std::ifstream file(path.c_str(), std::ios::binary);
  if (!file) return settings;
  std::ostringstream text;
  text << file.rdbuf();
  std::string error;
  if (!ParseUpdateSettings(text.str(), &settings, &error)) {
    firebase::LogWarning("update: %s; no update checks", error.c_str());
    // Returns fresh settings, not the ones handed to the parser, so nothing it may have set before
    // the refusal counts.
    return UpdateSettings();
  }
  return settings;
}

void Updater::StartBackgroundCheck() {
  if (!worker_->enabled()) return;
  worker_->Post([worker = worker_.get()] { worker->BackgroundCheck(); });
}

void Updater::Check(
    std::function<void(UpdateReply<std::optional<UpdateOfferInfo>>)> result) {
  worker_->Post([worker = worker_.get(), result = std::move(result)] {
    result(worker->DoCheck());
  });
}

void Updater::Download(std::function<void(UpdateReply<std::string>)> result) {
  worker_->Post([worker = worker_.get(), result = std::move(result)] {
    result(worker->DoDownload());
  });
}

void Updater::Install(bool restart,
                      std::function<void(UpdateReply<bool>)> result) {
  worker_->Post([worker = worker_.get(), restart, result = std::move(result)] {
    UpdateReply<bool> reply = worker->DoInstall(restart);
    // Read before the reply is moved from. The callback gets its answer before Quit asks the
    // program to end, and a failed install does not quit.
    bool started = reply.value.has_value();
    result(std::move(reply));
    if (started) worker->Quit();
  });
}

void Updater::InstallOnClose(bool consent, bool restart,
                             std::function<void(UpdateReply<bool>)> result) {
  worker_->Post(
      [worker = worker_.get(), consent, restart, result = std::move(result)] {
        result(worker->DoInstallOnClose(consent, restart));
      });
}

std::function<bool()> Updater::TakeInstallOnClose() {
  // A null function means that there is no consented install. Otherwise the caller gets a function
  // that starts the install when called and tells whether the helper was started; since the plan
  // was taken out, the consent counts once.
  std::optional<RelaunchPlan> plan = worker_->TakeInstallOnClose();
  if (!plan) return nullptr;
  // The worker outlives the updater for this: its settings and folder.
  return [worker = worker_, plan = std::move(*plan)] {
    // The refusal is not passed on: package_ is the worker thread's and must not be cleared from
    // here.
    bool refused = false;
    return worker->StartRelaunch(plan, &refused).value.has_value();
  };
}

void Updater::LastResult(
    std::function<void(UpdateReply<std::optional<InstallResultInfo>>)> result) {
  worker_->Post([worker = worker_.get(), result = std::move(result)] {
    result(worker->DoLastResult());
  });
}

}  // namespace corvane_update

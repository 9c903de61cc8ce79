// The stand-in application that the stand-in engine runs from data/app.so.
// It plays the Dart side of a real application (see app_arguments.h for
// its arguments):
//
// Default mode, what a real application does at start: InitializeCore,
// then InitializeApp for its app ("[DEFAULT]" unless told otherwise) with
// the options of flutter_assets/assets/firebase_options.json, overridden by
// arguments. The decoded replies and where the app's heartbeat file is go
// to standard output as readable lines; the view shows a summary (apps,
// project ids, plugin values, the heartbeat folder). Once the summary is
// complete (replies in, heartbeat files looked at) and painted in the
// visible window, the line "summary shown" follows. The
// window stays until it is closed, or closes itself when told so. It also
// asks the host's launch API for the arguments of its start, twice (the
// second answer must be empty), and listens for the arguments of later
// starts; it prints each ("initial arguments: [...]", "initial arguments
// again: [...]", "arguments handed over: [...]") and shows the last one.
//
// Script mode (--script): sends a file of requests and writes the replies
// (script_runner.h), reports its counts and its peak memory on standard
// output, then closes the window.
//
// Fill mode (--fill-and-close) does no more than the least Windows program
// that shows a window (scripts/bench-startup-bare.cc): once the view is
// painted in the visible window it fills it and closes the window.
//
// Both other modes wait, before they close the window themselves, until the
// heartbeat file of every app they saw created holds its first record (up
// to a few seconds), so that a run that ends at once still leaves it.
//
// With the environment variable CORVANE_APP_REPORT set to 1 it also writes
// the arguments it got and, after the first visible paint, the answers of
// the plugin libraries' channels (standins/plugins/standin_plugins.h):
//   entrypoint <hex>  /  argc <n>  /  arg <i> <hex>  /  ping <channel> <answer>
// In report and script mode it lists the registrars the host asked the
// engine for, in order: "registrar <i> <plugin name>".
//
// Test lever: --crash=<kind> crashes the process once the host has
// registered its plugins, in one of the ways app_arguments.h lists.
#include <windows.h>

#include <psapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "firebase_app/support/startup_trace.h"
#include "standins/app/app_arguments.h"
#include "standins/app/crash_report_prompt.h"
#include "standins/app/firebase_startup.h"
#include "standins/app/heartbeat_location.h"
#include "standins/app/hex_text.h"
#include "standins/app/host_api_messages.h"
#include "standins/app/launch_client.h"
#include "standins/app/options_json.h"
#include "standins/app/script_runner.h"
#include "standins/app/summary_view.h"
#include "standins/app/update_flow.h"
#include "standins/engine/app_api.h"
#include "standins/engine/test_control.h"
#include "standins/plugins/standin_plugins.h"

namespace {

namespace fs = std::filesystem;
using corvane_app::AppArguments;
using corvane_app::FirebaseOptions;
using corvane_app::FirebaseStartup;
using corvane_app::ReplyFunction;
using corvane_app::ScriptRunner;
using corvane_app::SummaryLine;

constexpr wchar_t kReportVariable[] = L"CORVANE_APP_REPORT";
constexpr wchar_t kControlClass[] = L"CORVANE_STANDIN_APP_CONTROL";
constexpr char kOptionsAsset[] = "assets\\firebase_options.json";

// Work posted to the control window.
constexpr UINT kStart = WM_APP + 1;
constexpr UINT kContinueScript = WM_APP + 2;
// Its timers.
constexpr UINT_PTR kTickTimer = 1;   // Reply timeouts, heartbeat files.
constexpr UINT_PTR kCloseTimer = 2;  // --close-after.
constexpr UINT kTickMilliseconds = 50;
// How long the app waits for heartbeat files before closing anyway.
constexpr ULONGLONG kHeartbeatWaitMilliseconds = 5000;

// One reply the application waits for.
struct PendingReply {
  ReplyFunction reply;
};

struct App {
  const CorvaneAppHostApi* api = nullptr;
  AppArguments arguments;
  HMODULE module = nullptr;
  HWND view = nullptr;
  WNDPROC view_procedure = nullptr;
  HWND control = nullptr;
  bool report = false;
  bool painted_visible = false;
  bool summary_shown = false;
  bool close_requested = false;
  int pending_pings = 0;
  std::set<PendingReply*> pending_replies;

  std::unique_ptr<FirebaseStartup> startup;
  std::unique_ptr<corvane_app::UpdateFlow> update;
  std::string host_version;
  std::unique_ptr<corvane_app::CrashReportPrompt> crash_reports;

  std::ifstream script_requests;
  std::ofstream script_replies;
  std::unique_ptr<ScriptRunner> script;

  // The heartbeat files of the apps seen created, checked once the
  // exchanges are over.
  std::wstring heartbeat_folder;
  std::vector<std::string> heartbeat_apps;
  bool heartbeat_watch_started = false;
  bool heartbeat_reported = false;
  ULONGLONG heartbeat_watch_start = 0;
  std::vector<std::string> problems;

  // The launch arguments last heard of, as their report line says them.
  std::string launch_arguments = "none yet";
};

App* g_app = nullptr;

// One line on standard output, flushed at once: the reader may be waiting
// for it while the process runs on.
// --report-file: where the report lines go too (a program started by the
// update's relaunch step has no standard output of the test's).
std::wstring g_report_file;

void Report(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (!g_report_file.empty()) {
    std::ofstream(g_report_file.c_str(), std::ios::binary | std::ios::app)
        << line << "\n";
  }
}

std::string Hex(const char* text) {
  return corvane_app::ToHex(reinterpret_cast<const uint8_t*>(text),
                            std::strlen(text));
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size > 0 ? size : 0, L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                          static_cast<int>(text.size()), &wide[0], size);
  }
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string narrow(size > 0 ? size : 0, '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                          static_cast<int>(text.size()), &narrow[0], size,
                          nullptr, nullptr);
  }
  return narrow;
}

// --- Talking to the host ---------------------------------------------------

void OnHostReply(const uint8_t* data, size_t size, void* user_data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(user_data));
  g_app->pending_replies.erase(pending.get());
  firebase::TraceStartup("app-reply");
  pending->reply(data, size);
}

bool SendToHost(const std::string& channel, const std::vector<uint8_t>* bytes,
                ReplyFunction reply) {
  firebase::TraceStartup("app-send", channel.c_str());
  auto* pending = new PendingReply{std::move(reply)};
  bool sent = g_app->api->send_message(
      g_app->api->host, channel.c_str(), bytes ? bytes->data() : nullptr,
      bytes ? bytes->size() : 0, &OnHostReply, pending);
  if (!sent) {
    delete pending;
    return false;
  }
  g_app->pending_replies.insert(pending);
  return true;
}

// Asks the view to paint the summary again.
void Repaint();

// --- Closing -----------------------------------------------------------------

bool ExchangesFinished() {
  if (g_app->update && !g_app->update->finished()) return false;
  if (g_app->script) return g_app->script->done();
  return g_app->startup && g_app->startup->finished() && g_app->crash_reports &&
         g_app->crash_reports->finished();
}

void CloseWindow() {
  if (g_app->close_requested) return;
  firebase::TraceStartup("app-close");
  g_app->close_requested = true;
  g_app->api->close_window(g_app->api->host);
}

// Closes the window once everything the arguments wait for is done.
void CloseIfDone() {
  if (!ExchangesFinished() || !g_app->heartbeat_reported ||
      g_app->pending_pings > 0) {
    return;
  }
  if (g_app->script) {
    CloseWindow();
  } else if (g_app->arguments.close_after_first_frame && g_app->summary_shown) {
    CloseWindow();
  }
}

// --- Heartbeat files
// -----------------------------------------------------------

std::wstring LocalAppDataFolder() {
  PWSTR path = nullptr;
  std::wstring folder;
  HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  if (SUCCEEDED(result)) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

std::wstring HeartbeatFilePath(const std::string& app_name) {
  return g_app->heartbeat_folder + L"\\" +
         Utf8ToWide(corvane_app::HeartbeatFileName(app_name));
}

// The file's size, or -1 when it does not exist.
long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return -1;
  }
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void StartHeartbeatWatch() {
  if (g_app->heartbeat_watch_started) return;
  g_app->heartbeat_watch_started = true;
  g_app->heartbeat_watch_start = ::GetTickCount64();
  if (g_app->script) {
    const std::set<std::string>& apps = g_app->script->described_apps();
    g_app->heartbeat_apps.assign(apps.begin(), apps.end());
  } else if (!g_app->startup->created_app().empty()) {
    g_app->heartbeat_apps.push_back(g_app->startup->created_app());
  }
}

// Reports the heartbeat files once each holds data or the wait is over.
void CheckHeartbeatFiles() {
  if (!g_app->heartbeat_watch_started || g_app->heartbeat_reported) return;
  bool waited_enough = ::GetTickCount64() - g_app->heartbeat_watch_start >=
                       kHeartbeatWaitMilliseconds;
  for (const std::string& name : g_app->heartbeat_apps) {
    if (FileSize(HeartbeatFilePath(name)) <= 0 && !waited_enough) return;
  }
  g_app->heartbeat_reported = true;
  firebase::TraceStartup("app-heartbeat-seen");
  for (const std::string& name : g_app->heartbeat_apps) {
    std::wstring path = HeartbeatFilePath(name);
    long long size = FileSize(path);
    Report(
        "heartbeat file: " + WideToUtf8(path) + " (" +
        (size < 0 ? std::string("missing") : std::to_string(size) + " bytes") +
        ")");
  }
  Repaint();
  CloseIfDone();
}

// --- The view and its summary
// ---------------------------------------------------

std::vector<SummaryLine> BuildSummary() {
  std::vector<SummaryLine> lines;
  auto add = [&lines](const std::string& text, bool heading) {
    lines.push_back({Utf8ToWide(text), heading});
  };
  if (g_app->update) {
    add("version: " + g_app->host_version, true);
    for (const std::string& line : g_app->update->summary()) add(line, false);
  }
  if (g_app->script) {
    const ScriptRunner::Counts& counts = g_app->script->counts();
    add("Script", true);
    add(std::to_string(counts.requests) + " requests, " +
            std::to_string(counts.replies) + " replies, " +
            std::to_string(counts.no_reply) + " without reply" +
            (g_app->script->done() ? ", done" : ""),
        false);
  } else if (g_app->startup) {
    const FirebaseStartup& startup = *g_app->startup;
    size_t count = startup.apps().size();
    add("Firebase apps: " + std::to_string(count), true);
    if (startup.state() == FirebaseStartup::State::kWaiting) {
      add("waiting for the Firebase core ...", false);
    }
    for (const corvane_app::AppDescription& app : startup.apps()) {
      std::string plugins = app.plugin_values.map_size() == 0
                                ? std::string("none")
                                : corvane_app::Describe(app.plugin_values);
      add(app.name + "   project " + app.options.project_id() +
              "   plugin values: " + plugins,
          false);
    }
    for (const std::string& problem : startup.problems()) add(problem, false);
  }
  if (g_app->crash_reports && !g_app->crash_reports->SummaryLine().empty()) {
    add(g_app->crash_reports->SummaryLine(), true);
  }
  for (const std::string& problem : g_app->problems) add(problem, false);
  add("Launch arguments", true);
  add(g_app->launch_arguments, false);
  add("Heartbeat folder", true);
  add(WideToUtf8(g_app->heartbeat_folder), false);
  return lines;
}

void Repaint() {
  if (g_app->view) ::InvalidateRect(g_app->view, nullptr, FALSE);
}

void OnPingAnswered(const char* channel, const uint8_t* data, size_t size) {
  Report(std::string("ping ") + channel + " " +
         std::string(reinterpret_cast<const char*>(data), size));
  --g_app->pending_pings;
  CloseIfDone();
}

void PingPlugins() {
  static const std::vector<uint8_t> kPing = {'p', 'i', 'n', 'g'};
  for (const corvane_plugins::StandinPlugin& plugin :
       corvane_plugins::kStandinPlugins) {
    const char* channel = plugin.plugin_name;
    ++g_app->pending_pings;
    bool sent = SendToHost(channel, &kPing,
                           [channel](const uint8_t* data, size_t size) {
                             OnPingAnswered(channel, data, size);
                           });
    if (!sent) {
      Report(std::string("ping ") + channel + " refused");
      --g_app->pending_pings;
    }
  }
}

void ReportRegistrars() {
  FlutterDesktopEngineRef engine = CorvaneTestGetLatestEngine();
  if (engine == nullptr) return;
  int count = CorvaneTestGetRegistrarLookupCount(engine);
  for (int i = 0; i < count; ++i) {
    Report("registrar " + std::to_string(i + 1) + " " +
           CorvaneTestGetRegistrarLookup(engine, i));
  }
}

void OnViewPainted(HWND window) {
  if (!::IsWindowVisible(::GetAncestor(window, GA_ROOT))) return;
  if (!g_app->painted_visible) {
    g_app->painted_visible = true;
    if (g_app->report) PingPlugins();
  }
  if (!g_app->summary_shown && ExchangesFinished() &&
      g_app->heartbeat_reported) {
    g_app->summary_shown = true;
    firebase::TraceStartup("app-summary-shown");
    Report("summary shown");
    if (g_app->arguments.hang_ms > 0) {
      // Test lever: the window stops answering, as a hung program's does.
      Report("hanging for " + std::to_string(g_app->arguments.hang_ms) + " ms");
      ::Sleep(static_cast<DWORD>(g_app->arguments.hang_ms));
    }
  }
  CloseIfDone();
}

// Fill mode: the one paint, over the engine's frame, once the window shows.
void FillOnceAndClose(HWND window) {
  if (g_app->close_requested ||
      !::IsWindowVisible(::GetAncestor(window, GA_ROOT))) {
    return;
  }
  RECT client;
  ::GetClientRect(window, &client);
  HDC dc = ::GetDC(window);
  ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));
  ::ReleaseDC(window, dc);
  firebase::TraceStartup("app-paint");
  CloseWindow();
}

// Subclass procedure of the engine's view window. The engine handles every
// message first; the application then paints over whatever the engine drew.
LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam,
                               LPARAM lparam) {
  WNDPROC original = g_app->view_procedure;
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(original));
    g_app->view = nullptr;
    return ::CallWindowProcW(original, window, message, wparam, lparam);
  }
  if (message == WM_ERASEBKGND) {
    return 1;
  }
  LRESULT result = ::CallWindowProcW(original, window, message, wparam, lparam);
  if (message == WM_PAINT && g_app->arguments.fill_and_close) {
    FillOnceAndClose(window);
  } else if (message == WM_PAINT) {
    HDC dc = ::GetDC(window);
    corvane_app::PaintSummary(window, dc, BuildSummary());
    ::ReleaseDC(window, dc);
    firebase::TraceStartup("app-paint");
    OnViewPainted(window);
  }
  return result;
}

// --- The two modes
// -----------------------------------------------------------------

// After every step of either mode.
void OnProgress() {
  Repaint();
  if (ExchangesFinished()) {
    StartHeartbeatWatch();
    CheckHeartbeatFiles();
  }
}

fs::path AppLibraryDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(g_app->module, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

bool ReadWholeFile(const fs::path& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  *text = content.str();
  return true;
}

// The options file, then the arguments, then the default name.
void LoadOptions(FirebaseOptions* options, std::string* app_name) {
  const AppArguments& arguments = g_app->arguments;
  fs::path path = arguments.options_file.empty()
                      ? AppLibraryDirectory() / "flutter_assets" / kOptionsAsset
                      : fs::u8path(arguments.options_file);
  std::string text, error;
  if (!ReadWholeFile(path, &text)) {
    Report("options file " + path.u8string() + ": cannot be read");
  } else if (!corvane_app::ParseOptionsJson(text, options, app_name, &error)) {
    Report("options file " + path.u8string() + ": " + error);
  }
  for (const auto& [index, value] : arguments.option_overrides) {
    options->fields[index] = value;
  }
  if (!arguments.app_name.empty()) *app_name = arguments.app_name;
  if (app_name->empty()) *app_name = corvane_app::kDartDefaultAppName;
}

void StartDefaultMode() {
  FirebaseOptions options;
  std::string app_name;
  LoadOptions(&options, &app_name);
  Report("heartbeat folder: " + WideToUtf8(g_app->heartbeat_folder));
  g_app->startup = std::make_unique<FirebaseStartup>(
      &SendToHost, &Report, app_name, options, &OnProgress);
  using Answer = corvane_app::CrashReportPrompt::Answer;
  int consent = g_app->arguments.crash_report_consent;
  g_app->crash_reports = std::make_unique<corvane_app::CrashReportPrompt>(
      &SendToHost, &Report,
      consent < 0    ? Answer::kNone
      : consent == 1 ? Answer::kYes
                     : Answer::kNo,
      &OnProgress);
  g_app->startup->Start();
  g_app->crash_reports->Start();
}

void ReportPeakMemory() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters,
                              sizeof(counters))) {
    Report("script: peak memory unknown (error " +
           std::to_string(::GetLastError()) + ")");
    return;
  }
  Report("script: peak working set " +
         std::to_string(counters.PeakWorkingSetSize / 1024) +
         " KiB, peak private " +
         std::to_string(counters.PeakPagefileUsage / 1024) + " KiB");
}

void OnScriptDone() {
  const ScriptRunner::Counts& counts = g_app->script->counts();
  Report("script: " + std::to_string(counts.requests) + " requests, " +
         std::to_string(counts.replies) + " replies, " +
         std::to_string(counts.no_reply) + " without reply, " +
         std::to_string(counts.late) + " late, " +
         std::to_string(counts.refused) + " refused, " +
         std::to_string(counts.bad_lines) + " bad lines");
  ReportPeakMemory();
  g_app->script_replies.close();
  OnProgress();
}

void StartScriptMode() {
  const AppArguments& arguments = g_app->arguments;
  g_app->script_requests.open(fs::u8path(arguments.script_path),
                              std::ios::binary);
  g_app->script_replies.open(fs::u8path(arguments.script_output_path),
                             std::ios::binary | std::ios::trunc);
  if (!g_app->script_requests || !g_app->script_replies) {
    Report("script: cannot open " + arguments.script_path + " or " +
           arguments.script_output_path);
    // Nothing to wait for: the window stays for the user to close.
    return;
  }
  ReportRegistrars();
  g_app->script = std::make_unique<ScriptRunner>(
      &SendToHost, [] { return static_cast<uint64_t>(::GetTickCount64()); },
      &g_app->script_requests, &g_app->script_replies,
      static_cast<uint64_t>(arguments.reply_timeout_ms),
      [] { ::PostMessageW(g_app->control, kContinueScript, 0, 0); },
      &OnScriptDone);
  g_app->script->Start();
}

// --- Launch arguments
// --------------------------------------------------------------

// Prints `line`; the view shows it unless `print_only` (the second ask's
// answer, which must be empty, leaves the arguments shown).
void ShowLaunchArguments(const std::string& line, bool print_only = false) {
  Report(line);
  if (print_only) return;
  g_app->launch_arguments = line;
  Repaint();
}

void OnArgumentsFromHost(const char* channel, const uint8_t* data, size_t size,
                         CorvaneAppResponse* response, void* user_data) {
  std::vector<std::string> arguments;
  std::string error;
  if (corvane_app::ParseOnArgumentsMessage(data, size, &arguments, &error)) {
    ShowLaunchArguments("arguments handed over: " +
                        corvane_app::DescribeArguments(arguments));
  } else {
    ShowLaunchArguments("arguments handed over: unreadable: " + error);
  }
  std::vector<uint8_t> reply = corvane_app::OnArgumentsSuccessReply();
  g_app->api->respond(g_app->api->host, response, reply.data(), reply.size());
}

// Asks for the arguments of the start twice: the second answer is empty
// when the host gives them once, as it should.
void AskForInitialArguments(const char* label, bool again) {
  std::string prefix = label;
  bool sent = SendToHost(
      corvane_app::kInitialArgumentsChannel, nullptr,
      [prefix, again](const uint8_t* data, size_t size) {
        std::vector<std::string> arguments;
        std::string error;
        if (corvane_app::ParseInitialArgumentsReply(data, size, &arguments,
                                                    &error)) {
          ShowLaunchArguments(
              prefix + ": " + corvane_app::DescribeArguments(arguments),
              !again);
        } else {
          ShowLaunchArguments(prefix + ": unreadable: " + error);
        }
        if (again) AskForInitialArguments("initial arguments again", false);
      });
  if (!sent) ShowLaunchArguments(prefix + ": refused");
}

void StartLaunchExchange() {
  g_app->api->set_message_handler(g_app->api->host,
                                  corvane_app::kOnArgumentsChannel,
                                  &OnArgumentsFromHost, nullptr);
  AskForInitialArguments("initial arguments", true);
}

// --- Crashes (test lever)
// --------------------------------------------------------

// Read at run time, so that the compiler cannot turn the writes into traps.
int* volatile g_null_target = nullptr;

[[gnu::noinline]] DWORD WINAPI CrashOnWorkerThread(void*) {
  *g_null_target = 1;
  return 0;
}

[[gnu::noinline]] int OverflowStack(int depth) {
  if (depth > 100000000) return depth;  // Never: the stack ends first.
  // Under a page, so that the frame needs no stack probe (___chkstk_ms has
  // no unwind information, and the stack would end there).
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return OverflowStack(depth + 1) + frame[0];
}

[[gnu::noinline]] void AbortApp() { std::abort(); }

volatile LONG g_first_aborts = 0;

[[gnu::noinline]] DWORD WINAPI AbortFirst(void*) {
  ::InterlockedExchange(&g_first_aborts, 1);
  AbortApp();
  return 0;
}

// Already running when the first thread calls abort(), and calls it 5 us
// later: after the moment (tens of instructions) in which the C runtime
// has put SIGABRT's default back for the first one, and before the process
// can be suspended for it (a round trip to another process).
[[gnu::noinline]] DWORD WINAPI AbortSecond(void*) {
  while (g_first_aborts == 0) ::YieldProcessor();
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  do {
    ::QueryPerformanceCounter(&now);
  } while ((now.QuadPart - start.QuadPart) * 1000000 < 5 * frequency.QuadPart);
  AbortApp();
  return 0;
}

[[gnu::noinline]] void CALLBACK CrashInTimerCallback(HWND, UINT, UINT_PTR,
                                                     DWORD) {
  *g_null_target = 1;
}

// The test helper DLL told what to do in its entry point
// (standins/plugins/test_helper.cc), loaded now.
void LoadCrashingDll(const wchar_t* when) {
  ::SetEnvironmentVariableW(L"CORVANE_TEST_HELPER_CRASH", when);
  std::wstring path = fs::u8path(g_app->arguments.crash_dll).wstring();
  if (::LoadLibraryW(path.c_str()) == nullptr) {
    Report("crash dll not loaded, error " + std::to_string(::GetLastError()));
  }
}

[[gnu::noinline]] void ThrowUncaught() {
  throw std::runtime_error("made-up failure of the example app");
}

// An exception that leaves a noexcept function ends in std::terminate().
[[gnu::noinline]] void TerminateApp() noexcept { ThrowUncaught(); }

void Crash(corvane_app::CrashKind kind) {
  using corvane_app::CrashKind;
  static const std::vector<uint8_t> kCrash = {'c', 'r', 'a', 's', 'h'};
  Report("crashing");
  switch (kind) {
    case CrashKind::kMainThread:
      SendToHost("PrintingPlugin", &kCrash, [](const uint8_t*, size_t) {});
      return;
    case CrashKind::kOtherThread:
      ::CreateThread(nullptr, 0, &CrashOnWorkerThread, nullptr, 0, nullptr);
      return;
    case CrashKind::kStackOverflow:
      Report(std::to_string(OverflowStack(0)));
      return;
    case CrashKind::kAbort:
      AbortApp();
      return;
    case CrashKind::kTerminate:
      TerminateApp();
      return;
    case CrashKind::kOtherThreadThenClose:
      ::CreateThread(nullptr, 0, &CrashOnWorkerThread, nullptr, 0, nullptr);
      ::Sleep(100);
      CloseWindow();
      return;
    case CrashKind::kAbortTwoThreads:
      ::CreateThread(nullptr, 0, &AbortSecond, nullptr, 0, nullptr);
      ::Sleep(20);
      ::CreateThread(nullptr, 0, &AbortFirst, nullptr, 0, nullptr);
      return;
    case CrashKind::kTimer:
      ::SetTimer(nullptr, 0, 10, &CrashInTimerCallback);
      return;
    case CrashKind::kDllAttach:
      LoadCrashingDll(L"attach");
      return;
    case CrashKind::kDllDetach:
      LoadCrashingDll(L"detach");
      CloseWindow();
      return;
    case CrashKind::kNone:
      return;
  }
}

// The version of the program this library runs in (its version block),
// "major.minor.patch.build".
std::string HostVersion() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "unknown";
  DWORD handle = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
  std::vector<uint8_t> block(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT info_size = 0;
  if (size == 0 || !::GetFileVersionInfoW(path, 0, size, block.data()) ||
      !::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info),
                        &info_size) ||
      info == nullptr) {
    return "unknown (error " + std::to_string(::GetLastError()) + ")";
  }
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionLS));
}

void StartUpdateFlow() {
  g_app->host_version = HostVersion();
  Report("host version: " + g_app->host_version);
  g_app->update = std::make_unique<corvane_app::UpdateFlow>(
      &SendToHost, &Report, g_app->arguments.update, &OnProgress);
  g_app->update->Start();
}

// Runs from the message loop, once the host has registered its plugins.
void Start() {
  firebase::TraceStartup("app-start");
  if (g_app->arguments.crash != corvane_app::CrashKind::kNone) {
    Crash(g_app->arguments.crash);
    return;
  }
  if (g_app->report) ReportRegistrars();
  for (const std::string& problem : g_app->arguments.problems) {
    Report("argument " + problem);
    g_app->problems.push_back("argument " + problem);
  }
  if (g_app->arguments.update != corvane_app::UpdateStep::kNone) {
    StartUpdateFlow();
  }
  if (!g_app->arguments.script_path.empty()) {
    if (g_app->arguments.script_output_path.empty()) return;
    StartScriptMode();
  } else {
    StartLaunchExchange();
    StartDefaultMode();
  }
  Repaint();
}

LRESULT CALLBACK ControlProcedure(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  if (g_app == nullptr)
    return ::DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case kStart:
      Start();
      return 0;
    case kContinueScript:
      if (g_app->script) g_app->script->Continue();
      return 0;
    case WM_TIMER:
      if (wparam == kCloseTimer) {
        ::KillTimer(window, kCloseTimer);
        CloseWindow();
      } else if (wparam == kTickTimer) {
        if (g_app->script) g_app->script->CheckTimeout();
        CheckHeartbeatFiles();
      }
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// The application paints after the engine, into the engine's view.
void SubclassView() {
  g_app->view =
      static_cast<HWND>(g_app->api->get_view_window(g_app->api->host));
  if (g_app->view) {
    g_app->view_procedure = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        g_app->view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewProcedure)));
  }
}

HWND CreateControlWindow(HMODULE module) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &ControlProcedure;
  window_class.hInstance = module;
  window_class.lpszClassName = kControlClass;
  ::RegisterClassExW(&window_class);
  return ::CreateWindowExW(0, kControlClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                           nullptr, module, nullptr);
}

}  // namespace

extern "C" {

CORVANE_APP_EXPORT int CorvaneAppMain(const CorvaneAppHostApi* api,
                                      const char* entrypoint, int argc,
                                      const char* const* argv) {
  g_app = new App();
  g_app->api = api;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CorvaneAppMain),
                       &g_app->module);
  wchar_t report[4] = {};
  g_app->report = ::GetEnvironmentVariableW(kReportVariable, report, 4) == 1 &&
                  report[0] == L'1';
  g_app->arguments = corvane_app::ParseAppArguments(argc, argv);
  g_report_file = Utf8ToWide(g_app->arguments.report_file);
  if (g_app->arguments.fill_and_close) {
    SubclassView();
    return 0;
  }
  if (g_app->report) {
    Report("entrypoint " + Hex(entrypoint ? entrypoint : ""));
    Report("argc " + std::to_string(argc));
    for (int i = 0; i < argc; ++i) {
      Report("arg " + std::to_string(i) + " " + Hex(argv[i]));
    }
  }
  std::wstring local = LocalAppDataFolder();
  g_app->heartbeat_folder =
      local + L"\\" + Utf8ToWide(corvane_app::kHeartbeatFolderName);
  firebase::TraceStartup("app-data-folder");

  SubclassView();
  // The host registers its plugins after the engine runs this function; the
  // exchanges start from the message loop, when the channels exist.
  g_app->control = CreateControlWindow(g_app->module);
  ::PostMessageW(g_app->control, kStart, 0, 0);
  ::SetTimer(g_app->control, kTickTimer, kTickMilliseconds, nullptr);
  if (g_app->arguments.close_after_ms >= 0) {
    ::SetTimer(g_app->control, kCloseTimer,
               static_cast<UINT>(g_app->arguments.close_after_ms), nullptr);
  }
  // Otherwise the engine schedules the first frame itself.
  if (g_app->arguments.first_frame_in_main) {
    api->render_frame_now(api->host);
  }
  return 0;
}

CORVANE_APP_EXPORT void CorvaneAppShutdown(void) {
  if (!g_app) return;
  // Neither the view nor the control window may call into this library once
  // it is unloaded.
  if (g_app->view && ::IsWindow(g_app->view)) {
    ::SetWindowLongPtrW(g_app->view, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(g_app->view_procedure));
  }
  if (g_app->control) ::DestroyWindow(g_app->control);
  ::UnregisterClassW(kControlClass, g_app->module);
  g_app->api->set_message_handler(
      g_app->api->host, corvane_app::kOnArgumentsChannel, nullptr, nullptr);
  // The engine calls no reply callback after this.
  for (PendingReply* pending : g_app->pending_replies) delete pending;
  delete g_app;
  g_app = nullptr;
}

}  // extern "C"

// Engine creation: checks the files the properties record names and loads
// the application (the AOT library) as a DLL.
#include <windows.h>

#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "firebase_app/support/startup_trace.h"
#include "flutter/flutter_windows.h"
#include "standins/engine/engine.h"
#include "standins/engine/test_settings.h"
#include "standins/engine/windows_util.h"

namespace engine_standin {
namespace {

// Owns the loaded module. Both function pointers lead into its code and are good only until the
// destructor frees it, so nothing may call them after that.
class DllAppLibrary : public AppLibrary {
 public:
  DllAppLibrary(HMODULE module, CorvaneAppMainFunction main,
                CorvaneAppShutdownFunction shutdown)
      : module_(module), main_(main), shutdown_(shutdown) {}
  ~DllAppLibrary() override { FreeLibrary(module_); }

  int Main(const CorvaneAppHostApi* api, const char* entrypoint, int argc,
           const char* const* argv) override {
    return main_(api, entrypoint, argc, argv);
  }

  void Shutdown() override {
    if (shutdown_) shutdown_();
  }

 private:
  HMODULE module_;
  CorvaneAppMainFunction main_;
  CorvaneAppShutdownFunction shutdown_;
};

std::wstring ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size =
        GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (size == 0) return std::wstring();
    // A full buffer means the path was cut short, so the size doubles and the call is repeated:
    // 260, 520, 1040 characters. A shorter result is complete.
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The last separator is dropped along with the file name, so a caller adds its own.
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A colon in second place or a leading slash is enough, so "C:x" and "\x" pass as well and are
// left to Windows to complete.
bool IsAbsolute(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return true;
  return !path.empty() && (path[0] == L'\\' || path[0] == L'/');
}

// Resolves |given| against the executable's directory and checks that it
// names an existing directory (or file). Writes the one failure line.
bool FindPath(const char* what, const wchar_t* given, bool directory,
              std::wstring* resolved) {
  if (given == nullptr || *given == L'\0') {
    std::cerr << "flutter_windows: no " << what << " given." << std::endl;
    return false;
  }
  *resolved = given;
  // With the executable in C:\app, "data" becomes C:\app\data, whatever the current directory is.
  if (!IsAbsolute(*resolved)) {
    *resolved = ExecutableDirectory() + L"\\" + *resolved;
  }
  DWORD attributes = GetFileAttributesW(resolved->c_str());
  // The invalid value has all bits set, the directory bit included, so it is ruled out before that
  // bit is tested.
  bool found = attributes != INVALID_FILE_ATTRIBUTES &&
               ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
  if (!found) {
    std::cerr << "flutter_windows: " << what
              << " not found: " << WideToUtf8(*resolved) << std::endl;
  }
  return found;
}

}  // namespace
}  // namespace engine_standin

using engine_standin::Engine;
using engine_standin::EngineConfig;

// Each failure writes a line and returns null. The paths and arguments are checked before the
// library is loaded, so up to then there is nothing to undo.
FlutterDesktopEngineRef FlutterDesktopEngineCreate(
    const FlutterDesktopEngineProperties* properties) {
  firebase::ScopedStartupTrace trace("engine-create");
  // Runs ahead of the null check, so it also gets the null of a call without properties.
  engine_standin::RecordEngineProperties(properties);
  if (properties == nullptr) {
    std::cerr << "flutter_windows: no engine properties given." << std::endl;
    return nullptr;
  }
  std::wstring assets, icu_data, aot_library;
  // The first path that fails ends the chain, so a single line is printed. The asset and ICU paths
  // are only checked for existence here; just the library path is used further down.
  if (!engine_standin::FindPath("asset directory", properties->assets_path,
                                true, &assets) ||
      !engine_standin::FindPath("ICU data file", properties->icu_data_path,
                                false, &icu_data) ||
      !engine_standin::FindPath("AOT library", properties->aot_library_path,
                                false, &aot_library)) {
    return nullptr;
  }

  EngineConfig config;
  int argc = properties->entrypoint_argc;
  // Zero arguments may come with a null array.
  if (argc < 0 || (argc > 0 && properties->entrypoint_argv == nullptr)) {
    std::cerr << "flutter_windows: invalid entrypoint arguments." << std::endl;
    return nullptr;
  }
  for (int i = 0; i < argc; ++i) {
    const char* argument = properties->entrypoint_argv[i];
    if (argument == nullptr) {
      std::cerr << "flutter_windows: entrypoint argument " << i << " is null."
                << std::endl;
      return nullptr;
    }
    // The config keeps its own copy, so the engine does not depend on the caller's array after
    // this call.
    config.arguments.emplace_back(argument);
  }
  if (properties->entrypoint_name) {
    config.entrypoint = properties->entrypoint_name;
  }
  config.option_1 = properties->engine_option_1;
  config.option_2 = properties->engine_option_2;

  // The application's own DLLs are looked up beside it.
  HMODULE module = LoadLibraryExW(aot_library.c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  firebase::TraceStartup("engine-app-loaded");
  if (module == nullptr) {
    std::cerr << "flutter_windows: AOT library could not be loaded (error "
              << GetLastError()
              << "): " << engine_standin::WideToUtf8(aot_library) << std::endl;
    return nullptr;
  }
  auto main = reinterpret_cast<CorvaneAppMainFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, CORVANE_APP_MAIN_NAME)));
  if (main == nullptr) {
    std::cerr << "flutter_windows: AOT library has no " CORVANE_APP_MAIN_NAME
                 ": "
              << engine_standin::WideToUtf8(aot_library) << std::endl;
    // No DllAppLibrary owns the module yet, so it has to be freed by hand.
    FreeLibrary(module);
    return nullptr;
  }
  // Null when the library does not export it, which is allowed; DllAppLibrary::Shutdown() tests
  // for that.
  auto shutdown =
      reinterpret_cast<CorvaneAppShutdownFunction>(reinterpret_cast<void*>(
          GetProcAddress(module, CORVANE_APP_SHUTDOWN_NAME)));
  config.app =
      std::make_unique<engine_standin::DllAppLibrary>(module, main, shutdown);
  // The caller ends the engine with FlutterDesktopEngineDestroy(), unless a view controller takes
  // it over.
  return (new Engine(std::move(config)))->handle();
}

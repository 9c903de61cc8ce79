#include "shell/launch_settings.h"

#include <windows.h>

#include <sstream>

#include "shell/resources/resource.h"

namespace {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace

LaunchSettings ParseLaunchSettings(const std::string& text) {
  LaunchSettings settings;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (name == "single_instance") {
      settings.single_instance = value != "0";
    } else if (name == "url_schemes") {
      settings.url_schemes = SplitList(value);
    } else if (name == "file_types") {
      settings.file_types = SplitList(value);
    } else if (name == "app_user_model_id" && !value.empty()) {
      settings.app_user_model_id = value;
    }
  }
  return settings;
}

LaunchSettings ReadLaunchSettings() {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC info =
      ::FindResourceW(module, MAKEINTRESOURCEW(IDR_LAUNCH_SETTINGS), RT_RCDATA);
  HGLOBAL handle = info ? ::LoadResource(module, info) : nullptr;
  const char* data =
      handle ? static_cast<const char*>(::LockResource(handle)) : nullptr;
  if (data == nullptr) return LaunchSettings();
  return ParseLaunchSettings(std::string(data, ::SizeofResource(module, info)));
}

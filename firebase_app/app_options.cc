/*
 * Finds, reads and completes the default configuration for an app. LoadDefault joins the
 * configured directory with each candidate file name and hands the path to LoadFromFile, which
 * reads the whole file into memory and passes it to LoadFromJsonConfig.
 * PopulateRequiredWithDefaults uses that path only when a required field is empty.
 */
#include "firebase_app/app_options.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "firebase_app/log.h"
#include "firebase_app/support/open_file.h"

namespace firebase {
namespace {

// Tried in this order; the first file that loads ends the search.
const char* const kDefaultConfigFileNames[] = {
    "google-services-desktop.json",
    "google-services.json",
};

constexpr long kMaxConfigFileSize = 512000;

// Never destroyed, like the rest of the process-wide state.
std::string& DefaultConfigPath() {
  static std::string* const path = new std::string();
  return *path;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void AppOptions::SetDefaultConfigPath(const char* path) {
  std::string& stored = DefaultConfigPath();
  stored = path;
  // For example "conf" becomes "conf\\", while "conf/" stays as it is. The file name is later
  // appended directly, so the separator has to be part of the stored text.
  if (!stored.empty() && stored.back() != '\\' && stored.back() != '/') {
    stored += '\\';
  }
}

bool AppOptions::LoadFromFile(const char* path, AppOptions* options) {
  std::unique_ptr<std::FILE, FileCloser> file(OpenFileUtf8(path, "rb"));
  if (!file) return false;
  std::fseek(file.get(), 0, SEEK_END);
  long size = std::ftell(file.get());
  // Exactly 512000 bytes still passes. A failed ftell gives -1, which gets past this test and is
  // caught by the `size < 0` check below.
  if (size > kMaxConfigFileSize) return false;
  std::fseek(file.get(), 0, SEEK_SET);
  if (size < 0 || std::ferror(file.get())) return false;
  // One byte more than the file, for the NUL the parser needs.
  std::vector<char> text(static_cast<size_t>(size) + 1);
  size_t read =
      std::fread(text.data(), 1, static_cast<size_t>(size), file.get());
  if (read != static_cast<size_t>(size) || std::ferror(file.get())) {
    return false;
  }
  text[read] = '\0';
  return LoadFromJsonConfig(text.data(), options) != nullptr;
}

AppOptions* AppOptions::LoadDefault(AppOptions* options) {
  std::unique_ptr<AppOptions> created;
  if (options == nullptr) {
    created.reset(new AppOptions());
    options = created.get();
  }
  std::string tried;
  for (const char* name : kDefaultConfigFileNames) {
    std::string path = DefaultConfigPath() + name;
    if (LoadFromFile(path.c_str(), options)) {
      // Hands a newly created record to the caller. When the caller passed its own record,
      // `created` is empty and this does nothing.
      created.release();
      return options;
    }
    if (!tried.empty()) tried += ", ";
    tried += path;
  }
  LogError(
      "Unable to load Firebase app options ([%s] are missing or malformed)",
      tried.c_str());
  return nullptr;
}

bool AppOptions::PopulateRequiredWithDefaults() {
  if (app_id_.empty() || api_key_.empty() || project_id_.empty()) {
    // Loaded into a separate record so that fields the caller has set, and optional ones the
    // caller left empty, are not overwritten.
    AppOptions defaults;
    if (LoadDefault(&defaults) == nullptr) {
      LogError(
          "Failed to load default options when attempting to populate "
          "missing fields");
    } else {
      if (app_id_.empty()) app_id_ = defaults.app_id_;
      if (api_key_.empty()) api_key_ = defaults.api_key_;
      if (project_id_.empty()) project_id_ = defaults.project_id_;
    }
  }
  // Checked again because a file may load and still lack one of the three.
  if (app_id_.empty() || api_key_.empty() || project_id_.empty()) {
    LogError(
        "App ID, API key, and Project ID must be specified in App options.");
    return false;
  }
  return true;
}

}  // namespace firebase

/*
 * Builds the three paths as text from one directory; the disk is never touched.
 */
#include "flutter/engine_project.h"

namespace flutter {

EngineProject::EngineProject(const std::wstring& directory)
    : assets_directory_(directory + L"\\flutter_assets"),
      icu_data_file_(directory + L"\\icudtl.dat"),
      aot_library_file_(directory + L"\\app.so") {}

}  // namespace flutter

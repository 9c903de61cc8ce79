#ifndef FLUTTER_ENGINE_PROJECT_H_
#define FLUTTER_ENGINE_PROJECT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace flutter {

// Where the application's compiled code and assets are, and how to start
// it. A plain value; an engine built from a project reads its texts during
// creation, so the project must stay alive and unchanged meanwhile.
class EngineProject {
 public:
  // The paths are |directory| followed by "\flutter_assets", "\icudtl.dat"
  // and "\app.so", joined by plain concatenation.
  explicit EngineProject(const std::wstring& directory);

  // Replaces the entrypoint arguments (UTF-8, in order).
  void SetEntrypointArguments(std::vector<std::string> arguments) {
    entrypoint_arguments_ = std::move(arguments);
  }

  const std::wstring& assets_directory() const { return assets_directory_; }
  const std::wstring& icu_data_file() const { return icu_data_file_; }
  const std::wstring& aot_library_file() const { return aot_library_file_; }
  // Empty selects the engine's default entrypoint.
  const std::string& entrypoint_name() const { return entrypoint_name_; }
  const std::vector<std::string>& entrypoint_arguments() const {
    return entrypoint_arguments_;
  }
  int32_t engine_option_1() const { return engine_option_1_; }
  int32_t engine_option_2() const { return engine_option_2_; }

 private:
  std::wstring assets_directory_;
  std::wstring icu_data_file_;
  std::wstring aot_library_file_;
  std::string entrypoint_name_;
  std::vector<std::string> entrypoint_arguments_;
  int32_t engine_option_1_ = 0;
  int32_t engine_option_2_ = 0;
};

}  // namespace flutter

#endif  // FLUTTER_ENGINE_PROJECT_H_

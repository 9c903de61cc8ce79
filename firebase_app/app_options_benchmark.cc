// Loading a configuration document of a real project's size, and the part of
// that cost spent on parsing the built-in schema, which happens on every call.

#include "benchmark/benchmark.h"
#include "firebase_app/app_options.h"
#include "firebase_app/google_services_schema.h"
#include "firebase_app/log.h"
#include "firebase_app/testdata/fixtures.h"
#include "flatbuffers/idl.h"

namespace firebase {
namespace {

void DropMessage(LogLevel level, const char* message, void* data) {}

void BM_LoadFromJsonConfig(benchmark::State& state) {
  LogSetCallback(DropMessage, nullptr);
  for (auto _ : state) {
    AppOptions options;
    benchmark::DoNotOptimize(
        AppOptions::LoadFromJsonConfig(testdata::kConfigFullProject, &options));
  }
  LogSetCallback(nullptr, nullptr);
}
BENCHMARK(BM_LoadFromJsonConfig);

void BM_ParseSchemaOnly(benchmark::State& state) {
  for (auto _ : state) {
    flatbuffers::IDLOptions options;
    options.skip_unexpected_fields_in_json = true;
    flatbuffers::Parser parser(options);
    benchmark::DoNotOptimize(parser.Parse(kGoogleServicesSchema));
  }
}
BENCHMARK(BM_ParseSchemaOnly);

}  // namespace
}  // namespace firebase

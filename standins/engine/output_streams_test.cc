/*
 * Swaps file descriptor 2 between a read-only file and a writable one to check when the engine's
 * diagnostics reach standard error. One engine writes the same diagnostic three times: while
 * writes fail, once the descriptor is writable again, and after the resync. The output file is
 * read before and after the resync, and both results are checked at the end, when the real
 * standard error is back.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "flutter/flutter_windows.h"
#include "standins/engine/test_control.h"

namespace {

// Makes the engine write one diagnostic line to standard error.
void EngineDiagnostic(FlutterDesktopEngineRef engine) {
  // The null texture record makes the engine refuse the registration, and the refusal is the line
  // the test looks for.
  FlutterDesktopTextureRegistrarRegisterExternalTexture(
      FlutterDesktopRegistrarGetTextureRegistrar(
          FlutterDesktopEngineGetPluginRegistrar(engine, "Streams")),
      nullptr);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

TEST(OutputStreamsTest, EngineOutputFollowsReopenedStandardError) {
  FlutterDesktopEngineRef engine = CorvaneTestCreateBareEngine();
  const std::string closed_path = testing::TempDir() + "engine_streams_ro";
  const std::string reopened_path = testing::TempDir() + "engine_streams_out";
  std::ofstream(closed_path) << "";

  // Empties the C buffer while descriptor 2 is still the real standard error, so earlier text
  // can't land in the test's files.
  std::fflush(stderr);
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  // Standard error "closed": every write fails.
  const int read_only = open(closed_path.c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  // Replaces what number 2 refers to without touching the stream objects, so they keep whatever
  // error state the failed writes leave in them.
  dup2(read_only, 2);
  close(read_only);
  EngineDiagnostic(engine);

  // Reopened: without a resync the engine's failed stream stays silent.
  const int reopened =
      open(reopened_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(reopened, 0);
  dup2(reopened, 2);
  close(reopened);
  // Clears the C stream only. The C++ streams stay failed, so the file is expected to remain empty
  // until the resync, which shows that a writable descriptor alone is not enough.
  std::clearerr(stderr);
  EngineDiagnostic(engine);
  std::fflush(stderr);
  const std::string before_resync = ReadFile(reopened_path);

  FlutterDesktopResyncOutputStreams();
  EngineDiagnostic(engine);
  std::fflush(stderr);
  const std::string after_resync = ReadFile(reopened_path);

  // Restores standard error before the temporary files are removed and the results are checked, so
  // later output goes to the usual place.
  dup2(saved, 2);
  close(saved);
  std::clearerr(stderr);
  std::cerr.clear();
  FlutterDesktopEngineDestroy(engine);
  std::remove(closed_path.c_str());
  std::remove(reopened_path.c_str());

  EXPECT_EQ(before_resync, "");
  EXPECT_NE(after_resync.find("flutter_windows: texture refused"),
            std::string::npos)
      << after_resync;
}

}  // namespace

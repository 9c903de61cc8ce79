/*
 * Flushes before dup2, so text already buffered still reaches the old target.
 */
#include "firebase_app/std_streams_for_test.h"

#include <unistd.h>

#include <cstdio>

namespace firebase {

void SendStdoutToStderrForTest() {
  std::fflush(stdout);
  dup2(fileno(stderr), fileno(stdout));
}

}  // namespace firebase

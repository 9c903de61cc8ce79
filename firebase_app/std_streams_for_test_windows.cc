/*
 * Flushes before _dup2, so text already buffered still reaches the old target.
 */
#include "firebase_app/std_streams_for_test.h"

#include <io.h>

#include <cstdio>

namespace firebase {

void SendStdoutToStderrForTest() {
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));
}

}  // namespace firebase

#ifndef FIREBASE_APP_STD_STREAMS_FOR_TEST_H_
#define FIREBASE_APP_STD_STREAMS_FOR_TEST_H_

namespace firebase {

// For death tests, in the child process only: flushes standard output and
// points its file descriptor at standard error for good, so that what the
// child writes to standard output reaches the death test's matcher. Each
// platform file provides it with its own descriptor calls.
void SendStdoutToStderrForTest();

}  // namespace firebase

#endif  // FIREBASE_APP_STD_STREAMS_FOR_TEST_H_

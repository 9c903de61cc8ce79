#ifndef SHELL_COM_TRACE_H_
#define SHELL_COM_TRACE_H_

// Traces "com-end" in the start-up trace (firebase_app/support/startup_trace.h)
// when COM ends on the calling thread, that is when its last CoUninitialize
// returns, from whatever call that is: the trace then shows where among the
// teardown's steps COM really ended, not where a trace call stands. Call
// once, after the thread's first CoInitializeEx; the thread's COM calls
// before its end are not traced.
void TraceComEndOfThisThread();

#endif  // SHELL_COM_TRACE_H_

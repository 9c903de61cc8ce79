// Linked into every fuzz target. The code under test writes a diagnostic
// line to std::cerr for most hostile inputs; even with the target's standard
// error closed (-close_fd_mask=2, which points it at /dev/null) every line
// costs a few system calls, about half of each run on the development
// machine. A stream in a failed state drops its output before any call.
// libFuzzer and the sanitizers report through handles of their own.
#include <iostream>

namespace {

[[maybe_unused]] const bool kQuietStreams =
    (std::cerr.setstate(std::ios::badbit), std::clog.setstate(std::ios::badbit),
     std::wcerr.setstate(std::ios::badbit),
     std::wclog.setstate(std::ios::badbit), true);

}  // namespace

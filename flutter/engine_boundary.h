#ifndef FLUTTER_ENGINE_BOUNDARY_H_
#define FLUTTER_ENGINE_BOUNDARY_H_

#include <exception>
#include <iostream>

namespace flutter {

// Runs |body| inside a callback that the engine calls through its C
// interface. An exception must never unwind into the engine: it is stopped
// here and reported with one line on standard error naming |where|.
template <typename Body>
void RunAtEngineBoundary(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    std::cerr << "Unhandled exception in " << where << ": " << error.what()
              << std::endl;
  } catch (...) {
    std::cerr << "Unhandled exception in " << where << "." << std::endl;
  }
}

}  // namespace flutter

#endif  // FLUTTER_ENGINE_BOUNDARY_H_

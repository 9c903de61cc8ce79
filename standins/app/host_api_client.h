#ifndef STANDINS_APP_HOST_API_CLIENT_H_
#define STANDINS_APP_HOST_API_CLIENT_H_

// How the application stand-in's exchanges reach the host: one function
// that sends bytes on a channel and later hands over the one answer. The
// engine's C interface sits behind it in the stand-in; tests can put a fake
// there. Platform-neutral.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane_app {

// The host's answer; `data` is null for an empty answer.
using ReplyFunction = std::function<void(const uint8_t* data, size_t size)>;

// Sends `bytes` on `channel` (an absent message when `bytes` is null).
// Returns false when the host has no handler for the channel; `reply` is
// then never called. Otherwise `reply` is called at most once, later, never
// from inside the send.
using SendFunction =
    std::function<bool(const std::string& channel,
                       const std::vector<uint8_t>* bytes, ReplyFunction reply)>;

// Writes one line of the application's report (standard output).
using PrintFunction = std::function<void(const std::string& line)>;

}  // namespace corvane_app

#endif  // STANDINS_APP_HOST_API_CLIENT_H_

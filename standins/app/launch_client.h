#ifndef STANDINS_APP_LAUNCH_CLIENT_H_
#define STANDINS_APP_LAUNCH_CLIENT_H_

// The host's launch API as the Dart side of an application speaks it,
// written from the wire format on wire_value.h (nothing shared with the
// host): the application asks for the arguments of its start on
// kInitialArgumentsChannel (an absent message; the reply is [list of
// strings]) and hears of each later start's arguments on
// kOnArgumentsChannel (the message [list of strings]; it answers []).
// Platform-neutral.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace corvane_app {

extern const char kInitialArgumentsChannel[];
extern const char kOnArgumentsChannel[];

// The arguments in the reply to kInitialArgumentsChannel; false with a
// reason when it is not [list of strings].
bool ParseInitialArgumentsReply(const uint8_t* data, size_t size,
                                std::vector<std::string>* arguments,
                                std::string* error);

// The arguments of a message on kOnArgumentsChannel; false with a reason
// when it is not [list of strings].
bool ParseOnArgumentsMessage(const uint8_t* data, size_t size,
                             std::vector<std::string>* arguments,
                             std::string* error);

// The success answer to a message on kOnArgumentsChannel: [].
std::vector<uint8_t> OnArgumentsSuccessReply();

// Readable text: ["a", "b"] (bytes as they are, between quotes).
std::string DescribeArguments(const std::vector<std::string>& arguments);

}  // namespace corvane_app

#endif  // STANDINS_APP_LAUNCH_CLIENT_H_

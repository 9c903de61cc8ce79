/*
 * Decodes the launch arguments an application gets from its host, either as the reply to its own
 * request or as a message the host sends. Both have the same shape, so both public parsers go
 * through ParseWrappedList.
 */
#include "standins/app/launch_client.h"

#include "standins/app/wire_value.h"

namespace corvane_app {

const char kInitialArgumentsChannel[] =
    "dev.corvane.host.LaunchHostApi.initialArguments";
const char kOnArgumentsChannel[] =
    "dev.corvane.host.LaunchFlutterApi.onArguments";

namespace {

// [list of strings], the shape of both the reply and the message.
bool ParseWrappedList(const uint8_t* data, size_t size,
                      std::vector<std::string>* arguments, std::string* error) {
  WireValue value;
  if (!DecodeMessage(data, size, &value, error)) return false;
  if (!value.is_list() || value.items.size() != 1 ||
      !value.items[0].is_list()) {
    *error = "not [list]: " + Describe(value);
    return false;
  }
  // Cleared only once the outer shape is right: a bad envelope leaves `arguments` untouched, while
  // a bad item leaves the strings before it in place.
  arguments->clear();
  for (const WireValue& item : value.items[0].items) {
    if (!item.is_string()) {
      *error = "not a string: " + Describe(item);
      return false;
    }
    arguments->push_back(item.bytes);
  }
  return true;
}

}  // namespace

bool ParseInitialArgumentsReply(const uint8_t* data, size_t size,
                                std::vector<std::string>* arguments,
                                std::string* error) {
  return ParseWrappedList(data, size, arguments, error);
}

bool ParseOnArgumentsMessage(const uint8_t* data, size_t size,
                             std::vector<std::string>* arguments,
                             std::string* error) {
  return ParseWrappedList(data, size, arguments, error);
}

// Success is an empty list here, unlike the one-element envelope of the Firebase host API.
std::vector<uint8_t> OnArgumentsSuccessReply() {
  return EncodeMessage(WireValue::List({}));
}

std::string DescribeArguments(const std::vector<std::string>& arguments) {
  std::string text = "[";
  for (size_t i = 0; i < arguments.size(); ++i) {
    // The separator goes before all but the first item, so two arguments give ["a", "b"] and none
    // give [].
    if (i > 0) text += ", ";
    text += "\"" + arguments[i] + "\"";
  }
  return text + "]";
}

}  // namespace corvane_app

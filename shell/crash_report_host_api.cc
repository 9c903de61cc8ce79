/*
 * Answers four message channels, one per method, by calling a CrashReportHostApi and packing what
 * it returns into encodable values. Each request runs through one shared wrapper that turns a
 * standard exception into an error reply. Report times kept as text are parsed to Unix seconds
 * first, and times leave here in milliseconds.
 */
#include "shell/crash_report_host_api.h"

#include <cstdio>
#include <exception>
#include <functional>

#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"
#include "flutter/value_channel.h"

namespace {

using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

constexpr char kChannelPrefix[] = "dev.corvane.host.CrashReportHostApi.";

// Three elements, where Success sends one, so the length of the list tells a failure from a
// result.
EncodableValue ErrorReply(const std::string& text) {
  return EncodableValue(EncodableValueList{
      EncodableValue(text), EncodableValue("Error"), EncodableValue()});
}

EncodableValue Success(EncodableValue value) {
  return EncodableValue(EncodableValueList{std::move(value)});
}

int64_t Milliseconds(int64_t seconds) { return seconds * 1000; }

// Computes the reply to one request; a standard error it raises is
// answered with its text.
using Operation = std::function<EncodableValue(const EncodableValue& request)>;

// An empty `operation` removes the method's handler. Otherwise the handler keeps its own copy of
// it, since it runs after this call has returned.
void SetChannel(flutter::BinaryMessenger* messenger, const char* method,
                Operation operation) {
  flutter::ValueChannel channel(
      messenger, std::string(kChannelPrefix) + method,
      &flutter::StandardMessageCodec::ForSerializer());
  if (!operation) {
    channel.SetValueHandler(nullptr);
    return;
  }
  channel.SetValueHandler(
      [operation](const EncodableValue& request, flutter::ValueReply reply) {
        EncodableValue answer;
        try {
          answer = operation(request);
        } catch (const std::exception& error) {
          answer = ErrorReply(error.what());
        }
        // Outside the try block, so a request gets one reply whether the operation returned or
        // threw.
        reply(answer);
      },
      [](const std::string& text, flutter::ValueReply reply) {
        reply(ErrorReply(text));
      });
}

EncodableValue PendingList(const std::vector<CrashDumpFile>& dumps) {
  EncodableValueList list;
  for (const CrashDumpFile& dump : dumps) {
    list.push_back(EncodableValue(EncodableValueMap{
        {EncodableValue("file"), EncodableValue(dump.name)},
        {EncodableValue("time"), EncodableValue(Milliseconds(dump.time))},
        {EncodableValue("size"),
         EncodableValue(static_cast<int64_t>(dump.size))},
    }));
  }
  return EncodableValue(list);
}

EncodableValue SentList(const std::vector<SentCrashReport>& reports) {
  EncodableValueList list;
  for (const SentCrashReport& report : reports) {
    int64_t seconds = 0;
    // A report whose time does not parse is left out of the list; the others are still returned.
    if (!ParseUtcTime(report.time, &seconds)) continue;
    list.push_back(EncodableValue(EncodableValueMap{
        {EncodableValue("file"), EncodableValue(report.dump)},
        {EncodableValue("time"), EncodableValue(Milliseconds(seconds))},
        {EncodableValue("id"), EncodableValue(report.id)},
    }));
  }
  return EncodableValue(list);
}

}  // namespace

// The handlers hold the plain `api` pointer, so `api` must outlive them; a call with null removes
// all four.
void CrashReportHostApi::InstallHandlers(flutter::BinaryMessenger* messenger,
                                         CrashReportHostApi* api) {
  if (api == nullptr) {
    for (const char* method :
         {"pendingReports", "setConsent", "sendNow", "sentReports"}) {
      SetChannel(messenger, method, nullptr);
    }
    return;
  }
  SetChannel(messenger, "pendingReports", [api](const EncodableValue&) {
    return Success(PendingList(api->PendingReports()));
  });
  SetChannel(messenger, "setConsent", [api](const EncodableValue& request) {
    const EncodableValueList& arguments = request.Get<EncodableValueList>();
    // Answers a missing or null argument before it is read as a bool below.
    if (arguments.empty() || arguments[0].IsNull()) {
      return ErrorReply("send_arg unexpectedly null.");
    }
    std::string error;
    if (!api->SetConsent(arguments[0].Get<bool>(), &error)) {
      return ErrorReply(error);
    }
    return Success(EncodableValue());
  });
  SetChannel(messenger, "sendNow", [api](const EncodableValue&) {
    return Success(EncodableValue(api->SendNow()));
  });
  SetChannel(messenger, "sentReports", [api](const EncodableValue&) {
    return Success(SentList(api->SentReports()));
  });
}

// Accepts only the 20-character form, such as 2000-03-01T00:00:00Z. `*unix_seconds` may have been
// changed even when the result is false, so use it only after true.
bool ParseUtcTime(const std::string& text, int64_t* unix_seconds) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // sscanf does not count %n among its 6 results, and this stays 0 unless the scan gets past the
  // Z; that is how a wrong last character is noticed.
  int consumed = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month,
                  &day, &hour, &minute, &second, &consumed) != 6 ||
      consumed != 20 || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  // The inverse of FormatUtcTime, checked against it.
  int64_t y = year - (month <= 2);
  // Years start in March here, which puts the leap day last, and are grouped in eras of 400 years,
  // or 146097 days. Subtracting 399 rounds a negative year down. For 2000-03-01 the era is 5 and
  // the day of the era 0.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t year_of_era = y - era * 400;
  // Counts from March 1 as 0: April 1 gives (153 * 1 + 2) / 5 = 31.
  int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 moves day 0 to 1970-01-01: for 2000-03-01, 5 * 146097 - 719468 = 11017 days.
  int64_t days = era * 146097 + day_of_era - 719468;
  *unix_seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  // Refuses days that the month lacks: 2023-02-30 passes the range checks but computes to
  // 2023-03-02, whose text differs.
  return FormatUtcTime(*unix_seconds) == text;
}

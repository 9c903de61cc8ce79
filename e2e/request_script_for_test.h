#ifndef E2E_REQUEST_SCRIPT_FOR_TEST_H_
#define E2E_REQUEST_SCRIPT_FOR_TEST_H_

// Test helpers: the request files of the application stand-in's script
// mode, and the request storm.

#include <cstdint>
#include <string>
#include <vector>

#include "standins/app/host_api_messages.h"

namespace corvane_e2e {

// One request: an absent message (no bytes at all, what the Dart side sends
// for an operation without arguments) or the given bytes.
struct ScriptRequest {
  std::string channel;
  bool absent = false;
  std::vector<uint8_t> bytes;
};

ScriptRequest Absent(const std::string& channel);
ScriptRequest Bytes(const std::string& channel,
                    const std::vector<uint8_t>& bytes);

// The request file for `requests`, in order.
std::string ScriptText(const std::vector<ScriptRequest>& requests);

// What kind of request a storm request is.
enum class StormKind {
  kWellFormed,
  kRandomBytes,
  kTruncated,
  kWrongTypes,
  kDeepNesting,
  kHugeCount,
  kUnknownType,
};

struct StormRequest {
  ScriptRequest request;
  StormKind kind;
  // For kWellFormed: the index in the set the storm was made from.
  int well_formed_index = -1;
};

// `count` requests across the host-API channels, made from `seed`:
// first each of `well_formed` once, in order, then a random mix in which
// about one request in twenty is again one of `well_formed` and the rest
// are malformed: random bytes, truncations of well-formed requests, wrong
// kinds of arguments, lists nested up to 100000 deep, declared counts far
// beyond the message (up to 2^32 - 1) and undefined type bytes. Requests
// on InitializeApp name no app but `app_name`, so that only well-formed
// requests of that name can create one.
std::vector<StormRequest> MakeStorm(
    uint64_t seed, size_t count, const std::vector<ScriptRequest>& well_formed,
    const std::string& app_name);

// Made-up options whose four required identifiers end in `suffix`
// ("test-api-key-<suffix>" and so on).
corvane_app::FirebaseOptions Options(const std::string& suffix);

}  // namespace corvane_e2e

#endif  // E2E_REQUEST_SCRIPT_FOR_TEST_H_

#ifndef SHELL_HAND_OVER_H_
#define SHELL_HAND_OVER_H_

// The message in which a later start of the program hands its arguments to
// the copy already running (a WM_COPYDATA; shell/single_instance.h):
//
//   kind   kHandOverKind (the message's dwData)
//   bytes  "CVHO", the 16-byte key that the running copy published, then
//          each argument as UTF-16 (little-endian) followed by U+0000
//
// At most kMaxHandOverBytes in all. The key proves that the sender could
// open what the running copy published, which only its user can (see
// single_instance.h). The reader takes nothing else: another kind, more
// bytes, a wrong key, text that is not whole UTF-16 code units ending in
// U+0000, or an unpaired surrogate. Platform-neutral.

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

constexpr uintptr_t kHandOverKind = 0x4F485643;  // "CVHO"
constexpr size_t kMaxHandOverBytes = 64 * 1024;

using HandOverKey = std::array<uint8_t, 16>;

enum class HandOverProblem {
  kNone,
  kOtherKind,  // not a hand-over of ours
  kTooLarge,   // over kMaxHandOverBytes
  kMalformed,  // no header, or text not in whole code units ending in NUL
  kForged,     // a key other than the running copy's
  kNotUtf16,   // an unpaired surrogate
};

// The message for `arguments` with `key`; false when it would be larger
// than kMaxHandOverBytes.
bool EncodeHandOver(const HandOverKey& key,
                    const std::vector<std::u16string>& arguments,
                    std::vector<uint8_t>* message);

// Reads a message of `kind` from `data` (`size` bytes; null when empty).
// On kNone, `arguments` holds the arguments as UTF-8, in order.
HandOverProblem DecodeHandOver(uintptr_t kind, const void* data, size_t size,
                               const HandOverKey& key,
                               std::vector<std::string>* arguments);

// Readable text of a problem, for the log: "larger than 65536 bytes".
const char* DescribeHandOverProblem(HandOverProblem problem);

#endif  // SHELL_HAND_OVER_H_

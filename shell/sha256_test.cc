// Our SHA-256 against the standard's examples and against bcrypt.dll's on
// every length around the block and padding boundaries.
#include "shell/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::string Hex(const uint8_t (&digest)[32]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // The high half of a byte comes first: 0xba gives digits 11 and 10, "ba".
  for (uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

std::string OurHex(const std::string& message) {
  uint8_t digest[32];
  Sha256(message.data(), message.size(), digest);
  return Hex(digest);
}

TEST(Sha256Test, GivesTheStandardsExampleDigests) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The lengths reach different padding cases. After 56 bytes the block has 8 left, too few for
  // the marker byte and the 8-byte length, so a second block follows. A million bytes fill exactly
  // 15625 blocks, and the padding takes one of its own.
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
       "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& test_case : kCases) {
    EXPECT_EQ(OurHex(test_case.message), test_case.digest)
        << "message of " << test_case.message.size() << " bytes";
  }
}

TEST(Sha256Test, AgreesWithTheSystemOnEveryLengthUpToThreeBlocks) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = ::BCryptOpenAlgorithmProvider(
      &algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  ASSERT_EQ(status, 0) << "BCryptOpenAlgorithmProvider: 0x" << std::hex
                       << status;
  std::string message;
  // The message grows by one byte at the end of each round, so it holds `size` bytes here, from 0
  // to 193.
  for (size_t size = 0; size <= 3 * 64 + 1; ++size) {
    uint8_t expected[32] = {};
    // For the empty message, &message[0] is the address of the string's terminator, which is valid
    // to take.
    status = ::BCryptHash(
        algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(&message[0]),
        static_cast<ULONG>(message.size()), expected, sizeof(expected));
    ASSERT_EQ(status, 0) << "BCryptHash: 0x" << std::hex << status;
    EXPECT_EQ(OurHex(message), Hex(expected)) << size << " bytes";
    // The cast keeps the low 8 bits: 11, 48, 85, and at size 7, 270 becomes 14. As 37 is odd, no
    // value repeats within 256 bytes, so swapped or misplaced bytes would change the message.
    message.push_back(static_cast<char>(size * 37 + 11));
  }
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
}

}  // namespace

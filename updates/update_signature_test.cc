/*
 * Checks package signatures and strict Base64 decoding against fixed inputs. Published Ed25519
 * vectors, turned from hex into raw bytes, must verify as they stand and fail after a small
 * change; the Base64 cases pair one good text with near misses of it.
 */
#include "updates/update_signature.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane_update {
namespace {

// Two digits make one byte, so "7f" gives the value 127 and 64 digits give a 32-byte key. An odd
// last digit is dropped, and std::stoi throws on a pair such as "zz".
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// RFC 8032, 7.1, tests 1 and 2.
const std::string kKey1 =
    FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string kSignature1 = FromHex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
    "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
const std::string kKey2 =
    FromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const std::string kSignature2 = FromHex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(UpdateSignatureTest, VerifiesTheReferenceSignatures) {
  // The first vector signs the empty message, so a null pointer with length 0 has to be accepted.
  EXPECT_TRUE(VerifyPackageSignature(nullptr, 0, kSignature1, kKey1));
  const std::string message2 = "\x72";
  EXPECT_TRUE(VerifyPackageSignature(Bytes(message2), 1, kSignature2, kKey2));
}

TEST(UpdateSignatureTest, RefusesAnyChange) {
  const std::string message = "\x72";
  const std::string other = "\x73";
  // Another message, another key, a flipped bit of the signature.
  EXPECT_FALSE(VerifyPackageSignature(Bytes(other), 1, kSignature2, kKey2));
  EXPECT_FALSE(VerifyPackageSignature(Bytes(message), 1, kSignature2, kKey1));
  // An Ed25519 signature is two halves of 32 bytes; these indexes are the first and last byte of
  // each half.
  for (size_t i : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
    std::string flipped = kSignature2;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_FALSE(VerifyPackageSignature(Bytes(message), 1, flipped, kKey2))
        << "byte " << i;
  }
  // Wrong sizes are refused before libsodium sees them.
  EXPECT_FALSE(VerifyPackageSignature(Bytes(message), 1,
                                      kSignature2.substr(0, 63), kKey2));
  EXPECT_FALSE(
      VerifyPackageSignature(Bytes(message), 1, kSignature2, kKey2 + "x"));
  EXPECT_FALSE(VerifyPackageSignature(Bytes(message), 1, "", ""));
}

TEST(UpdateSignatureTest, DecodesStrictBase64Only) {
  std::string bytes;
  ASSERT_TRUE(DecodeBase64Strict("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                                 &bytes));
  ASSERT_EQ(bytes.size(), 32u);
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], char(i));
  // bytes still holds the 32 bytes from above, so this also shows that decoding replaces the old
  // content.
  ASSERT_TRUE(DecodeBase64Strict("", &bytes));
  EXPECT_TRUE(bytes.empty());
  for (const char* text :
       {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",     // no padding
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8= ",   // trailing space
        " AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",   // leading space
        "AAECAwQFBgcICQoLDA0O\nDxAREhMUFRYXGBkaGxwdHh8=",  // a line break
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh_=",    // URL alphabet
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=A",   // after padding
        "A==="}) {
    // "A===" is refused because one digit carries 6 bits, too few for a byte.
    EXPECT_FALSE(DecodeBase64Strict(text, &bytes)) << "\"" << text << "\"";
  }
}

}  // namespace
}  // namespace corvane_update

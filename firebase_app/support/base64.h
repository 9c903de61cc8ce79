#ifndef FIREBASE_APP_SUPPORT_BASE64_H_
#define FIREBASE_APP_SUPPORT_BASE64_H_

#include <cstddef>
#include <string>

namespace firebase {

// Base64 (RFC 4648) of the bytes of `input` into `*output`, with the
// standard alphabet ("+" and "/" for 62 and 63) or the URL-safe one ("-" and
// "_"), with the trailing "=" characters kept (Padded) or removed. `output`
// may be `&input`. False only when `output` is null. Nothing is logged.
bool Base64Encode(const std::string& input, std::string* output);
bool Base64EncodePadded(const std::string& input, std::string* output);
bool Base64EncodeUrlSafe(const std::string& input, std::string* output);
bool Base64EncodeUrlSafePadded(const std::string& input, std::string* output);

// Decodes Base64 text in either alphabet (mixed too), with or without the
// trailing "=" characters. Only canonical text decodes: a length that leaves
// remainder 1 when divided by 4, any other character, "=" anywhere but at
// the end of a text whose length is a multiple of 4, or leftover bits that
// are not zero give false (the content of `*output` is then unspecified).
// `output` may be `&input`. Nothing is logged.
bool Base64Decode(const std::string& input, std::string* output);

// The length of the padded encoding of `input_size` bytes:
// 4 * floor((input_size + 2) / 3).
size_t Base64EncodedSize(size_t input_size);
// The output length that Base64Decode computes for `input` (0 for a length
// that leaves remainder 1 when divided by 4); it does not check the text.
size_t Base64DecodedSize(const std::string& input);

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_BASE64_H_

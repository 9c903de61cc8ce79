#include "shell/hand_over.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'C', 'V', 'H', 'O'};
constexpr size_t kHeaderSize = sizeof(kMagic) + sizeof(HandOverKey);

void AppendUtf8(uint32_t code_point, std::string* text) {
  if (code_point < 0x80) {
    text->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    text->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    text->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    text->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool IsHigh(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool EncodeHandOver(const HandOverKey& key,
                    const std::vector<std::u16string>& arguments,
                    std::vector<uint8_t>* message) {
  size_t size = kHeaderSize;
  for (const std::u16string& argument : arguments) {
    size += 2 * (argument.size() + 1);
    if (size > kMaxHandOverBytes) return false;
  }
  message->assign(size, 0);
  uint8_t* out = message->data();
  std::memcpy(out, kMagic, sizeof(kMagic));
  std::memcpy(out + sizeof(kMagic), key.data(), key.size());
  out += kHeaderSize;
  for (const std::u16string& argument : arguments) {
    for (char16_t unit : argument) {
      *out++ = static_cast<uint8_t>(unit & 0xFF);
      *out++ = static_cast<uint8_t>(unit >> 8);
    }
    out += 2;  // U+0000, already there.
  }
  return true;
}

HandOverProblem DecodeHandOver(uintptr_t kind, const void* data, size_t size,
                               const HandOverKey& key,
                               std::vector<std::string>* arguments) {
  if (kind != kHandOverKind) return HandOverProblem::kOtherKind;
  if (size > kMaxHandOverBytes) return HandOverProblem::kTooLarge;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size < kHeaderSize || bytes == nullptr ||
      std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0) {
    return HandOverProblem::kMalformed;
  }
  // Every byte of the key is compared, so that the time taken says nothing
  // about how much of a guess was right.
  uint8_t difference = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    difference |= bytes[sizeof(kMagic) + i] ^ key[i];
  }
  if (difference != 0) return HandOverProblem::kForged;
  const uint8_t* text = bytes + kHeaderSize;
  size_t text_size = size - kHeaderSize;
  if (text_size % 2 != 0) return HandOverProblem::kMalformed;
  size_t units = text_size / 2;
  auto unit_at = [text](size_t i) {
    return static_cast<uint16_t>(text[2 * i] | (text[2 * i + 1] << 8));
  };
  if (units > 0 && unit_at(units - 1) != 0) return HandOverProblem::kMalformed;
  std::vector<std::string> decoded;
  std::string current;
  for (size_t i = 0; i < units; ++i) {
    uint16_t unit = unit_at(i);
    if (unit == 0) {
      decoded.push_back(std::move(current));
      current.clear();
    } else if (IsHigh(unit)) {
      if (i + 1 >= units || !IsLow(unit_at(i + 1))) {
        return HandOverProblem::kNotUtf16;
      }
      uint16_t low = unit_at(++i);
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &current);
    } else if (IsLow(unit)) {
      return HandOverProblem::kNotUtf16;
    } else {
      AppendUtf8(unit, &current);
    }
  }
  *arguments = std::move(decoded);
  return HandOverProblem::kNone;
}

const char* DescribeHandOverProblem(HandOverProblem problem) {
  switch (problem) {
    case HandOverProblem::kNone:
      return "none";
    case HandOverProblem::kOtherKind:
      return "not a hand-over";
    case HandOverProblem::kTooLarge:
      return "larger than 65536 bytes";
    case HandOverProblem::kMalformed:
      return "malformed";
    case HandOverProblem::kForged:
      return "not from a start of this program by this user (wrong key)";
    case HandOverProblem::kNotUtf16:
      return "not valid UTF-16";
  }
  return "unknown";
}

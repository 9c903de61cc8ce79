/*
 * Reads one flat JSON object of string members into a set of options in a single pass, building no
 * tree. ParseOptionsJson drives a reader that keeps one position in the text: Take consumes
 * punctuation, ReadString decodes names and values, and both move that position forward. The first
 * failure records a message with the offset and ends the parse. Results gather in copies that
 * reach the caller once the whole text has been accepted.
 */
#include "standins/app/options_json.h"

#include <set>
#include <utility>

namespace corvane_app {
namespace {

constexpr char kAppNameMember[] = "app_name";

// Keeps a reference to the text, not a copy, so the text must outlive the reader. position_ never
// passes the text's size, which keeps the subtraction in ReadHex4 from wrapping.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  // Returns false so that a caller can return it directly or chain it in a condition. The offset
  // is where reading stopped: for {"\q"} the message is "unknown escape at offset 4", just past
  // the q.
  bool Fail(const std::string& what) {
    error_ = what + " at offset " + std::to_string(position_);
    return false;
  }
  const std::string& error() const { return error_; }

  void SkipBlanks() {
    while (position_ < text_.size() &&
           (text_[position_] == ' ' || text_[position_] == '\t' ||
            text_[position_] == '\n' || text_[position_] == '\r')) {
      ++position_;
    }
  }

  // Skips blanks, then takes `c` if it comes next.
  bool Take(char c) {
    // Blanks stay consumed when `c` does not follow, so the caller can try another character and a
    // later message points at the unexpected one.
    SkipBlanks();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  bool AtEnd() {
    SkipBlanks();
    return position_ == text_.size();
  }

  bool ReadString(std::string* out) {
    if (!Take('"')) return Fail("expected a string");
    out->clear();
    while (position_ < text_.size()) {
      char c = text_[position_++];
      if (c == '"') return true;
      // Without the cast, a platform with signed char would see UTF-8 bytes such as 0xC3 as
      // negative and refuse them here.
      if (static_cast<unsigned char>(c) < 0x20) {
        return Fail("control character in a string");
      }
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash that ends the text leaves the loop and is reported as an unterminated string.
      if (position_ >= text_.size()) break;
      char escape = text_[position_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          *out += escape;
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u':
          if (!ReadUnicodeEscape(out)) return false;
          break;
        default:
          return Fail("unknown escape");
      }
    }
    return Fail("unterminated string");
  }

 private:
  bool ReadHex4(uint32_t* value) {
    if (text_.size() - position_ < 4) return Fail("short \\u escape");
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[position_++];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return Fail("bad \\u escape");
      *value = *value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  }

  bool ReadUnicodeEscape(std::string* out) {
    uint32_t code = 0;
    if (!ReadHex4(&code)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low = 0;
      if (text_.compare(position_, 2, "\\u") != 0) {
        return Fail("unpaired surrogate");
      }
      position_ += 2;
      if (!ReadHex4(&low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("unpaired surrogate");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return Fail("unpaired surrogate");
    }
    AppendUtf8(code, out);
    return true;
  }

  // The lead byte tells the length and each later byte holds six bits: 0xE9 becomes C3 A9, and
  // 0x1F600 becomes F0 9F 98 80.
  static void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  const std::string& text_;
  size_t position_ = 0;
  std::string error_;
};

}  // namespace

bool ParseOptionsJson(const std::string& text, FirebaseOptions* options,
                      std::string* app_name, std::string* error) {
  JsonReader reader(text);
  // Starting from the caller's values lets members that the text does not name keep what they had.
  FirebaseOptions parsed = *options;
  std::string parsed_name = app_name ? *app_name : std::string();
  std::set<std::string> seen;
  if (!reader.Take('{')) {
    *error = "expected an object";
    return false;
  }
  bool ok = true;
  // The empty object is taken here because the loop demands a member on each pass; that also
  // refuses a comma before the closing brace.
  if (!reader.Take('}')) {
    do {
      std::string member, value;
      if (!reader.ReadString(&member) ||
          (!reader.Take(':') && !reader.Fail("expected ':'")) ||
          !reader.ReadString(&value)) {
        ok = false;
        break;
      }
      if (!seen.insert(member).second) {
        ok = reader.Fail("member \"" + member + "\" twice");
        break;
      }
      int field = FirebaseOptions::FieldIndex(member);
      if (member == kAppNameMember) {
        parsed_name = value;
      } else if (field >= 0) {
        parsed.fields[field] = value;
      } else {
        ok = reader.Fail("unknown member \"" + member + "\"");
        break;
      }
    } while (reader.Take(','));
    // Testing ok first keeps the message of an earlier failure from being overwritten.
    if (ok && !reader.Take('}')) ok = reader.Fail("expected ',' or '}'");
  }
  if (ok && !reader.AtEnd()) ok = reader.Fail("text after the object");
  if (!ok) {
    *error = reader.error();
    return false;
  }
  *options = std::move(parsed);
  if (app_name) *app_name = std::move(parsed_name);
  return true;
}

}  // namespace corvane_app

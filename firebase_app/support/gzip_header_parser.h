#ifndef FIREBASE_APP_SUPPORT_GZIP_HEADER_PARSER_H_
#define FIREBASE_APP_SUPPORT_GZIP_HEADER_PARSER_H_

#include <cstdint>

namespace firebase {

// Finds the end of an RFC 1952 gzip header, which may arrive in pieces: the
// magic bytes and method are checked, the optional extra field, file name,
// comment and header CRC are skipped (not checked).
//
//   GzipHeaderParser parser;
//   const uint8_t* end;
//   if (parser.Consume(data, size, &end) == GzipHeaderParser::kHeaderComplete)
//     ... the deflate stream starts at `end` ...
class GzipHeaderParser {
 public:
  enum Status {
    kHeaderIncomplete = 0,
    kHeaderComplete = 1,
    kHeaderInvalid = 2,
  };

  GzipHeaderParser() { Reset(); }

  // Forgets everything consumed so far.
  void Reset();

  // Consumes the next `length` bytes of the header. kHeaderComplete stores
  // in `*header_end` the first byte after the header (the end of the input
  // when the header ends exactly there); kHeaderIncomplete consumed all of
  // the input and wants the rest in a later call; kHeaderInvalid means the
  // bytes are not a gzip header. A negative `length` is an assertion and
  // gives kHeaderInvalid.
  Status Consume(const uint8_t* bytes, int64_t length,
                 const uint8_t** header_end);

 private:
  int state_;         // Which header byte or field comes next.
  int flags_;         // FHCRC, FEXTRA, FNAME, FCOMMENT bits still to skip.
  int extra_length_;  // Extra-field bytes still to skip.
};

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_GZIP_HEADER_PARSER_H_

/*
 * Tests the way from a HeartbeatLog to its payload text and back: BuildPayloadJson writes the
 * JSON, CompressAndEncode gzips it and turns it into unpadded URL-safe Base64, and
 * DecodeAndDecompress undoes both steps. Apart from the empty JSON, an empty result stands for
 * refusal: a payload dropped for its length or a text that does not decode. Gzip and UrlSafe redo
 * the encoding without the length limit, so tests can build payloads that CompressAndEncode would
 * drop, or damage one between the two steps. Larger records come from fixed arithmetic, so each
 * run sees the same data.
 */
#include "firebase_app/heartbeat/heartbeat_payload.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "firebase_app/support/base64.h"
#include "firebase_app/support/variant.h"
#include "firebase_app/support/variant_json.h"
#include "firebase_app/support/zlib.h"
#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

// The example record: one agent of 16 characters with two dates.
HeartbeatLog Example() {
  HeartbeatLog log;
  // This date must not show up in the payload: kExampleJson holds only the agents and the version.
  log.last_logged_date = "2024-01-03";
  log.heartbeats["test-agent/1.0.0"] = {"2024-01-02", "2024-01-03"};
  return log;
}

constexpr char kExampleJson[] =
    R"({"heartbeats":[{"agent":"test-agent/1.0.0","dates":)"
    R"(["2024-01-02","2024-01-03"]}],"version":"2"})";

// gzip of `bytes` with our own wrapper, or empty text on failure.
std::string Gzip(const std::string& bytes) {
  ZLib zlib;
  zlib.SetGzipMode();
  // The slack covers data that does not shrink and the gzip framing: 95 bytes get 95 + 0 + 40 =
  // 135. out_len carries this capacity into Compress and the length really used out of it.
  std::string out(bytes.size() + bytes.size() / 1000 + 40, '\0');
  uint32_t out_len = static_cast<uint32_t>(out.size());
  if (zlib.Compress(reinterpret_cast<uint8_t*>(&out[0]), &out_len,
                    reinterpret_cast<const uint8_t*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size())) != Z_OK) {
    return std::string();
  }
  out.resize(out_len);
  return out;
}

std::string UrlSafe(const std::string& bytes) {
  std::string text;
  // A failure is recorded but does not leave the helper, so the caller goes on with the text as it
  // is.
  EXPECT_TRUE(Base64EncodeUrlSafe(bytes, &text));
  return text;
}

std::string Decoded(const std::string& text) {
  std::string bytes;
  EXPECT_TRUE(Base64Decode(text, &bytes)) << text;
  return bytes;
}

// Puts the number together from the highest byte, at + 3, down to `at`: 5F 00 00 00 gives 95. The
// cast keeps a byte of 0x80 or more from spreading its sign into the higher bits. Four bytes must
// exist from `at` on.
uint32_t LittleEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  }
  return value;
}

// `agents` made-up user agents with 30 dates each.
HeartbeatLog ManyAgents(int agents) {
  HeartbeatLog log;
  for (int a = 0; a < agents; ++a) {
    std::vector<std::string>& dates =
        log.heartbeats["test-agent/" + std::to_string(a) + ".0.0 example-lib/" +
                       std::to_string(a * 7 % 13) + ".1"];
    for (int d = 1; d <= 30; ++d) {
      // The day runs from 1 to 28 and then carries into the month: a + d = 28 gives 2024-02-01.
      // From a + d = 336 on the month passes 12; the dates serve only as text here.
      char date[32];
      std::snprintf(date, sizeof(date), "2024-%02d-%02d", 1 + (a + d) / 28,
                    1 + (a + d) % 28);
      dates.push_back(date);
    }
  }
  return log;
}

TEST(HeartbeatPayloadTest, BuildPayloadJson) {
  // Byte order puts "B" (0x42) before "a" (0x61). Texts with a zero byte inside are built with an
  // explicit length, 11 and 25, because a plain literal would end at the zero before
  // BuildPayloadJson saw the rest.
  const struct {
    const char* name;
    HeartbeatLog log;
    std::string json;
  } cases[] = {
      {"example", Example(), kExampleJson},
      {"nothing stored", HeartbeatLog{"2024-01-03", {}},
       R"({"heartbeats":[],"version":"2"})"},
      {"agents in byte order, empty date list kept",
       HeartbeatLog{"", {{"b", {"2024-01-01"}}, {"B", {}}, {"a", {}}}},
       R"({"heartbeats":[{"agent":"B","dates":[]},{"agent":"a","dates":[]},)"
       R"({"agent":"b","dates":["2024-01-01"]}],"version":"2"})"},
      {"texts end at their first zero byte, empty texts kept",
       HeartbeatLog{"",
                    {{"", {"", std::string("2024-01\0-02", 11)}},
                     {std::string("z\0/1.0.0 example-lib/22.1", 25), {}}}},
       R"({"heartbeats":[{"agent":"","dates":["","2024-01"]},)"
       R"({"agent":"z","dates":[]}],"version":"2"})"},
      {"texts of kilobytes",
       HeartbeatLog{"",
                    {{std::string(3000, 'a'),
                      {"2024-01-02", std::string(1500, 'd') + "\"",
                       std::string(1021, 'e')}}}},
       R"({"heartbeats":[{"agent":")" + std::string(3000, 'a') +
           R"(","dates":["2024-01-02",")" + std::string(1500, 'd') +
           R"(\"",")" + std::string(1021, 'e') + R"("]}],"version":"2"})"},
      {"escaped agent, longer than a small string",
       HeartbeatLog{"",
                    {{"q\"\\\t\x01 caf\xC3\xA9/1.0.0 example-lib/22.1",
                      {"2024-02-29"}}}},
       R"({"heartbeats":[{"agent":"q\"\\\t\u0001 caf\u00E9/1.0.0 )"
       R"(example-lib/22.1","dates":["2024-02-29"]}],"version":"2"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildPayloadJson(c.log), c.json) << c.name;
  }
  EXPECT_EQ(std::string(kExampleJson).size(), 95u);
}

// Forty agents with a text that needs escaping at a shifting offset in the
// agent and in one of its dates; agent 7 has no dates. `json` receives the
// text the payload must be, written out piece by piece.
HeartbeatLog EscapingAgents(std::string* json) {
  // Texts that need care in JSON, and how the payload writes them. A text
  // ends at its first zero byte.
  const struct {
    // A std::string rather than a char pointer, so that "cut\0tail" keeps all its 8 bytes.
    std::string text;
    std::string json;
  } kEscapes[] = {
      {"q\"uote", R"(q\"uote)"},
      {"back\\slash/", R"(back\\slash/)"},
      {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {"\x01\x1F\x7F ~", R"(\u0001\u001F\u007F ~)"},
      {"caf\xC3\xA9", R"(caf\u00E9)"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", R"(\u20AC\uD83D\uDE00)"},
      {"\xFF\xC3(\xC0\xAF", R"(\xFF\xC3(\xC0\xAF)"},
      {"\xED\xA0\x80\xF4\x90\x80\x80", R"(\xED\xA0\x80\xF4\x90\x80\x80)"},
      {"\xC3\xA9\x01\"\xE2\x82", R"(\u00E9\u0001\"\xE2\x82)"},
      {std::string("cut\0tail", 8), "cut"},
      {"", ""},
      {"plain", "plain"},
  };

  constexpr int kEscapeCount = sizeof(kEscapes) / sizeof(kEscapes[0]);
  HeartbeatLog log;
  log.last_logged_date = "2024-02-03";
  *json = R"({"heartbeats":[)";
  for (int a = 0; a < 40; ++a) {
    // Zero-padded, so that map order is the order of `a`.
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "test-agent-%02d/", a);
    // Zero to eight fill characters shift what follows. The 12 escapes and the 9 lengths repeat
    // together only after 36 agents, so entry 0 stands behind 0, 3 and 6 of them for agents 0, 12
    // and 24.
    const std::string head = prefix + std::string(a % 9, 'x');
    const auto& in_agent = kEscapes[a % kEscapeCount];
    // Five entries further on, so an agent carries two different texts: agent 0 has entry 0 in its
    // name and entry 5 in a date.
    const auto& in_date = kEscapes[(a + 5) % kEscapeCount];
    // Indexing creates the map entry at once, so agent 7 is present with an empty list although
    // the loop below adds nothing.
    std::vector<std::string>& dates =
        log.heartbeats[head + in_agent.text + " example-lib/1.0"];
    *json += a == 0 ? R"({"agent":")" : R"(,{"agent":")";
    *json += head + in_agent.json;
    // The zero byte cuts off the suffix too: "cut\0tail example-lib/1.0" is expected to end after
    // "cut".
    if (in_agent.text.find('\0') == std::string::npos) {
      *json += " example-lib/1.0";
    }
    *json += R"(","dates":[)";
    for (int d = 1; a != 7 && d <= 30; ++d) {
      char date[32];
      std::snprintf(date, sizeof(date), "2024-%02d-%02d", 1 + d / 28,
                    1 + d % 28);
      if (d != 1) *json += ',';
      // The date with the special text moves with the agent: it is the first for agent 0 and the
      // second for agents 1 and 31.
      if (d == 1 + a % 30) {
        dates.push_back(date + in_date.text + "-day");
        *json += '"' + (date + in_date.json);
        if (in_date.text.find('\0') == std::string::npos) *json += "-day";
        *json += '"';
      } else {
        dates.push_back(date);
        *json += '"' + std::string(date) + '"';
      }
    }
    *json += "]}";
  }
  *json += R"(],"version":"2"})";
  return log;
}

// The payload document as a Variant tree: agents in map order, each a map of
// "agent" and "dates".
Variant PayloadTree(const HeartbeatLog& log) {
  std::vector<Variant> heartbeats;
  for (const auto& agent : log.heartbeats) {
    std::vector<Variant> dates(agent.second.begin(), agent.second.end());
    heartbeats.push_back(
        std::map<Variant, Variant>{{Variant("agent"), Variant(agent.first)},
                                   {Variant("dates"), Variant(dates)}});
  }
  // The map sorts its keys, and "heartbeats" before "version", like "agent" before "dates", is
  // also the order BuildPayloadJson writes. The two texts can only be equal because of that.
  return std::map<Variant, Variant>{{Variant("heartbeats"), heartbeats},
                                    {Variant("version"), Variant("2")}};
}

TEST(HeartbeatPayloadTest, FortyAgentsWithEscapes) {
  std::string json;
  const HeartbeatLog log = EscapingAgents(&json);
  // Two agents with the same key would merge and leave fewer than forty.
  ASSERT_EQ(log.heartbeats.size(), 40u);
  EXPECT_EQ(BuildPayloadJson(log), json);
  // The same text as the general Variant writer's.
  EXPECT_EQ(VariantToJson(PayloadTree(log)), json);
}

TEST(HeartbeatPayloadTest, ExamplePayloadIsUrlSafeAndRestores) {
  const std::string payload = CompressAndEncode(kExampleJson);
  ASSERT_FALSE(payload.empty());
  // "=" is not in the set, so padding would fail here as well.
  EXPECT_EQ(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "abcdefghijklmnopqrstuvwxyz"
                                      "0123456789-_"),
            std::string::npos)
      << payload;
  EXPECT_EQ(DecodeAndDecompress(payload), kExampleJson);

  // The same payload in the standard alphabet with its "=" restores too.
  std::string padded;
  ASSERT_TRUE(Base64EncodePadded(Decoded(payload), &padded));
  EXPECT_EQ(DecodeAndDecompress(padded), kExampleJson);
}

TEST(HeartbeatPayloadTest, PayloadIsAGzipMember) {
  const std::string json = kExampleJson;
  const std::string gzip = Decoded(CompressAndEncode(json));
  // Header and trailer of a gzip member take 10 + 8 bytes. More than 18 means that compressed data
  // lies between them and that the reads below stay in range.
  ASSERT_GT(gzip.size(), 18u);
  EXPECT_EQ(gzip.substr(0, 10),
            std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF", 10));
  const uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(json.data()), json.size());
  // The trailer describes the uncompressed text: first its CRC-32, then its length, 95 for the
  // example.
  EXPECT_EQ(LittleEndian32(gzip, gzip.size() - 8), crc);
  EXPECT_EQ(LittleEndian32(gzip, gzip.size() - 4), json.size());
}

TEST(HeartbeatPayloadTest, EmptyJsonRestores) {
  const std::string payload = CompressAndEncode("");
  // Even no input yields a header and a trailer, so an empty payload here would mean that it was
  // dropped.
  ASSERT_FALSE(payload.empty());
  EXPECT_EQ(DecodeAndDecompress(payload), "");
}

TEST(HeartbeatPayloadTest, GrowingRecordPassesTheLengthLimit) {
  std::string last_payload;
  int agents = 1;
  for (;; ++agents) {
    // Ends the loop should the limit never take effect.
    ASSERT_LT(agents, 400) << "the payload never grew past the limit";
    const std::string json = BuildPayloadJson(ManyAgents(agents));
    const std::string payload = CompressAndEncode(json);
    if (payload.empty()) {
      // Dropped for its length alone: the encoding itself works.
      EXPECT_GT(UrlSafe(Gzip(json)).size(), kMaxPayloadLength);
      break;
    }
    EXPECT_LE(payload.size(), kMaxPayloadLength);
    EXPECT_EQ(DecodeAndDecompress(payload), json) << agents << " agents";
    last_payload = payload;
  }
  // At least one record must have fitted, otherwise last_payload was never set.
  EXPECT_GT(agents, 1);
  // Longer records stay dropped.
  EXPECT_EQ(CompressAndEncode(BuildPayloadJson(ManyAgents(agents + 5))), "");
  // Repetitive agents add little each, so the last payload that fits must come within 100
  // characters of the limit; a limit applied too early would show here.
  EXPECT_GT(last_payload.size(), kMaxPayloadLength - 100);
}

// One agent whose text of `length` made-up letters and digits barely
// compresses, so that the gzip size follows the length closely.
HeartbeatLog OneNoisyAgent(size_t length) {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint32_t state = 12345;
  std::string agent;
  for (size_t i = 0; i < length; ++i) {
    // Unsigned overflow wraps, so the sequence is fixed and a longer agent begins with the text of
    // a shorter one. The high half is used because the low bits of such a generator repeat
    // quickly. The first state is 3554416254; shifted it is 54236, and 54236 % 62 = 48 picks 'w'.
    state = state * 1103515245u + 12345u;
    agent += kCharacters[(state >> 16) % (sizeof(kCharacters) - 1)];
  }
  HeartbeatLog log;
  log.heartbeats[agent] = {"2024-01-02"};
  return log;
}

// The JSON text of the first noisy record whose gzip is `size` bytes long.
std::string JsonOfGzipSize(size_t size) {
  // One of 62 characters carries just under 6 bits, so the gzip grows by about three quarters of a
  // byte per character. That makes it unlikely to skip a size, and about 1000 characters reach 768
  // bytes, well below the bound of 4 * size.
  for (size_t length = 1; length < 4 * size; ++length) {
    const std::string json = BuildPayloadJson(OneNoisyAgent(length));
    if (Gzip(json).size() == size) return json;
  }
  ADD_FAILURE() << "no noisy record compresses to " << size << " bytes";
  return std::string();
}

// 768 gzip bytes are the most that fit: 1024 characters. One byte more
// takes 1026 (unpadded Base64 has no length of 4k + 1).
TEST(HeartbeatPayloadTest, LengthLimitIsInclusive) {
  const std::string at_limit = JsonOfGzipSize(768);
  const std::string payload = CompressAndEncode(at_limit);
  EXPECT_EQ(payload.size(), kMaxPayloadLength);
  EXPECT_EQ(DecodeAndDecompress(payload), at_limit);

  const std::string over_limit = JsonOfGzipSize(769);
  // 769 bytes are 256 groups of three and one byte left, so 1024 + 2 characters. It shows that the
  // record encodes properly and is dropped for its length.
  EXPECT_EQ(UrlSafe(Gzip(over_limit)).size(), kMaxPayloadLength + 2);
  EXPECT_EQ(CompressAndEncode(over_limit), "");
}

// The example's gzip is 99 bytes, a multiple of 3: no padding could show.
TEST(HeartbeatPayloadTest, NoPaddingWhateverTheGzipLength) {
  // The sizes leave 1, 2, 0, 1 and 2 bytes after the last group of three. For 100 bytes the
  // formula gives 402 / 3 = 134, which is 33 * 4 + 2.
  for (size_t gzip_size : {100, 101, 102, 400, 401}) {
    const std::string json = JsonOfGzipSize(gzip_size);
    const std::string payload = CompressAndEncode(json);
    EXPECT_EQ(payload.find('='), std::string::npos) << payload;
    // 4 characters per 3 bytes, and 2 or 3 for the 1 or 2 bytes left.
    EXPECT_EQ(payload.size(), (4 * gzip_size + 2) / 3) << gzip_size;
    EXPECT_EQ(DecodeAndDecompress(payload), json) << gzip_size;
  }
}

TEST(HeartbeatPayloadTest, RestoresJsonLargerThanTheCompressedGuess) {
  // Far more than m + m / 1000 + 40 for its few hundred gzip bytes.
  HeartbeatLog log;
  // One repeated letter keeps the payload within the limit although the JSON is over 600000 bytes.
  // A payload of 1024 characters holds at most 768 gzip bytes, for which the guess is 808.
  log.heartbeats[std::string(600000, 'a')] = {"2024-01-02"};
  const std::string json = BuildPayloadJson(log);
  const std::string payload = CompressAndEncode(json);
  ASSERT_FALSE(payload.empty());
  EXPECT_LE(payload.size(), kMaxPayloadLength);
  const size_t m = Decoded(payload).size();
  EXPECT_GT(json.size(), m + m / 1000 + 40);
  EXPECT_EQ(DecodeAndDecompress(payload), json);
}

TEST(HeartbeatPayloadTest, DecodedSizeIsCappedByTheTrailer) {
  const std::string at_cap(kMaxDecodedPayloadSize, '\0');
  EXPECT_EQ(DecodeAndDecompress(UrlSafe(Gzip(at_cap))), at_cap);
  // One byte over the cap is refused as a whole, not cut down to the cap.
  const std::string over_cap(kMaxDecodedPayloadSize + 1, '\0');
  EXPECT_EQ(DecodeAndDecompress(UrlSafe(Gzip(over_cap))), "");
}

TEST(HeartbeatPayloadTest, DecodeAndDecompressRejects) {
  const std::string gzip = Gzip(kExampleJson);
  std::string changed_last = gzip;
  // The last byte is the highest of the stated length, so 95 turns into 95 + 2^24.
  changed_last.back() ^= 1;
  std::string changed_crc = gzip;
  changed_crc[gzip.size() - 8] ^= 1;
  std::string smaller_length = gzip;
  // The stated length drops from 95 to 94 while the data still expands to 95 bytes.
  smaller_length[gzip.size() - 4] -= 1;
  std::string huge_length = gzip;
  huge_length.replace(gzip.size() - 4, 4, std::string("\x00\x00\x00\x80", 4));
  ZLib zlib;  // zlib framing instead of gzip.
  std::string zlib_framed(200, '\0');
  uint32_t zlib_len = static_cast<uint32_t>(zlib_framed.size());
  // Unless this succeeds, the zlib case would be rejected for the wrong reason.
  ASSERT_EQ(
      zlib.Compress(reinterpret_cast<uint8_t*>(&zlib_framed[0]), &zlib_len,
                    reinterpret_cast<const uint8_t*>(kExampleJson),
                    sizeof(kExampleJson) - 1),
      Z_OK);
  zlib_framed.resize(zlib_len);

  // Texts made with UrlSafe are proper Base64, so their refusal has to come from the gzip checks.
  // The appended "A" turns the example's 132 characters into 133, a length of 4k + 1.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty text", ""},
      {"not Base64", CompressAndEncode(kExampleJson) + "!"},
      {"one character too many", CompressAndEncode(kExampleJson) + "A"},
      {"plain JSON", UrlSafe(kExampleJson)},
      {"zlib framing", UrlSafe(zlib_framed)},
      {"changed last byte", UrlSafe(changed_last)},
      {"changed CRC", UrlSafe(changed_crc)},
      {"trailer states less", UrlSafe(smaller_length)},
      {"trailer states 2 GiB", UrlSafe(huge_length)},
      {"cut trailer", UrlSafe(gzip.substr(0, gzip.size() - 1))},
      {"extra byte after the trailer", UrlSafe(gzip + '\0')},
      {"header only", UrlSafe(gzip.substr(0, 10))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAndDecompress(c.text), "") << c.name;
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase

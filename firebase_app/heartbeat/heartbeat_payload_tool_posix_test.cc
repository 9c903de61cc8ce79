// Cross-checks the heartbeat payload against the system's own base64 and
// gzip tools, independently of our decoders.

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "firebase_app/heartbeat/heartbeat_payload.h"
#include "firebase_app/temp_dir_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

struct CommandResult {
  // Stays -1 when the command could not be started or waited for, or when a signal ended it, so no
  // such run passes for exit code 0.
  int exit_code = -1;
  std::string output;
};

// Runs `command` through the shell and collects its standard output.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command << ": errno " << errno << " "
                           << strerror(errno);
  // The check above does not leave the function, and fread needs a real stream.
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    // Appending by count keeps zero bytes in the output.
    result.output.append(buffer, n);
  }
  int status = pclose(pipe);
  EXPECT_NE(status, -1) << command << ": errno " << errno << " "
                        << strerror(errno);
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Holds only for paths that contain no single quote themselves.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Records of different sizes, with text that needs escaping.
HeartbeatLog Sample(int agents) {
  HeartbeatLog log;
  log.last_logged_date = "2024-03-01";
  for (int a = 0; a < agents; ++a) {
    std::vector<std::string>& dates =
        log.heartbeats["test-agent/" + std::to_string(a) +
                       ".0.0 \"caf\xC3\xA9\"\t\xF0\x9F\x98\x80"];
    for (int d = 1; d <= 9; ++d) {
      // `d` and `a` must each be one digit to give a date of ten characters: agent 4 ends with
      // 2024-09-14.
      dates.push_back("2024-0" + std::to_string(d) + "-1" + std::to_string(a));
    }
  }
  return log;
}

TEST(HeartbeatPayloadToolTest, SystemToolsDecodeOurPayload) {
  // Zero agents covers the payload with an empty "heartbeats" list.
  for (int agents : {0, 1, 5}) {
    const std::string json = BuildPayloadJson(Sample(agents));
    std::string text = CompressAndEncode(json);
    ASSERT_FALSE(text.empty()) << agents;
    // The standard alphabet and padding, which base64 -d wants.
    for (char& c : text) {
      if (c == '-') c = '+';
      if (c == '_') c = '/';
    }
    while (text.size() % 4 != 0) text += '=';
    ScopedTempDir dir;
    dir.WriteFile("payload.b64", text);
    const std::string gzip_path = dir.Utf8("payload.gz");
    // The order of the redirections matters: standard error first joins the pipe, then standard
    // output alone moves to the file. The other way round, error messages would end up in the gzip
    // file.
    CommandResult base64 =
        RunCommand("base64 -d " + Quoted(dir.Utf8("payload.b64")) + " 2>&1 > " +
                   Quoted(gzip_path));
    ASSERT_EQ(base64.exit_code, 0) << agents << " " << base64.output;
    CommandResult test = RunCommand("gzip -t " + Quoted(gzip_path) + " 2>&1");
    EXPECT_EQ(test.exit_code, 0) << agents << " " << test.output;
    // Standard error is not merged here, because the output must equal the JSON byte for byte.
    CommandResult decompressed = RunCommand("gzip -dc " + Quoted(gzip_path));
    EXPECT_EQ(decompressed.exit_code, 0) << agents;
    EXPECT_EQ(decompressed.output, json) << agents;
  }
}

TEST(HeartbeatPayloadToolTest, WeDecodeThePayloadOfTheSystemTools) {
  const std::string json = BuildPayloadJson(Sample(3));
  ScopedTempDir dir;
  const std::string path = dir.Utf8("payload.json");
  dir.WriteFile("payload.json", json);
  // From a named file gzip stores the name (FNAME) in the header.
  const std::string gzip_path = dir.Utf8("payload.json.gz");
  // Read from standard input, gzip has no name to store, so the two commands give headers with and
  // without one, at the strongest and the fastest level.
  for (const std::string& gzip :
       {"gzip -c -9 " + Quoted(path), "gzip -c -1 < " + Quoted(path)}) {
    CommandResult compressed =
        RunCommand(gzip + " 2>&1 > " + Quoted(gzip_path));
    ASSERT_EQ(compressed.exit_code, 0) << gzip << " " << compressed.output;
    // -w0 turns off line wrapping, which would put newlines into the text.
    CommandResult encoded = RunCommand("base64 -w0 " + Quoted(gzip_path));
    ASSERT_EQ(encoded.exit_code, 0) << gzip;
    // The URL-safe alphabet without "=".
    std::string text;
    for (char c : encoded.output) {
      if (c == '=') continue;
      text += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    EXPECT_EQ(DecodeAndDecompress(text), json) << gzip;
    // The tool's own output, with "+", "/" and any "=" left in place, must decode just like the
    // URL-safe form.
    EXPECT_EQ(DecodeAndDecompress(encoded.output), json) << gzip;
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase

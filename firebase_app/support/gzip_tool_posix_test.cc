// Cross-checks our gzip framing against the system's gzip tool.

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/support/zlib.h"
#include "firebase_app/temp_dir_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Bytes = std::vector<uint8_t>;

// The exit code stays -1 unless the command ended by itself, so a failed popen or pclose, or death
// by a signal, never looks like success.
struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// Runs `command` through the shell and collects its standard output.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void; the early
  // return below does the stopping.
  EXPECT_NE(pipe, nullptr) << command << ": errno " << errno << " "
                           << strerror(errno);
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  // Reads to the end before pclose, so the command is not cut off while still writing. Appending
  // by count keeps zero bytes, which decompressed data may contain.
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    result.output.append(buffer, n);
  }
  int status = pclose(pipe);
  EXPECT_NE(status, -1) << command << ": errno " << errno << " "
                        << strerror(errno);
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Keeps the shell from splitting or expanding the path, which must not contain a single quote
// itself.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Highly repetitive text followed by every byte value once, so both long matches and arbitrary
// binary bytes, zero included, go through the compressor.
Bytes Sample() {
  const std::string json =
      R"({"heartbeats":[{"agent":"test-agent/1.0.0","dates":)"
      R"(["2024-01-02","2024-01-03"]}],"version":"2"})";
  Bytes bytes;
  for (int i = 0; i < 200; ++i)
    bytes.insert(bytes.end(), json.begin(), json.end());
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

TEST(GzipToolTest, SystemGzipAcceptsOurOutput) {
  const Bytes inputs[] = {{}, Sample()};
  for (const Bytes& input : inputs) {
    ZLib zlib;
    zlib.SetGzipMode();
    // Leaves room for framing and for data that does not shrink: empty input still gets 40 bytes.
    Bytes out(input.size() + input.size() / 1000 + 40);
    // Holds the room on the way in and the compressed size afterwards, which bounds what is
    // written to the file.
    uint32_t out_len = static_cast<uint32_t>(out.size());
    ASSERT_EQ(zlib.Compress(out.data(), &out_len, input.data(),
                            static_cast<uint32_t>(input.size())),
              Z_OK);
    ScopedTempDir dir;
    const std::string path = dir.Utf8("ours.gz");
    dir.WriteFile("ours.gz", std::string(out.begin(), out.begin() + out_len));

    // RunCommand collects standard output only, so the redirection brings gzip's complaint into
    // the failure message. The next command goes without it, to keep messages out of the data
    // being compared.
    CommandResult test = RunCommand("gzip -t " + Quoted(path) + " 2>&1");
    EXPECT_EQ(test.exit_code, 0) << test.output;
    CommandResult decompressed = RunCommand("gzip -dc " + Quoted(path));
    EXPECT_EQ(decompressed.exit_code, 0);
    EXPECT_EQ(decompressed.output, std::string(input.begin(), input.end()));
  }
}

TEST(GzipToolTest, WeReadTheSystemGzipOutput) {
  const Bytes input = Sample();
  ScopedTempDir dir;
  const std::string path = dir.Utf8("example.json");
  dir.WriteFile("example.json", std::string(input.begin(), input.end()));
  // A named file: gzip stores its name (FNAME) in the header.
  for (const char* level : {"-1", "-9"}) {
    // With -c gzip writes to standard output and leaves the file in place for the second level.
    CommandResult compressed =
        RunCommand(std::string("gzip -c ") + level + " " + Quoted(path));
    ASSERT_EQ(compressed.exit_code, 0);
    // Ten fixed header bytes and an eight-byte trailer already make 18, so real output is longer,
    // and reading index 3 (the flags) is within bounds.
    ASSERT_GT(compressed.output.size(), 18u);
    EXPECT_EQ(compressed.output[3] & 0x08, 0x08) << "no file name stored";

    const Bytes gzip(compressed.output.begin(), compressed.output.end());
    ZLib zlib;
    zlib.SetGzipMode();
    std::unique_ptr<uint8_t[]> out;
    // The largest size accepted, far above the sample; on success it becomes the actual size.
    uint32_t out_len = 1 << 20;
    ASSERT_EQ(zlib.UncompressGzipToNewBuffer(&out, &out_len, gzip.data(),
                                             gzip.size()),
              Z_OK);
    EXPECT_EQ(Bytes(out.get(), out.get() + out_len), input);
  }
}

}  // namespace
}  // namespace firebase

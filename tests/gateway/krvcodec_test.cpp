/*
 * Runs the krvcodec program and compares its exit code, its output and the files it writes with
 * values worked out by hand. The fixture gives a test its own directory; the test puts input files
 * there, starts the tool through Krv and reads the results back. One pair of tests covers encoding
 * a block of units, the other covers decoding a recorded client stream into a picture.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gateway/client_stream.h"
#include "tests/gateway/tool_run.h"

namespace showcast::gateway {
namespace {

using testing::Bytes;
namespace fs = std::filesystem;

using testing::RunTool;
using testing::ToolRun;

class Krvcodec : public ::testing::Test {
 protected:
  // The directory carries the running test's name, so tests of this fixture don't meet in one
  // place. It is cleared first because a run that was killed never reached TearDown.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("krvcodec-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // tool is started on it.
  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as empty, so a missing output shows up as a mismatch
  // wherever bytes are expected.
  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Arguments are our own file names in a fresh directory, never outside text.
  ToolRun Krv(const std::string& args) const {
    return RunTool(std::string(KRVCODEC_PATH) + " " + args, PathOf("stderr.txt"));
  }

  fs::path dir_;
};

TEST_F(Krvcodec, EncodePrintsResultAndWritesPayload) {
  struct Case {
    int unit;
    Bytes in;
    std::string code;
    Bytes out;
  };
  // A header byte below 0x80 counts literal units, and one with 0x80 set counts repeats of the
  // unit after it: ten zeros become 0x8A (0x80 + 10) and 0x00. The second input would grow if
  // packed (02 A B, 82 C, 83 D, 01 E is 9 bytes against 8), so it is expected unchanged under code
  // 16. With two-byte units, AA BB is two literals and CC CC CC a run of three.
  const Case cases[] = {
      {1, Bytes(10, 0), "0\n", {0x8A, 0x00}},
      {1,
       {'A', 'B', 'C', 'C', 'D', 'D', 'D', 'E'},
       "16\n",
       {'A', 'B', 'C', 'C', 'D', 'D', 'D', 'E'}},
      {2,
       {'A', 'A', 'B', 'B', 'C', 'C', 'C', 'C', 'C', 'C'},
       "1\n",
       {0x02, 'A', 'A', 'B', 'B', 0x83, 'C', 'C'}},
  };
  for (const Case& c : cases) {
    WriteFile("in.bin", c.in);
    const ToolRun run = Krv("encode --unit " + std::to_string(c.unit) + " " + PathOf("in.bin") +
                            " " + PathOf("out.bin"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.code);
    EXPECT_EQ(ReadFile("out.bin"), c.out);
  }
}

TEST_F(Krvcodec, EncodeRefusesBadUnitAndMissingInput) {
  // The input exists and can be read, so the first refusal can only be about the unit; the second
  // call uses a valid unit and lacks only the file.
  WriteFile("in.bin", Bytes(4));
  EXPECT_NE(Krv("encode --unit 4 " + PathOf("in.bin") + " " + PathOf("out.bin")).exitCode, 0);
  const ToolRun missing = Krv("encode --unit 1 " + PathOf("nope.bin") + " " + PathOf("out.bin"));
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

TEST_F(Krvcodec, DecodeStreamWritesPngAndRawScreen) {
  testing::ClientStream client(16, 4, 2);
  client.Info();
  // Four by two pixels of three bytes make 24 bytes, bottom row first. The pixel 0, 0, 255 is
  // blue, green, red and so must come out as RGB 255, 0, 0.
  client.Full({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 255, 0, 255, 0, 255, 0, 0, 9, 9, 9});
  client.DeltaBand({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 2);  // bottom row goes black
  WriteFile("stream.krv", client.bytes());

  const ToolRun run = Krv("decode-stream " + PathOf("stream.krv") + " --colour-code 8 --png " +
                          PathOf("screen.png") + " --raw " + PathOf("screen.raw"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile("screen.raw"), client.ScreenPixels());

  png_image image;
  // libpng's simplified reader wants the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, PathOf("screen.png").c_str()), 0);
  // The format is chosen after the header is read and before the size is computed, since
  // PNG_IMAGE_SIZE depends on it: 4 x 2 x 3 = 24 bytes.
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 2u);
  // Top row first in the image: the stream's second row, blue-green-red turned into RGB.
  EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 12),
            (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}));
  // The bottom row held 1 to 12 after the full frame, so zeros here show that the delta was
  // applied too.
  EXPECT_EQ(Bytes(rgb.begin() + 12, rgb.end()), Bytes(12, 0));
}

TEST_F(Krvcodec, DecodeStreamNamesWhyAStreamIsMalformed) {
  testing::ClientStream client(8, 4, 2);
  client.Full(Bytes(16, 7));
  Bytes truncated = client.bytes();
  // One byte short, the message still begins properly but never completes, unlike the junk file,
  // whose first bytes already fit no message.
  truncated.pop_back();
  WriteFile("truncated.krv", truncated);
  WriteFile("junk.krv", Bytes{'G', 'E', 'T', ' ', '/'});
  struct Case {
    const char* file;
    const char* reason;
  };
  for (const Case& c : {Case{"truncated.krv", "stream ends inside a message"},
                        Case{"junk.krv", "bytes that begin no known message"}}) {
    const ToolRun run =
        Krv("decode-stream " + PathOf(c.file) + " --colour-code 8 --png " + PathOf("screen.png"));
    EXPECT_NE(run.exitCode, 0) << c.file;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Both cases name the same picture, so one left behind by either would be caught.
    EXPECT_FALSE(fs::exists(PathOf("screen.png")));
  }
}

}  // namespace
}  // namespace showcast::gateway

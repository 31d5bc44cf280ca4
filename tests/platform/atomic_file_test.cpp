// The files our programs write and read: whatever is found at the path (a FIFO, a device, a link,
// a folder, a link planted where the temporary file goes), nothing but a regular file is ever
// replaced, a replaced file keeps its mode, and a reader that wants a small regular file is never
// made to wait, follow a link or read without end.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace showcast::platform;
namespace fs = std::filesystem;

constexpr WriteRules kOwnFile{};
constexpr WriteRules kUserOutput{.existing = ExistingFile::kSpecialInPlace};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

// The reading end of a FIFO, open before anything writes to it; what was written waits in the
// pipe until Drain.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  ~FifoReader() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  std::string Drain() const {
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int fd_;
};

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path At(const std::string& name) const { return folder_ / name; }

  // A character device of /dev/null's kind inside the test's own folder, when the test may make
  // one (root, on a file system that allows devices); nothing otherwise.
  std::optional<fs::path> PrivateNullDevice() const {
    const fs::path device = At("null-device");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return std::nullopt;
    const int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    close(fd);
    return device;
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, ARegularFileIsReplacedWholeKeepingItsModeAndANewOneGetsTheRulesMode) {
  const fs::path file = At("state.json");
  WriteText(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(file.string(), "new", kOwnFile, error)) << error;
  EXPECT_EQ(ReadText(file), "new");
  EXPECT_EQ(ModeOf(file) & 07777, 0640u) << "a file that guards what it holds stays guarded";

  const fs::path journal = At("journal.json");
  const WriteRules privateFile{.newFileMode = 0600, .forceMode = true};
  ASSERT_TRUE(ReplaceFileAtomically(journal.string(), "first", privateFile, error)) << error;
  EXPECT_EQ(ModeOf(journal) & 07777, 0600u);
  ASSERT_EQ(chmod(journal.c_str(), 0644), 0);
  ASSERT_TRUE(ReplaceFileAtomically(journal.string(), "second", privateFile, error)) << error;
  EXPECT_EQ(ModeOf(journal) & 07777, 0600u) << "a forced mode is put back";
  const std::vector<fs::path> left(fs::directory_iterator(folder_), {});
  EXPECT_EQ(left.size(), 2u) << "no temporary file stays beside them";
}

// A link planted where the temporary file goes is removed, never written through.
TEST_F(AtomicFileTest, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  const fs::path victim = At("victim");
  WriteText(victim, "precious");
  const fs::path file = At("world.json");
  WriteText(file, "old");
  fs::create_symlink(victim, At("world.json.tmp"));
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(file.string(), "new", kOwnFile, error)) << error;
  EXPECT_EQ(ReadText(file), "new");
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_TRUE(S_ISREG(ModeOf(file)));
}

// What the writer finds at the path and what each kind of writer does with it. The program's own
// files refuse everything but a regular file; a file the user named writes a FIFO in place (its
// reader gets the bytes), follows a link to a regular file (the link stays) and refuses a folder,
// a dangling link and a FIFO nobody reads. Nothing found is ever replaced by a regular file.
TEST_F(AtomicFileTest, OnlyARegularFileIsEverReplacedAndAFifoIsWrittenInPlace) {
  const fs::path fifo = At("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = At("folder");
  fs::create_directory(folder);
  const fs::path target = At("target.png");
  WriteText(target, "old");
  const fs::path link = At("link.png");
  fs::create_symlink(target, link);
  const fs::path dangling = At("dangling.png");
  fs::create_symlink(At("nothing-here"), dangling);

  struct Case {
    fs::path path;
    WriteRules rules;
    bool readerOnFifo;
    std::string error;  // empty when the write succeeds
  };
  const std::vector<Case> cases = {
      {fifo, kOwnFile, true, fifo.string() + " is a FIFO, not a regular file; it is left as it is"},
      {fifo, kUserOutput, true, ""},
      {fifo, kUserOutput, false, fifo.string() + " is a FIFO that nobody reads"},
      {folder, kOwnFile, false,
       folder.string() + " is a folder, not a regular file; it is left as it is"},
      {folder, kUserOutput, false,
       folder.string() +
           " is a folder, not a regular file, a character device or a FIFO; it is left as it is"},
      {link, kOwnFile, false,
       link.string() + " is a symbolic link, not a regular file; it is left as it is"},
      {link, kUserOutput, false, ""},
      {dangling, kUserOutput, false,
       "cannot follow the link " + dangling.string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + (c.rules.existing == ExistingFile::kRegularOnly ? " own" : ""));
    const mode_t before = ModeOf(c.path) & S_IFMT;
    std::optional<FifoReader> reader;
    if (c.readerOnFifo) {
      reader.emplace(fifo);
      ASSERT_TRUE(reader->Open());
    }
    std::string error;
    EXPECT_EQ(ReplaceFileAtomically(c.path.string(), "picture", c.rules, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ModeOf(c.path) & S_IFMT, before) << "what was there is still there";
    if (reader) {
      EXPECT_EQ(reader->Drain(), c.error.empty() ? "picture" : "");
    }
  }
  EXPECT_EQ(ReadText(target), "picture") << "the file the link names was written";
  EXPECT_FALSE(fs::exists(At("pipe.tmp")) || fs::exists(At("folder.tmp")) ||
               fs::exists(At("link.png.tmp")) || fs::exists(At("nothing-here")));
}

// A reader that leaves in the middle of a picture makes the write fail; it does not end the
// program that was writing with SIGPIPE.
TEST_F(AtomicFileTest, AFifoReaderThatLeavesEarlyFailsTheWriteWithoutEndingTheProgram) {
  const fs::path fifo = At("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::optional<FifoReader> reader;
  reader.emplace(fifo);
  ASSERT_TRUE(reader->Open());
  std::string error;
  bool written = true;
  // More than a pipe holds, so that the writer is still writing when the reader goes.
  std::thread writer([&] {
    written = ReplaceFileAtomically(fifo.string(), std::string(1 << 20, 'p'), kUserOutput, error);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  reader.reset();
  writer.join();
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write " + fifo.string() + ": Broken pipe");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE is left to end the program later";
}

// /dev/null's kind: run as root, the write goes into the device and it stays a device.
TEST_F(AtomicFileTest, ACharacterDeviceIsWrittenInPlaceOrRefusedButNeverReplaced) {
  const std::optional<fs::path> device = PrivateNullDevice();
  if (!device) GTEST_SKIP() << "cannot make a device node here (needs root and a dev mount)";
  std::string error;
  EXPECT_TRUE(ReplaceFileAtomically(device->string(), "picture", kUserOutput, error)) << error;
  EXPECT_TRUE(S_ISCHR(ModeOf(*device)));
  EXPECT_FALSE(ReplaceFileAtomically(device->string(), "state", kOwnFile, error));
  EXPECT_EQ(error, device->string() +
                       " is a character device, not a regular file; it is left as "
                       "it is");
  EXPECT_TRUE(S_ISCHR(ModeOf(*device)));
}

// A small regular file reads; a FIFO (no writer: a blocking open would wait for ever), a link, a
// device that never ends and a file over the limit are refused at once by what they are.
TEST_F(AtomicFileTest, ARegularFileReaderRefusesWhatIsNoSmallRegularFileWithoutWaiting) {
  const fs::path small = At("small");
  WriteText(small, std::string(100, 'x'));
  const fs::path large = At("large");
  WriteText(large, std::string(101, 'x'));
  const fs::path fifo = At("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = At("link");
  fs::create_symlink(small, link);
  const fs::path zero = At("zero");
  fs::create_symlink("/dev/zero", zero);

  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fifo.string(), fifo.string() + " is a FIFO, not a regular file"},
      {link.string(), link.string() + " is a symbolic link, not a regular file"},
      {zero.string(), zero.string() + " is a symbolic link, not a regular file"},
      {"/dev/zero", "/dev/zero is a character device, not a regular file"},
      {large.string(), large.string() + " is larger than 100 bytes"},
      {folder_.string(), folder_.string() + " is a folder, not a regular file"},
  };
  for (const Case& c : cases) {
    FileContents contents;
    std::string error;
    EXPECT_FALSE(ReadRegularFile(c.path, 100, contents, error)) << c.path;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(contents.bytes.empty()) << c.path;
  }
  FileContents contents;
  std::string error;
  ASSERT_TRUE(ReadRegularFile(small.string(), 100, contents, error)) << error;
  EXPECT_EQ(contents, (FileContents{true, std::string(100, 'x')}));
  ASSERT_TRUE(ReadRegularFile(At("missing").string(), 100, contents, error)) << error;
  EXPECT_FALSE(contents.exists);
}

TEST_F(AtomicFileTest, RenamingWithoutReplacingLeavesATakenNameAlone) {
  const fs::path from = At("from");
  const fs::path taken = At("taken");
  WriteText(from, "moved");
  WriteText(taken, "kept");
  std::string error;
  EXPECT_EQ(RenameWithoutReplacing(from.string(), taken.string(), error),
            RenameOutcome::kNameTaken);
  EXPECT_EQ(ReadText(taken), "kept");
  EXPECT_EQ(RenameWithoutReplacing(from.string(), At("free").string(), error),
            RenameOutcome::kRenamed);
  EXPECT_EQ(ReadText(At("free")), "moved");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(RenameWithoutReplacing(from.string(), At("other").string(), error),
            RenameOutcome::kFailed);
  EXPECT_EQ(error, "cannot move " + from.string() + " to " + At("other").string() +
                       ": No such file or directory");
}

}  // namespace

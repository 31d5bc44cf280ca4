#include "platform/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace showcast::platform {
namespace {

std::string Reason(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// "state" gives ".", "/state" gives "/" and "/var/state" gives "/var".
std::string ParentDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What a file that is not a regular one is, for the messages that refuse it.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string NotRegular(const std::string& path, mode_t mode) {
  return path + " is " + KindOf(mode) + ", not a regular file";
}

// The mode a regular file that is there ends with once replaced.
mode_t ReplacedMode(const WriteRules& rules, const struct stat& existing) {
  return rules.forceMode ? rules.newFileMode : existing.st_mode & 0777;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failed close is seen; false when it failed.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

// A write may take only part of the bytes: if 4 of 10 go out, the view shrinks to the other 6 and
// the loop goes on. A result of 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes all of `bytes` to `fd`, syncs them when `sync`, and closes it, so that a failed close is
// seen too; false with the reason in `error`.
bool WriteAndClose(Descriptor& fd, std::string_view bytes, bool sync, const std::string& path,
                   std::string& error) {
  if (!WriteAll(fd.get(), bytes) || (sync && fsync(fd.get()) != 0)) {
    error = Reason("write", path);
    return false;
  }
  if (!fd.Close()) {
    error = Reason("close", path);
    return false;
  }
  return true;
}

// Reads to the end, or to one byte past `maxBytes` so that a file that grew is seen.
bool ReadAll(int fd, std::size_t maxBytes, std::string& bytes) {
  char buffer[16384];
  while (bytes.size() <= maxBytes) {
    const std::size_t want = std::min(sizeof buffer, maxBytes + 1 - bytes.size());
    const ssize_t got = read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// The temporary file, created exclusively and never through a link, with `mode` exactly when
// `exactMode` (else `mode` less the umask), written and synced; false with the reason in `error`.
bool WriteSyncedFile(const std::string& path, std::string_view bytes, mode_t mode, bool exactMode,
                     std::string& error) {
  // A temporary file left by a writer that crashed holds nothing anyone needs; a link planted in
  // its place goes with it and is never written through.
  unlink(path.c_str());
  Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    error = Reason("create", path);
    return false;
  }
  if (exactMode && fchmod(fd.get(), mode) != 0) {
    error = Reason("set the mode of", path);
    return false;
  }
  return WriteAndClose(fd, bytes, true, path, error);
}

bool ReplaceRegularFile(const std::string& path, std::string_view bytes, mode_t mode,
                        bool exactMode, std::string& error) {
  const std::string temporary = path + ".tmp";
  if (!WriteSyncedFile(temporary, bytes, mode, exactMode, error)) {
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = Reason("rename over", path);
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself is durable only once the directory is synced.
  const std::string directory = ParentDirectory(path);
  Descriptor dirFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0 || fsync(dirFd.get()) != 0) {
    error = Reason("sync directory", directory);
    return false;
  }
  return true;
}

// Keeps a FIFO's reader that leaves early from ending the whole program with SIGPIPE: the signal is
// held back for this thread while it writes, and one the write raised is taken before it is let
// go, so that the write fails with EPIPE instead.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;
  ~SigpipeHeldBack() {
    if (!pendingBefore_) {
      const timespec none{};
      while (sigtimedwait(&sigpipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t sigpipe_;
  sigset_t previous_;
  bool pendingBefore_ = false;
};

// Writes into the character device or FIFO at `path` (of mode `found`) as it stands. A FIFO nobody
// reads is refused at once rather than waited on.
bool WriteSpecialFileInPlace(const std::string& path, mode_t found, std::string_view bytes,
                             std::string& error) {
  Descriptor fd(open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    error = errno == ENXIO && S_ISFIFO(found) ? path + " is a FIFO that nobody reads"
                                              : Reason("open", path);
    return false;
  }
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) {
    error = Reason("look at", path);
    return false;
  }
  if (!S_ISCHR(opened.st_mode) && !S_ISFIFO(opened.st_mode)) {
    error = NotRegular(path, opened.st_mode) + ", a character device or a FIFO";
    return false;
  }
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = Reason("write", path);
    return false;
  }
  const SigpipeHeldBack sigpipe;
  // A device or a FIFO keeps nothing to sync.
  return WriteAndClose(fd, bytes, false, path, error);
}

}  // namespace

bool ReadWholeFile(const std::string& path, FileContents& contents, std::string& error) {
  contents = FileContents{};
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return true;
    error = Reason("open", path);
    return false;
  }
  contents.exists = true;
  if (!ReadAll(fd.get(), SIZE_MAX - 1, contents.bytes)) {
    error = Reason("read", path);
    return false;
  }
  return true;
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, FileContents& contents,
                     std::string& error) {
  contents = FileContents{};
  Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return true;
    error = errno == ELOOP ? NotRegular(path, S_IFLNK) : Reason("open", path);
    return false;
  }
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) {
    error = Reason("look at", path);
    return false;
  }
  if (!S_ISREG(opened.st_mode)) {
    error = NotRegular(path, opened.st_mode);
    return false;
  }
  contents.exists = true;
  const auto tooLarge = [&] {
    error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  };
  if (static_cast<std::uintmax_t>(opened.st_size) > maxBytes) return tooLarge();
  if (!ReadAll(fd.get(), maxBytes, contents.bytes)) {
    error = Reason("read", path);
    return false;
  }
  if (contents.bytes.size() > maxBytes) return tooLarge();
  return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, const WriteRules& rules,
                           std::string& error) {
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0) {
    if (errno != ENOENT) {
      error = Reason("look at", path);
      return false;
    }
    return ReplaceRegularFile(path, bytes, rules.newFileMode, rules.forceMode, error);
  }
  if (S_ISREG(found.st_mode)) {
    return ReplaceRegularFile(path, bytes, ReplacedMode(rules, found), true, error);
  }
  if (rules.existing == ExistingFile::kRegularOnly) {
    error = NotRegular(path, found.st_mode) + "; it is left as it is";
    return false;
  }
  if (S_ISLNK(found.st_mode)) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
      error = Reason("follow the link", path);
      return false;
    }
    if (S_ISREG(target.st_mode)) {
      // The file the link names is replaced, and the link keeps naming it.
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) {
        error = Reason("follow the link", path);
        return false;
      }
      const std::string targetPath = resolved;
      std::free(resolved);
      return ReplaceRegularFile(targetPath, bytes, ReplacedMode(rules, target), true, error);
    }
    found = target;
  }
  if (!S_ISCHR(found.st_mode) && !S_ISFIFO(found.st_mode)) {
    error = NotRegular(path, found.st_mode) + ", a character device or a FIFO; it is left as it is";
    return false;
  }
  return WriteSpecialFileInPlace(path, found.st_mode, bytes, error);
}

RenameOutcome RenameWithoutReplacing(const std::string& from, const std::string& to,
                                     std::string& error) {
  int renamed = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  // File systems without the flag (NFS among them) still make a hard link only where none is.
  if (renamed != 0 && errno == EINVAL) {
    renamed = link(from.c_str(), to.c_str());
    if (renamed == 0 && unlink(from.c_str()) != 0) {
      const int failed = errno;
      unlink(to.c_str());
      errno = failed;
      renamed = -1;
    }
  }
  if (renamed == 0) return RenameOutcome::kRenamed;
  if (errno == EEXIST) return RenameOutcome::kNameTaken;
  error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
  return RenameOutcome::kFailed;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) close(fd_);
}

bool ExclusiveFileLock::Acquire(const std::string& lockPath, int timeoutMs, std::string& error) {
  fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = Reason("open lock file", lockPath);
    return false;
  }
  constexpr auto kRetryInterval = std::chrono::milliseconds(2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The attempt does not block, so the deadline can be kept; a time-out of 0 still gets one try.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = Reason("lock", lockPath);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = lockPath + " stayed locked for " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
  return true;
}

}  // namespace showcast::platform

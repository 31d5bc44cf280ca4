/*
 * Reads whole files and replaces them through a synced temporary file beside the target. The
 * temporary's name is fixed, the path plus ".tmp", so writers of one path must take turns, for
 * instance by holding the lock class below. Error texts that quote errno are built before the
 * cleanup calls, which could overwrite it.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// The temporary file, written and synced; false with the reason in `error`.
bool WriteSyncedFile(const std::string& path, std::string_view bytes, mode_t mode,
                     std::string& error) {
  // A temporary file left by a writer that crashed holds nothing anyone needs.
  unlink(path.c_str());
  // O_EXCL makes this fail if the name has reappeared since the unlink, rather than write into
  // another writer's file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = Reason("create", path);
    return false;
  }
  // The sync must come before the caller's rename, or a crash could leave the final name on
  // incomplete data.
  bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  if (!written) error = Reason("write", path);
  // Close can report a late write error; an earlier error text is kept.
  if (close(fd) != 0 && written) {
    error = Reason("close", path);
    written = false;
  }
  return written;
}

}  // namespace

bool ReadWholeFile(const std::string& path, FileContents& contents, std::string& error) {
  contents = FileContents{};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is a success with exists false, while an empty file gives exists true and no
    // bytes.
    if (errno == ENOENT) return true;
    error = Reason("open", path);
    return false;
  }
  contents.exists = true;
  char buffer[16384];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = Reason("read", path);
      close(fd);
      return false;
    }
    if (got == 0) break;
    contents.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  const std::string temporary = path + ".tmp";
  struct stat existing {};
  // The mask drops the file type bits from st_mode; the umask still applies when the temporary is
  // created.
  const mode_t mode = stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0666;
  if (!WriteSyncedFile(temporary, bytes, mode, error)) {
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
  const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new contents are already in place here, so false means only that their durability is
  // unconfirmed.
  if (dirFd < 0 || fsync(dirFd) != 0) {
    error = Reason("sync directory", directory);
    if (dirFd >= 0) close(dirFd);
    return false;
  }
  close(dirFd);
  return true;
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

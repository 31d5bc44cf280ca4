// Whole-file reads and atomic replacement, and an advisory lock held beside the file, for state
// files that several processes share.
#pragma once

#include <string>
#include <string_view>

namespace showcast::platform {

struct FileContents {
  bool exists = false;
  std::string bytes;

  bool operator==(const FileContents&) const = default;
};

// The file's bytes, or exists false when there is no such file; false with the reason in `error`
// when it cannot be read.
bool ReadWholeFile(const std::string& path, FileContents& contents, std::string& error);

// Replaces the file with `bytes` so that a crash at any point leaves either the old or the new
// file whole: a sibling temporary file is written and synced, renamed over, and the directory
// synced. False with the reason in `error`.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// An exclusive flock on a lock file that is never replaced, released when the object goes.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock() = default;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  ~ExclusiveFileLock();

  // Takes the lock on `lockPath` (creating the file), waiting at most `timeoutMs`; false with the
  // reason in `error` when it cannot be opened or stays held by someone else.
  bool Acquire(const std::string& lockPath, int timeoutMs, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace showcast::platform

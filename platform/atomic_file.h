// Whole-file reads and safe replacement of the files our programs write, and an advisory lock held
// beside a file, for state files that several processes share.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

// As ReadWholeFile for a file that must be a regular file of at most `maxBytes`: it is opened
// without following a link and without blocking, so a link, a FIFO or a device is refused by what
// it is instead of being followed, waited on or read without end, and a larger file is refused
// by its size.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, FileContents& contents,
                     std::string& error);

// What a writer may find at the path it is told to write.
enum class ExistingFile {
  // The program's own file: only a regular file is replaced; a link, a device, a FIFO or a folder
  // there is refused and left as it is.
  kRegularOnly,
  // A file the user named: a link is followed to what it names, and a character device or a FIFO
  // (/dev/null, a pipe to another program) is written in place, since replacing it would damage
  // the system or cut off its reader. A block device or a folder is refused.
  kSpecialInPlace,
};

struct WriteRules {
  ExistingFile existing = ExistingFile::kRegularOnly;
  // The mode of a file made new, less the umask; a regular file replaced keeps its own mode.
  mode_t newFileMode = 0666;
  // The file ends with exactly newFileMode, new or replaced: for files only their owner may read.
  bool forceMode = false;
};

// Writes `bytes` to `path` under `rules`. A regular file (or a new one) is replaced so that a
// crash at any point leaves either the old or the new file whole: a sibling temporary file is
// created exclusively, never through a link, with the final mode, written, synced and renamed
// over, and the directory synced. False with the reason in `error`.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, const WriteRules& rules,
                           std::string& error);

enum class RenameOutcome { kNone, kRenamed, kNameTaken, kFailed };
// Renames `from` to `to` unless something is at `to` already; for kFailed, the reason in `error`.
RenameOutcome RenameWithoutReplacing(const std::string& from, const std::string& to,
                                     std::string& error);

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

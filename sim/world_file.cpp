#include "sim/world_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/registry_location.h"
#include "platform/registry_store.h"
#include "sim/registry_layout.h"

namespace showcast::sim {
namespace {

// Holds an exclusive flock for its lifetime. Every holder releases it within one
// read-modify-write, so a lock still taken after kLockTimeoutMs means a stuck holder: give up.
constexpr auto kLockTimeoutMs = std::chrono::milliseconds(10000);
constexpr auto kLockRetryMs = std::chrono::milliseconds(1);

class FileLock {
 public:
  explicit FileLock(const std::string& lockPath)
      : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kLockTimeoutMs;
    // Tries without blocking and sleeps between tries, since a blocking flock has no time limit.
    // EWOULDBLOCK and EINTR are retried until the deadline; another error gives up at once, and
    // fd_ = -1 makes Held false.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(kLockRetryMs);
    }
  }
  ~FileLock() {
    // Closing the descriptor releases the lock. The lock file stays on disk: if it were removed,
    // one process could hold the old file and another a new one of the same name.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::optional<World> ReadWorld(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = SystemError("cannot read " + path);
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto document = nlohmann::json::parse(text.str(), nullptr, false);
  if (document.is_discarded()) {
    error = path + " is not JSON";
    return std::nullopt;
  }
  auto world = WorldFromJson(document, error);
  if (!world) error = path + ": " + error;
  return world;
}

// A reader sees either the old or the new world, never a part; a world that holds WEP keys keeps
// the mode that guards them, and a link or a special file planted where the world is stays as it
// is.
bool WriteWorld(const std::string& path, const World& world, std::string& error) {
  return platform::ReplaceFileAtomically(path, ToJson(world).dump(2) + "\n", {}, error);
}

}  // namespace

WorldFile::WorldFile(std::string path) : path_(std::move(path)) {}

std::optional<World> WorldFile::Load(std::string& error) const {
  return Read(true, error);
}

std::optional<World> WorldFile::LoadDescription(std::string& error) const {
  return Read(false, error);
}

std::optional<World> WorldFile::Read(bool checkRegistry, std::string& error) const {
  FileLock lock(path_ + ".lock");
  if (!lock.Held()) {
    error = SystemError("cannot lock " + path_);
    return std::nullopt;
  }
  auto world = ReadWorld(path_, error);
  if (world && checkRegistry && !RegistryReadable(*world, error)) return std::nullopt;
  return world;
}

bool WorldFile::Save(const World& world, std::string& error) const {
  FileLock lock(path_ + ".lock");
  if (!lock.Held()) {
    error = SystemError("cannot lock " + path_);
    return false;
  }
  return WriteWorld(path_, world, error);
}

// `change` must not call Load, Save or Update for the same file: each opens the lock file anew,
// and would wait for the lock held here until it times out.
bool WorldFile::Update(const std::function<bool(World&)>& change, std::string& error) const {
  FileLock lock(path_ + ".lock");
  if (!lock.Held()) {
    error = SystemError("cannot lock " + path_);
    return false;
  }
  auto world = ReadWorld(path_, error);
  if (!world || !RegistryReadable(*world, error)) return false;
  // False from `change` means nothing to save, which counts as success; its edits are dropped with
  // the local copy.
  if (!change(*world)) return true;
  return WriteWorld(path_, *world, error);
}

std::string WorldFile::RegistryPath(const World& world) const {
  return platform::ResolveWorldRegistryFile(path_, world.registryFile);
}

bool WorldFile::RegistryReadable(const World& world, std::string& error) const {
  return world.registryFile.empty() ||
         platform::CheckWorldRegistryFile(RegistryPath(world), path_, error);
}

bool WorldFile::WriteRegistry(const World& world, std::string& error) const {
  if (world.registryFile.empty()) {
    error = "world " + path_ + " names no registryFile";
    return false;
  }
  const std::string path = RegistryPath(world);
  if (std::filesystem::exists(path)) {
    error = "registry file " + path + " exists already; remove it to write it again";
    return false;
  }
  std::error_code failure;
  const auto folder = std::filesystem::path(path).parent_path();
  // Skipped for a bare file name, whose parent is empty; `failure` then stays clear and the check
  // below passes.
  if (!folder.empty()) std::filesystem::create_directories(folder, failure);
  if (failure) {
    error = "cannot create " + folder.string() + ": " + failure.message();
    return false;
  }
  auto store = platform::RegistryStore::Open(path, error);
  if (!store) return false;
  if (!PopulateRegistry(world, *store)) {
    error = "cannot write registry file " + path + ": " + store->LastError();
    return false;
  }
  return true;
}

}  // namespace showcast::sim

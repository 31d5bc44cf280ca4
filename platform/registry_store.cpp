/*
 * Keeps a registry tree in memory in step with one file, guarded by a mutex between threads and by
 * a lock file between writers. Reading methods call Refresh and then look in hive_; changing
 * methods hand an edit to Apply, which refreshes, edits, encodes and replaces the file while
 * holding both locks. loaded_ remembers the file contents that hive_ stands for, and clearing it
 * forces the next call to decode the file again.
 */
#include "platform/registry_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/registry_codec.h"
#include "platform/registry_hive.h"
#include "platform/registry_location.h"

namespace showcast::platform {
namespace {

// Writers hold the lock only while they rewrite a small file, so a longer wait means a stuck
// process rather than a busy one.
constexpr int kLockWaitMs = 5000;

// What an edit did to the tree: kNone succeeds without a write, kSaved makes Apply write the file,
// and kRefused fails with the edit's reason. An edit must leave the tree untouched for kNone and
// kRefused, because Apply then goes on treating it as equal to the file.
enum class Change { kNone, kSaved, kRefused };

class FileRegistryStore final : public RegistryStore {
 public:
  explicit FileRegistryStore(std::string filePath) : filePath_(std::move(filePath)) {}

  // Reads the file for the first time; false with the reason in LastError().
  bool Load() {
    std::lock_guard lock(mutex_);
    if (!Refresh()) return false;
    // A missing file is a valid empty store, but only if its directory is there to take the first
    // save. A bare "registry.json" has an empty parent, so "." is checked instead.
    if (loaded_->exists) return true;
    struct stat directory {};
    const std::string parent = std::filesystem::path(filePath_).parent_path().string();
    if (stat(parent.empty() ? "." : parent.c_str(), &directory) != 0 ||
        !S_ISDIR(directory.st_mode)) {
      lastError_ = "cannot keep " + filePath_ + ": its directory does not exist";
      return false;
    }
    return true;
  }

  bool KeyExists(std::string_view keyPath) override {
    std::lock_guard lock(mutex_);
    return Refresh() && FindKey(keyPath) != nullptr;
  }

  bool CreateKey(std::string_view keyPath) override {
    return Apply(keyPath, [keyPath](RegistryHive& hive, std::string&) {
      bool created = false;
      hive.FindOrCreate(keyPath, created);
      return created ? Change::kSaved : Change::kNone;
    });
  }

  std::optional<std::string> SubKeyAt(std::string_view keyPath, std::size_t index) override {
    std::lock_guard lock(mutex_);
    const RegistryKey* key = Refresh() ? FindKey(keyPath) : nullptr;
    if (key == nullptr || index >= key->subkeys.size()) return std::nullopt;
    return key->subkeys[index].name;
  }

  std::optional<RegistryValue> ValueAt(std::string_view keyPath, std::size_t index) override {
    std::lock_guard lock(mutex_);
    const RegistryKey* key = Refresh() ? FindKey(keyPath) : nullptr;
    if (key == nullptr || index >= key->values.size()) return std::nullopt;
    return key->values[index];
  }

  std::optional<RegistryValue> GetValue(std::string_view keyPath, std::string_view name) override {
    std::lock_guard lock(mutex_);
    const RegistryKey* key = Refresh() ? FindKey(keyPath) : nullptr;
    const RegistryValue* value = key != nullptr ? FindValue(*key, name) : nullptr;
    // Set only when the key was found; otherwise Refresh or FindKey has already left the more
    // fitting reason.
    if (key != nullptr && value == nullptr) lastError_ = "no value \"" + std::string(name) + "\"";
    if (value == nullptr) return std::nullopt;
    return *value;
  }

  bool SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    // Both checks come before Apply, so a bad value is turned down without waiting for the file
    // lock.
    if (RegistryTypeName(type).empty()) return Refuse("unknown value type " + std::to_string(type));
    if (type == kRegDword && data.size() != 4) return Refuse("a REG_DWORD has 4 bytes");
    RegistryValue value{std::string(name), type, {data.begin(), data.end()}};
    return Apply(keyPath, [&](RegistryHive& hive, std::string&) {
      bool created = false;
      RegistryKey* key = hive.FindOrCreate(keyPath, created);
      // PutValue stands first so that it runs even when the key was just created. Storing the same
      // type and bytes again in an existing key gives kNone, and the file is not rewritten.
      return PutValue(*key, std::move(value)) || created ? Change::kSaved : Change::kNone;
    });
  }

  bool DeleteValue(std::string_view keyPath, std::string_view name) override {
    return Apply(keyPath, [&](RegistryHive& hive, std::string& why) {
      RegistryKey* found = hive.Find(keyPath);
      if (found == nullptr || !RemoveValue(*found, name)) {
        why = "no value \"" + std::string(name) + "\" in " + std::string(keyPath);
        return Change::kRefused;
      }
      return Change::kSaved;
    });
  }

  bool DeleteKey(std::string_view keyPath) override {
    return Apply(keyPath, [keyPath](RegistryHive& hive, std::string& why) {
      if (hive.Remove(keyPath)) return Change::kSaved;
      // The dereference relies on Apply having rejected every path that SplitKeyPath cannot split.
      // A path of one name, such as "HKEY_DYN_DATA", is a root; a longer one failed because the
      // key is missing.
      why = SplitKeyPath(keyPath)->size() == 1 ? "a root cannot be deleted"
                                               : "no key " + std::string(keyPath);
      return Change::kRefused;
    });
  }

  std::string LastError() override {
    std::lock_guard lock(mutex_);
    return lastError_;
  }

 private:
  using Edit = std::function<Change(RegistryHive&, std::string& why)>;

  // Needs mutex_ held and a successful Refresh. The pointer leads into hive_ and the next refresh
  // or edit may invalidate it, so callers copy what they return before unlocking.
  const RegistryKey* FindKey(std::string_view keyPath) {
    const RegistryKey* key = hive_.Find(keyPath);
    if (key == nullptr) lastError_ = "no key " + std::string(keyPath);
    return key;
  }

  // Locks mutex_ itself, so it may be called only while the caller does not hold it; std::mutex
  // cannot be locked twice by one thread.
  bool Refuse(std::string why) {
    std::lock_guard lock(mutex_);
    lastError_ = std::move(why);
    return false;
  }

  // Brings the tree up to what the file holds now; false with the reason in lastError_.
  // Comparing the whole text rather than the file's inode and times cannot miss a change made
  // within one timestamp tick on a reused inode.
  bool Refresh() {
    FileContents now;
    std::string error;
    if (!ReadWholeFile(filePath_, now, error)) {
      loaded_.reset();
      lastError_ = error;
      return false;
    }
    if (loaded_ && *loaded_ == now) return true;
    // Decoding into a separate hive keeps a malformed file from leaving hive_ half filled. When
    // the file does not exist, the fresh hive with its empty roots becomes the tree.
    RegistryHive fresh;
    if (now.exists && !DecodeHive(now.bytes, fresh, error)) {
      loaded_.reset();
      lastError_ = filePath_ + " is not a registry store: " + error;
      return false;
    }
    hive_ = std::move(fresh);
    loaded_ = std::move(now);
    return true;
  }

  // Applies `edit` to the latest saved tree and saves the result, all under the file's lock so
  // that no other writer's change in between is lost.
  bool Apply(std::string_view keyPath, const Edit& edit) {
    // Done before locking because Refuse takes mutex_. The edits depend on this check: SetValue
    // dereferences what FindOrCreate returns, which is null for a path outside the roots.
    if (!SplitKeyPath(keyPath)) {
      return Refuse(std::string(keyPath) + " is not a key below " + std::string(kHkeyLocalMachine) +
                    " or " + std::string(kHkeyDynData));
    }
    std::lock_guard lock(mutex_);
    ExclusiveFileLock fileLock;
    std::string error;
    // The lock sits on a neighbouring file because each save replaces the registry file itself.
    if (!fileLock.Acquire(filePath_ + ".lock", kLockWaitMs, error)) {
      lastError_ = error;
      return false;
    }
    // Must follow the file lock: a tree read earlier could lack another writer's save, and writing
    // it back would undo that save.
    if (!Refresh()) return false;
    std::string why;
    switch (edit(hive_, why)) {
      case Change::kNone:
        return true;
      case Change::kRefused:
        lastError_ = why;
        return false;
      case Change::kSaved:
        break;
    }
    // From here the tree in memory may differ from the file, so a failure forces a re-read.
    const std::optional<std::string> text = EncodeHive(hive_, error);
    if (!text || !ReplaceFileAtomically(filePath_, *text, {}, error)) {
      loaded_.reset();
      lastError_ = "cannot save " + filePath_ + ": " + error;
      return false;
    }
    // Recording the text just written lets the next Refresh find the file unchanged and skip
    // decoding.
    loaded_ = FileContents{true, *text};
    return true;
  }

  std::mutex mutex_;
  const std::string filePath_;
  RegistryHive hive_;
  std::optional<FileContents> loaded_;  // what hive_ was read from; nothing when it is stale
  // A successful call does not clear this, so it is meaningful only straight after a failure.
  std::string lastError_;
};

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

std::string DefaultRegistryPath() {
  if (const char* path = std::getenv("SHOWCAST_REGISTRY"); path != nullptr && *path != '\0') {
    return path;
  }
  // Relative values are to be ignored, as for every XDG base directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::string(state) + "/showcast/registry.json";
  }
  return HomeDirectory() + "/.local/state/showcast/registry.json";
}

std::unique_ptr<RegistryStore> RegistryStore::Open(const std::string& filePath,
                                                   std::string& error) {
  auto store = std::make_unique<FileRegistryStore>(filePath);
  if (!store->Load()) {
    error = store->LastError();
    return nullptr;
  }
  return store;
}

std::unique_ptr<RegistryStore> RegistryStore::OpenDefault(std::string& error) {
  const auto choice = ChooseRegistryFile(error);
  if (!choice) return nullptr;
  const std::string& path = choice->path;
  if (choice->fromWorld) {
    // The variable is set here, since ChooseRegistryFile marks a choice as fromWorld only after
    // reading a non-empty SHOWCAST_WORLD.
    if (!CheckWorldRegistryFile(path, std::getenv("SHOWCAST_WORLD"), error)) return nullptr;
    return Open(path, error);
  }
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code failure;
  // create_directories also returns false when the directories already exist, so `failure` decides
  // and not the result.
  if (!parent.empty()) std::filesystem::create_directories(parent, failure);
  if (failure) {
    error = "cannot create " + parent.string() + ": " + failure.message();
    return nullptr;
  }
  return Open(path, error);
}

}  // namespace showcast::platform

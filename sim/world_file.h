// A world kept in a file that several libraries and processes share: every read-modify-write
// holds an exclusive lock on "<file>.lock", and every save replaces the file atomically.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sim/world.h"

namespace showcast::sim {

class WorldFile {
 public:
  explicit WorldFile(std::string path);

  // The file's path.
  const std::string& Path() const { return path_; }
  // The world as last saved; nothing with the reason in `error` when it cannot be read.
  std::optional<World> Load(std::string& error) const;
  // Replaces the saved world; false with the reason in `error` when it cannot be written.
  bool Save(const World& world, std::string& error) const;
  // Loads, lets `change` modify the world and saves it when `change` returns true, all under
  // one lock; false with the reason in `error` when loading or saving failed.
  bool Update(const std::function<bool(World&)>& change, std::string& error) const;
  // The world's registry store file: its registryFile member resolved against this file's folder.
  std::string RegistryPath(const World& world) const;

 private:
  std::string path_;
};

}  // namespace showcast::sim

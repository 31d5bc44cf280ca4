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
  // The world as last saved; nothing with the reason in `error` when it cannot be read or when
  // the registry file it names cannot be read.
  std::optional<World> Load(std::string& error) const;
  // The world as last saved without looking at its registry file, for writing that file.
  std::optional<World> LoadDescription(std::string& error) const;
  // Replaces the saved world; false with the reason in `error` when it cannot be written.
  bool Save(const World& world, std::string& error) const;
  // Loads as Load does, lets `change` modify the world and saves it when `change` returns true,
  // all under one lock; false with the reason in `error` when loading or saving failed.
  bool Update(const std::function<bool(World&)>& change, std::string& error) const;
  // The world's registry store file: its registryFile member resolved against this file's folder.
  std::string RegistryPath(const World& world) const;
  // Writes the registry file the world names, and its folder, with what the world implies: the
  // network class key with one subkey per adapter and, on 95/98/ME, each adapter's device entry
  // and TCP/IP settings. Refuses a world that names none and a file that exists already, which
  // keeps what the card libraries stored; false with the reason in `error`.
  bool WriteRegistry(const World& world, std::string& error) const;

 private:
  std::optional<World> Read(bool checkRegistry, std::string& error) const;
  bool RegistryReadable(const World& world, std::string& error) const;

  std::string path_;
};

}  // namespace showcast::sim

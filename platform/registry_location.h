// Which registry file a process uses: the one $SHOWCAST_REGISTRY names, else the one the simulated
// PC of $SHOWCAST_WORLD names, else the user's own.
#pragma once

#include <optional>
#include <string>

namespace showcast::platform {

// `registryFile` as the world file at `worldPath` names it: a relative name is taken from the
// world file's folder.
std::string ResolveWorldRegistryFile(const std::string& worldPath, const std::string& registryFile);

// The resolved registry file the world at `worldPath` names, "" when it names none; nothing with
// the reason in `error` when the world cannot be read or its registryFile is not a text.
std::optional<std::string> WorldRegistryFile(const std::string& worldPath, std::string& error);

// Whether the registry file `path` that the world at `worldPath` names can be read; false with
// the file and the reason in `error` otherwise. A world's registry is never created behind its
// back: a missing one is a mistake in the world, not an empty registry.
bool CheckWorldRegistryFile(const std::string& path, const std::string& worldPath,
                            std::string& error);

struct RegistryChoice {
  std::string path;
  bool fromWorld = false;  // named by the world of $SHOWCAST_WORLD
};

// $SHOWCAST_REGISTRY when set; else the registry file the world of $SHOWCAST_WORLD names, when it
// names one; else DefaultRegistryPath(). Nothing with the reason in `error` when that world cannot
// be read.
std::optional<RegistryChoice> ChooseRegistryFile(std::string& error);

}  // namespace showcast::platform

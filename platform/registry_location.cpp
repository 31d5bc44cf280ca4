/*
 * Works out which registry file to use from environment variables and, where a world is set, from
 * the registryFile member of that world's JSON. ChooseRegistryFile asks WorldRegistryFile, which
 * passes a non-empty name through ResolveWorldRegistryFile; CheckWorldRegistryFile is a separate
 * step left to the caller. An empty string means that the world names no file, while nullopt means
 * a failure with its reason in `error`.
 */
#include "platform/registry_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/registry_store.h"

namespace showcast::platform {
namespace {

const char* SetVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::string ResolveWorldRegistryFile(const std::string& worldPath,
                                     const std::string& registryFile) {
  const std::filesystem::path registry(registryFile);
  if (registry.is_absolute()) return registry.string();
  // World "/sim/a/world.json" with the name "reg.json" gives "/sim/a/reg.json".
  return (std::filesystem::path(worldPath).parent_path() / registry).string();
}

std::optional<std::string> WorldRegistryFile(const std::string& worldPath, std::string& error) {
  std::ifstream in(worldPath, std::ios::binary);
  if (!in) {
    error = "cannot read world " + worldPath + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The false turns exceptions off, so malformed text comes back as a discarded value and is
  // reported below.
  const auto document = nlohmann::json::parse(text.str(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    error = "world " + worldPath + " is not a JSON object";
    return std::nullopt;
  }
  const auto member = document.find("registryFile");
  if (member == document.end()) return std::string();
  if (!member->is_string()) {
    error = "world " + worldPath + ": registryFile is not a text";
    return std::nullopt;
  }
  const std::string name = member->get<std::string>();
  // An empty name counts as none; resolving it would yield the world's folder instead.
  return name.empty() ? name : ResolveWorldRegistryFile(worldPath, name);
}

bool CheckWorldRegistryFile(const std::string& path, const std::string& worldPath,
                            std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  const char* reason = nullptr;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    // errno has to be read before the close below, which may overwrite it.
    reason = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
  }
  if (fd >= 0) ::close(fd);
  if (reason == nullptr) return true;
  error = "registry file " + path + " named by world " + worldPath + ": " + reason;
  return false;
}

std::optional<RegistryChoice> ChooseRegistryFile(std::string& error) {
  if (SetVariable("SHOWCAST_REGISTRY") != nullptr) return RegistryChoice{DefaultRegistryPath()};
  if (const char* world = SetVariable("SHOWCAST_WORLD")) {
    auto named = WorldRegistryFile(world, error);
    if (!named) return std::nullopt;
    if (!named->empty()) return RegistryChoice{*named, true};
  }
  return RegistryChoice{DefaultRegistryPath()};
}

}  // namespace showcast::platform

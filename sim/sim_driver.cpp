/*
 * Keeps the process's driver factories in a map guarded by a mutex.
 */
#include "sim/sim_driver.h"

namespace showcast::sim {

DriverRegistry& DriverRegistry::Instance() {
  static DriverRegistry registry;
  return registry;
}

void DriverRegistry::Add(const std::string& kind, DriverFactory factory) {
  std::lock_guard lock(mutex_);
  factories_[kind] = std::move(factory);
}

void DriverRegistry::Remove(const std::string& kind) {
  std::lock_guard lock(mutex_);
  factories_.erase(kind);
}

// The factory runs while mutex_ is held, so it must not call back into the registry: the mutex is
// not recursive.
std::unique_ptr<SimDriver> DriverRegistry::Create(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  auto it = factories_.find(kind);
  return it == factories_.end() ? nullptr : it->second();
}

}  // namespace showcast::sim

#include "sim/builtin_drivers.h"

#include "sim/sim_driver.h"

namespace showcast::sim {

void RegisterBuiltinDrivers() {
  [[maybe_unused]] DriverRegistry& registry = DriverRegistry::Instance();
}

}  // namespace showcast::sim

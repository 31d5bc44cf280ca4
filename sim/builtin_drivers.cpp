/*
 * Fills the shared driver registry with the standard, ORiNOCO and Prism drivers, each under the
 * card kind that requests look up.
 */
#include "sim/builtin_drivers.h"

#include "sim/orinoco_card.h"
#include "sim/prism_driver.h"
#include "sim/sim_driver.h"
#include "sim/standard_driver.h"

namespace showcast::sim {

void RegisterBuiltinDrivers() {
  [[maybe_unused]] DriverRegistry& registry = DriverRegistry::Instance();
  registry.Add(kStandardCardKind, [] { return std::make_unique<StandardDriver>(); });
  orinoco::RegisterOrinocoDriver();
  prism::RegisterPrismDriver();
}

}  // namespace showcast::sim

// The simulated drivers of the card kinds a world may name, made known to the driver registry
// before the first request reaches a card.
#pragma once

namespace showcast::sim {

// Adds the built-in driver of every card kind to DriverRegistry::Instance(); drivers added
// afterwards (a test's own) replace them.
void RegisterBuiltinDrivers();

}  // namespace showcast::sim

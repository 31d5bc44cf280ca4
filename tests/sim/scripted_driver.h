// A card driver for tests whose answers come from the card's settings in the world file:
//   "answers":  { "<oid decimal>": "<hex bytes>" }  query answers (absent oid: not supported)
//   "failNext": [ <oid>, ... ]                       each listed oid fails once, then is removed
// Every set succeeds and is recorded as "sets": { "<oid decimal>": "<hex bytes>" }.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_driver.h"

namespace showcast::testing {

inline constexpr const char* kScriptedKind = "scripted";

// Registers the scripted driver for cards of kind "scripted".
void RegisterScriptedDriver();

// Upper-case hex of the bytes.
std::string Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace showcast::testing

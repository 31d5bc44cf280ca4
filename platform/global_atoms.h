// The system's global atom table: names that stand for small numbers for the whole run, counted
// so that each add is undone by one delete.
#pragma once

#include <cstdint>
#include <string_view>

namespace showcast::platform {

// Adds `name` (or counts one more use of it) and returns its atom; 0 for an empty name or a full
// table. Names are compared without regard to ASCII case.
std::uint16_t AddGlobalAtom(std::string_view name);
// The atom of `name`, or 0 when the table does not hold it.
std::uint16_t FindGlobalAtom(std::string_view name);
// Undoes one add; the name leaves the table with its last use. False for an atom not held.
bool DeleteGlobalAtom(std::uint16_t atom);

}  // namespace showcast::platform

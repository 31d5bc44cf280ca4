// IPv4 addresses as the library's callers write them, kept in host byte order inside.
#pragma once

#include <cstdint>
#include <optional>

namespace showcast::echoprobe {

constexpr std::size_t kAddressSlotBytes = 16;

// The address of a full dotted quad ("10.0.0.1"); nothing for null, short or other text.
std::optional<std::uint32_t> ParseDottedAddress(const char* text);

// Writes the dotted text of `address` with its terminating zero into a 16-byte slot.
void WriteDottedAddress(std::uint32_t address, char* slot);

}  // namespace showcast::echoprobe

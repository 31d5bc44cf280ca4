// Hexadecimal texts of key bytes, as profiles show keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace showcast::keyforge {

// Two upper-case digits per byte, high nibble first.
std::string toUpperHex(std::span<const uint8_t> bytes);

// Bytes of an even-length text of digits 0-9, a-f, A-F; nothing for any other text.
std::optional<std::vector<uint8_t>> fromHex(std::string_view text);

}  // namespace showcast::keyforge

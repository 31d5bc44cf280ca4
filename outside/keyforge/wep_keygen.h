// Generates the four WEP keys of a profile from a passphrase, as common WEP tools do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace showcast::keyforge {

inline constexpr std::size_t kWepKeyCount = 4;
inline constexpr std::size_t kWep40KeyBytes = 5;
inline constexpr std::size_t kWep104KeyBytes = 13;

// Four keys of keyLengthBytes (5 or 13) back to back; nothing for an empty passphrase or
// another length.
std::optional<std::vector<uint8_t>> generateWepKeys(std::string_view passphrase,
                                                    std::size_t keyLengthBytes);

}  // namespace showcast::keyforge

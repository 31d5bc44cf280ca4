// How every program reads a MAC address typed by a user, so the client and the gateway accept and
// refuse the same spellings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace showcast::platform {

// The 12 upper-case hexadecimal digits of a MAC written as 12 digits, or as six pairs joined by
// ':' or '-'; nothing for any other text.
std::optional<std::string> CanonicalMac(std::string_view text);

// Six MAC bytes as 12 upper-case hexadecimal digits without separators, the way MACs travel.
std::string MacText(const std::uint8_t* mac);

}  // namespace showcast::platform

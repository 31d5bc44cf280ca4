// How every program reads a MAC address typed by a user, so the client and the gateway accept and
// refuse the same spellings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace showcast::platform {

// The 12 upper-case hexadecimal digits of a MAC written as 12 digits, or as six pairs joined by
// ':' or '-'; nothing for any other text.
std::optional<std::string> CanonicalMac(std::string_view text);

}  // namespace showcast::platform

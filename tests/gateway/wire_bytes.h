// The client's side of a session as plain bytes, for feeding a gateway in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace showcast::gateway::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes TextBytes(std::string_view text);
Bytes InfoBytes(std::string_view password, std::uint8_t colourCode = 16);
Bytes ModeChangeBytes(std::uint8_t colourCode);
Bytes NoDataBytes();
Bytes ExitBytes();
// A full picture sent raw: `pixels` in the colour code's layout, bottom row first.
Bytes RawFullFrame(std::uint16_t width, std::uint16_t height, const Bytes& pixels);
Bytes Join(std::initializer_list<Bytes> parts);

}  // namespace showcast::gateway::testing

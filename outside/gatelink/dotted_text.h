// The address texts handed to the caller's fixed 16-byte buffers.
#pragma once

#include <string>
#include <string_view>

namespace showcast::gatelink {

inline constexpr std::size_t kDottedBufferSize = 16;
inline constexpr const char* kNoAddress = "0.0.0.0";

// The canonical dotted form of an IPv4 address text; "0.0.0.0" for empty or malformed text.
std::string CanonicalDotted(std::string_view text);

// Writes `text` with its terminator into a buffer of kDottedBufferSize bytes, cut to fit; nothing
// for a null buffer.
void WriteDotted(char* buffer, std::string_view text);

}  // namespace showcast::gatelink

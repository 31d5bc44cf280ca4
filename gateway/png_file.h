// Writes 8-bit RGB pictures as PNG files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace showcast::gateway {

// `rgb` holds width x height pixels of three bytes, top row first. A regular file is replaced
// whole, so a reader never sees half a picture; a character device or a FIFO (/dev/null, a pipe)
// is written in place and never replaced. Returns an empty string on success, otherwise why the
// file could not be written.
std::string WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgb);

}  // namespace showcast::gateway

// Turns a captured picture into its difference from the previous one, in place.
#pragma once

#include <cstdint>
#include <span>

namespace showcast::protocol {

// Where the reference picture's rows lie: the screen rectangle read when presenting starts and
// the colour code that gives the bytes per pixel (1 for codes that are not streamed).
struct DeltaGeometry {
  std::int32_t screenRight = 0;
  std::int32_t screenBottom = 0;
  std::uint8_t colourCode = 0;
};

// data[i] becomes data[i] XOR ref[i] and ref[i] becomes the old data[i], for length bytes. The
// reference is the bottom-up picture of the whole screen; unless right or bottom is -1 the rows
// of a band ending at `bottom` start (screenBottom - bottom) rows into it. Returns 1; returns 0
// and changes nothing when those rows would not lie inside `reference`.
int XorDelta(std::uint8_t* data, std::span<std::uint8_t> reference, std::uint32_t length,
             std::int32_t right, std::int32_t bottom, const DeltaGeometry& geometry);

}  // namespace showcast::protocol

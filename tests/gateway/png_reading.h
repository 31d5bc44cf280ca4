// Reads back the PNG files a gateway writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace showcast::gateway::testing {

struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // top row first
};

// Nothing if the file is missing or not a readable PNG.
std::optional<RgbPicture> ReadPng(const std::string& path);

}  // namespace showcast::gateway::testing

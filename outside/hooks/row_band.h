// A run of screen rows and how a drawing notice carries it in its parameters.
#pragma once

#include <cstdint>

namespace showcast::hooks {

// Rows topRow up to but not including bottomRow.
struct RowBand {
  std::uint16_t topRow = 0;
  std::uint16_t bottomRow = 0;

  friend bool operator==(const RowBand&, const RowBand&) = default;
};

// Receivers read the parameters' high words as signed 16-bit values, so rows stop here.
inline constexpr std::int64_t kMaxRow = 0x7FFF;

// The band of rows [topRow, bottomRow) limited to [0, min(heightPx, kMaxRow)]; empty bands
// come out with topRow == bottomRow.
constexpr RowBand ClampedBand(std::int64_t topRow, std::int64_t bottomRow, std::int64_t heightPx) {
  const std::int64_t limit = heightPx < kMaxRow ? (heightPx < 0 ? 0 : heightPx) : kMaxRow;
  const auto clamp = [limit](std::int64_t row) {
    return row < 0 ? 0 : (row > limit ? limit : row);
  };
  const std::int64_t top = clamp(topRow);
  const std::int64_t bottom = clamp(bottomRow) < top ? top : clamp(bottomRow);
  return {static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(bottom)};
}

// The drawing notice's wParam for `band`.
constexpr std::uintptr_t PackTopRow(RowBand band) {
  return static_cast<std::uintptr_t>(band.topRow) << 16;
}

// The drawing notice's lParam for `band`.
constexpr std::intptr_t PackBottomRow(RowBand band) {
  return static_cast<std::intptr_t>(band.bottomRow) << 16;
}

// Rows as a receiver reads them from a drawing notice.
struct SignedRows {
  std::int32_t topRow = 0;
  std::int32_t bottomRow = 0;

  friend bool operator==(const SignedRows&, const SignedRows&) = default;
};

// The rows a receiver reads from a drawing notice: each high word as a signed 16-bit value.
constexpr SignedRows ReadRows(std::uintptr_t wParam, std::intptr_t lParam) {
  const auto highWord = [](std::uintptr_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value >> 16));
  };
  return {highWord(wParam), highWord(static_cast<std::uintptr_t>(lParam))};
}

}  // namespace showcast::hooks

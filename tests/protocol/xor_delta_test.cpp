#include "protocol/xor_delta.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace showcast::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(XorDelta, WholeScreenGivesDifferenceAndKeepsNewPicture) {
  // Lengths around the word size check the tail after the last whole word.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{31},
                             std::size_t{32}, std::size_t{33}, std::size_t{4099}}) {
    const Bytes previous = RandomBytes(length, 1);
    const Bytes current = RandomBytes(length, 2);
    Bytes data = current;
    Bytes reference = previous;
    ASSERT_EQ(
        XorDelta(data.data(), reference, static_cast<std::uint32_t>(length), -1, -1, {800, 600, 8}),
        1);
    for (std::size_t i = 0; i < length; ++i) {
      ASSERT_EQ(data[i], previous[i] ^ current[i]) << "byte " << i << " of " << length;
    }
    EXPECT_EQ(reference, current) << length;
  }
}

TEST(XorDelta, UnchangedPictureGivesZeros) {
  const Bytes picture = RandomBytes(1000, 3);
  Bytes data = picture;
  Bytes reference = picture;
  XorDelta(data.data(), reference, 1000, -1, -1, {100, 5, 8});
  EXPECT_EQ(data, Bytes(1000, 0));
  EXPECT_EQ(reference, picture);
}

TEST(XorDelta, BandUsesTheRowsOfTheBottomUpReference) {
  // A 10 x 8 screen at 2 bytes per pixel; the band covers rows 2 to 4 (bottom 5), so its rows
  // start (8 - 5) rows into the bottom-up reference.
  constexpr std::int32_t kWidth = 10, kHeight = 8, kPixel = 2;
  Bytes reference(kWidth * kHeight * kPixel);
  std::iota(reference.begin(), reference.end(), 0);
  const Bytes before = reference;
  const std::size_t bandBytes = 3 * kWidth * kPixel;
  const std::size_t bandStart = (kHeight - 5) * kWidth * kPixel;
  Bytes data(bandBytes, 0xFF);
  ASSERT_EQ(XorDelta(data.data(), reference, static_cast<std::uint32_t>(bandBytes), kWidth, 5,
                     {kWidth, kHeight, 8}),
            1);
  for (std::size_t i = 0; i < bandBytes; ++i) {
    ASSERT_EQ(data[i], before[bandStart + i] ^ 0xFF) << i;
  }
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const bool inBand = i >= bandStart && i < bandStart + bandBytes;
    ASSERT_EQ(reference[i], inBand ? 0xFF : before[i]) << i;
  }
}

TEST(XorDelta, ThreeBytePixelsAdvanceByThreeBytesAPixel) {
  constexpr std::int32_t kWidth = 4, kHeight = 4;
  Bytes reference(kWidth * kHeight * 3, 0);
  Bytes data(kWidth * 3, 0x5A);  // one row, the top one: it starts 3 rows into the reference
  XorDelta(data.data(), reference, static_cast<std::uint32_t>(data.size()), kWidth, 1,
           {kWidth, kHeight, 16});
  EXPECT_EQ(Bytes(reference.begin() + 3 * kWidth * 3, reference.end()), Bytes(kWidth * 3, 0x5A));
  EXPECT_EQ(Bytes(reference.begin(), reference.begin() + 3 * kWidth * 3), Bytes(3 * kWidth * 3, 0));
}

TEST(XorDelta, RowsOutsideTheReferenceChangeNothing) {
  Bytes reference(100, 7);
  Bytes data(40, 1);
  // A band whose bottom lies below the screen would start before the reference.
  EXPECT_EQ(XorDelta(data.data(), reference, 40, 10, 12, {10, 10, 4}), 0);
  // Longer than what remains of the reference after the advance.
  EXPECT_EQ(XorDelta(data.data(), reference, 40, 10, 2, {10, 10, 4}), 0);
  EXPECT_EQ(data, Bytes(40, 1));
  EXPECT_EQ(reference, Bytes(100, 7));
}

}  // namespace
}  // namespace showcast::protocol

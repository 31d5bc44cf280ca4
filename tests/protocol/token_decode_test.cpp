/*
 * Decodes hand-written tokens into a buffer of the expected picture's size. A count byte up to
 * 0x7F copies that many units; above 0x80, the excess is how often the next unit repeats.
 */
#include "protocol/token_decode.h"

#include <gtest/gtest.h>

#include <vector>

namespace showcast::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DecodeTokens, ExpandsLiteralsAndRepeatsOfEachUnit) {
  struct Case {
    int unit;
    Bytes tokens;
    Bytes picture;
  };
  const Case cases[] = {
      {1, {0x8A, 0x00}, Bytes(10, 0)},
      {1,
       {0x04, 'A', 'B', 'C', 'C', 0x83, 'D', 0x01, 'E'},
       Bytes{'A', 'B', 'C', 'C', 'D', 'D', 'D', 'E'}},
      {2, {0x01, 1, 2, 0x83, 3, 4}, Bytes{1, 2, 3, 4, 3, 4, 3, 4}},
      {3, {0x82, 1, 2, 3, 0x01, 9, 9, 9}, Bytes{1, 2, 3, 1, 2, 3, 9, 9, 9}},
      {3,
       {0xFF, 5, 6, 7},
       [] {
         Bytes b;
         // 0xFF is the longest repeat, 0x80 + 127, here 381 bytes from four.
         for (int i = 0; i < 127; ++i) b.insert(b.end(), {5, 6, 7});
         return b;
       }()},
  };
  for (const Case& c : cases) {
    // The 0xEE filler occurs in no expected picture, so bytes left unwritten show up.
    Bytes out(c.picture.size(), 0xEE);
    EXPECT_EQ(DecodeTokens(c.tokens, out, c.unit), DecodeError::None) << "unit " << c.unit;
    EXPECT_EQ(out, c.picture) << "unit " << c.unit;
  }
}

TEST(DecodeTokens, RefusesUnitSizesThatNoColourCodeHas) {
  Bytes out(4);
  // Units are one to three bytes.
  EXPECT_EQ(DecodeTokens(Bytes{0x84, 0}, out, 4), DecodeError::UnsupportedColourCode);
}

}  // namespace
}  // namespace showcast::protocol

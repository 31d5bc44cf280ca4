#include "protocol/run_encode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace showcast::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Unit by unit, as the token rules read: count up to 127 equal units, repeat when there are
// enough, otherwise grow the literal. Slow and plain, so the fast encoder can be held against it.
Bytes ReferenceEncode(const Bytes& in, int unit) {
  const std::size_t minRepeat = unit == 1 ? 3 : 2;
  const std::size_t units = in.size() / static_cast<std::size_t>(unit);
  auto unitAt = [&](std::size_t i) { return in.begin() + static_cast<std::ptrdiff_t>(i) * unit; };
  Bytes out;
  std::size_t literalFirst = 0;
  std::size_t literalCount = 0;
  auto closeLiteral = [&] {
    if (literalCount == 0) return;
    out.push_back(static_cast<std::uint8_t>(literalCount));
    out.insert(out.end(), unitAt(literalFirst), unitAt(literalFirst + literalCount));
    literalCount = 0;
  };
  std::size_t i = 0;
  while (i < units) {
    std::size_t r = 1;
    while (r < 127 && i + r < units && std::equal(unitAt(i), unitAt(i + 1), unitAt(i + r))) ++r;
    if (r >= minRepeat) {
      closeLiteral();
      out.push_back(static_cast<std::uint8_t>(0x80 + r));
      out.insert(out.end(), unitAt(i), unitAt(i + 1));
      i += r;
    } else {
      if (literalCount == 0) literalFirst = i;
      if (++literalCount == 127) closeLiteral();
      ++i;
    }
  }
  if (unit == 1 && literalCount == 2 && in[literalFirst] == in[literalFirst + 1]) {
    out.push_back(0x82);
    out.push_back(in[literalFirst]);
  } else {
    closeLiteral();
  }
  return out;
}

// Letters stand for units: "AB" with unit 2 is the bytes A A B B.
Bytes Units(const std::string& letters, int unit) {
  Bytes out;
  for (char c : letters)
    out.insert(out.end(), static_cast<std::size_t>(unit), static_cast<std::uint8_t>(c));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Encoded {
  EncodeResult result;
  Bytes payload;
};

Encoded EncodeWith(RunEncoder& encoder, Bytes payload, int unit) {
  auto length = static_cast<std::uint32_t>(payload.size());
  const EncodeResult result = encoder.Encode(payload.data(), length, static_cast<PixelUnit>(unit));
  payload.resize(length);
  return {result, payload};
}

Encoded Encode(Bytes payload, int unit) {
  RunEncoder encoder;
  return EncodeWith(encoder, std::move(payload), unit);
}

struct ExampleCase {
  std::string name;
  int unit;
  Bytes input;
  EncodeResult result;
  Bytes output;
};

void PrintTo(const ExampleCase& c, std::ostream* os) {
  *os << c.name;
}

class RunEncodeExamples : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(RunEncodeExamples, GivesTheExactTokens) {
  const ExampleCase& c = GetParam();
  const Encoded got = Encode(c.input, c.unit);
  EXPECT_EQ(got.result, c.result);
  EXPECT_EQ(got.payload, c.output);
  const Bytes reference = ReferenceEncode(c.input, c.unit);
  if (c.result == EncodeResult::NoGain) {
    EXPECT_GE(reference.size(), c.input.size());
  } else {
    EXPECT_EQ(reference, c.output) << "the plain reading of the rules disagrees with the example";
  }
}

const Bytes kRun129Plus1 = Cat({Bytes(129, 'A'), {'B'}});

INSTANTIATE_TEST_SUITE_P(
    Tokens, RunEncodeExamples,
    ::testing::Values(
        // ABCCDDDE: for bytes C C stays literal, for pixels it is a repeat. Neither is shorter
        // than its input, so the payload stays as it was.
        ExampleCase{"abccddde_unit1", 1, Units("ABCCDDDE", 1), EncodeResult::NoGain,
                    Units("ABCCDDDE", 1)},
        ExampleCase{"run_of_10_zero_bytes", 1, Bytes(10, 0), EncodeResult::AllZero, {0x8A, 0x00}},
        ExampleCase{"eight_distinct_bytes", 1, Units("ABCDEFGH", 1), EncodeResult::NoGain,
                    Units("ABCDEFGH", 1)},
        ExampleCase{
            "run_129_unit1", 1, Bytes(129, 'A'), EncodeResult::Data, {0xFF, 'A', 0x82, 'A'}},
        ExampleCase{"run_129_then_other_unit1",
                    1,
                    kRun129Plus1,
                    EncodeResult::Data,
                    {0xFF, 'A', 0x03, 'A', 'A', 'B'}},
        ExampleCase{"run_129_unit2",
                    2,
                    Units(std::string(129, 'A'), 2),
                    EncodeResult::Data,
                    {0xFF, 'A', 'A', 0x82, 'A', 'A'}},
        ExampleCase{"run_128_unit3",
                    3,
                    Units(std::string(128, 'A'), 3),
                    EncodeResult::Data,
                    {0xFF, 'A', 'A', 'A', 0x01, 'A', 'A', 'A'}},
        ExampleCase{"run_127_is_one_token", 1, Bytes(127, 0), EncodeResult::AllZero, {0xFF, 0x00}},
        ExampleCase{"final_pair_after_repeat_unit1",
                    1,
                    Units("AAAABB", 1),
                    EncodeResult::Data,
                    {0x84, 'A', 0x82, 'B'}},
        ExampleCase{"pair_inside_data_stays_literal_unit1",
                    1,
                    Units("AAAABBCDDDDD", 1),
                    EncodeResult::Data,
                    {0x84, 'A', 0x03, 'B', 'B', 'C', 0x85, 'D'}},
        ExampleCase{"empty", 1, Bytes{}, EncodeResult::NoGain, Bytes{}}),
    [](const auto& param) { return param.param.name; });

// The same letters as 2- and 3-byte pixels: literal AB, repeat of 2 C, repeat of 3 D, literal E.
TEST(RunEncode, AbccdddeAsPixels) {
  for (int unit : {2, 3}) {
    const auto u = [&](char c) {
      return Bytes(static_cast<std::size_t>(unit), static_cast<std::uint8_t>(c));
    };
    const Bytes expected =
        Cat({{0x02}, u('A'), u('B'), {0x82}, u('C'), {0x83}, u('D'), {0x01}, u('E')});
    EXPECT_EQ(ReferenceEncode(Units("ABCCDDDE", unit), unit), expected) << "unit " << unit;
    // 8 units of 2 or 3 bytes shrink to 12 or 17 bytes.
    const Encoded got = Encode(Units("ABCCDDDE", unit), unit);
    EXPECT_EQ(got.result, EncodeResult::Data);
    EXPECT_EQ(got.payload, expected) << "unit " << unit;
  }
}

TEST(RunEncode, ByteUnitsAbccdddeTokensBeforeTheGainTest) {
  // For 1-byte units the tokens are a literal ABCC, a repeat of 3 D and a literal E: 9 bytes for
  // 8, which is why the encoder leaves that payload alone.
  EXPECT_EQ(ReferenceEncode(Units("ABCCDDDE", 1), 1),
            Cat({{0x04}, Units("ABCC", 1), {0x83, 'D', 0x01, 'E'}}));
}

TEST(RunEncode, LiteralsCloseAt127Units) {
  Bytes input(300);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 + 1);
  input.insert(input.end(), 200, 0);  // enough gain to be encoded at all
  const Encoded got = Encode(input, 1);
  ASSERT_EQ(got.result, EncodeResult::Data);
  EXPECT_EQ(got.payload[0], 0x7F);
  EXPECT_EQ(got.payload[128], 0x7F);
  EXPECT_EQ(got.payload[256], 300 - 254);
  EXPECT_EQ(got.payload, ReferenceEncode(input, 1));
}

TEST(RunEncode, NoGainLeavesPayloadAndLengthUntouched) {
  Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
  const Bytes before = payload;
  std::uint32_t length = 8;  // the tail past the length must not be read or touched either
  RunEncoder encoder;
  EXPECT_EQ(encoder.Encode(payload.data(), length, PixelUnit::One), EncodeResult::NoGain);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(payload, before);
}

TEST(RunEncode, OutputJustShorterThanInputIsKept) {
  // A literal of three (4 bytes) and a repeat of four (2 bytes): 6 bytes for 7, kept.
  const Bytes input = {1, 2, 3, 9, 9, 9, 9};
  const Encoded got = Encode(input, 1);
  EXPECT_EQ(got.result, EncodeResult::Data);
  EXPECT_EQ(got.payload, (Bytes{0x03, 1, 2, 3, 0x84, 9}));
  // With a repeat of three the output is as long as the input: no gain.
  EXPECT_EQ(Encode({1, 2, 3, 9, 9, 9}, 1).result, EncodeResult::NoGain);
}

TEST(RunEncode, LengthThatIsNotWholePixelsIsLeftRaw) {
  const Encoded got = Encode(Bytes(9, 0), 2);
  EXPECT_EQ(got.result, EncodeResult::NoGain);
  EXPECT_EQ(got.payload, Bytes(9, 0));
}

TEST(RunEncode, PayloadLargerThanScratchIsLeftRaw) {
  RunEncoder encoder(64);
  const Encoded got = EncodeWith(encoder, Bytes(65, 0), 1);
  EXPECT_EQ(got.result, EncodeResult::NoGain);
  EXPECT_EQ(got.payload, Bytes(65, 0));
}

// Pictures of the kinds the encoder meets: noise, flat areas with detail, sparse deltas, runs
// that end exactly at and around the 127-unit token limit, and pairs of equal units.
Bytes Picture(std::mt19937& rng, std::size_t bytes, int kind) {
  Bytes out(bytes);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> small(0, 3);
  std::size_t i = 0;
  while (i < bytes) {
    std::size_t len = 1;
    std::uint8_t v = static_cast<std::uint8_t>(byte(rng));
    switch (kind) {
      case 0:  // noise
        break;
      case 1:  // few values, short runs
        v = static_cast<std::uint8_t>(small(rng));
        len = static_cast<std::size_t>(small(rng)) + 1;
        break;
      case 2:  // sparse delta: long zero runs with short changes
        if (byte(rng) < 200) {
          v = 0;
          len = static_cast<std::size_t>(byte(rng)) * 8 + static_cast<std::size_t>(small(rng));
        } else {
          len = static_cast<std::size_t>(small(rng)) + 1;
        }
        break;
      default:  // runs around the token limit
        len = 120 + static_cast<std::size_t>(byte(rng) % 20) * 3;
        v = static_cast<std::uint8_t>(small(rng));
        break;
    }
    for (std::size_t k = 0; k < len && i < bytes; ++k) out[i++] = v;
  }
  return out;
}

TEST(RunEncode, MatchesTheTokenRulesOnVariedPictures) {
  std::mt19937 rng(20261215);
  RunEncoder encoder;
  for (int unit : {1, 2, 3}) {
    for (int kind = 0; kind < 4; ++kind) {
      for (int round = 0; round < 40; ++round) {
        const std::size_t units = 1 + rng() % 3000;
        const Bytes input = Picture(rng, units * static_cast<std::size_t>(unit), kind);
        const Bytes expected = ReferenceEncode(input, unit);
        const Encoded got = EncodeWith(encoder, input, unit);
        if (expected.size() >= input.size()) {
          ASSERT_EQ(got.result, EncodeResult::NoGain) << "unit " << unit << " kind " << kind;
          ASSERT_EQ(got.payload, input);
        } else {
          ASSERT_NE(got.result, EncodeResult::NoGain) << "unit " << unit << " kind " << kind;
          ASSERT_EQ(got.payload, expected) << "unit " << unit << " kind " << kind;
          const bool allZero =
              std::all_of(input.begin(), input.end(), [](auto b) { return b == 0; });
          ASSERT_EQ(got.result, allZero ? EncodeResult::AllZero : EncodeResult::Data);
        }
      }
    }
  }
}

TEST(RunEncode, PixelUnitFollowsColourCode) {
  EXPECT_EQ(PixelUnitOf(4), PixelUnit::One);
  EXPECT_EQ(PixelUnitOf(8), PixelUnit::Two);
  EXPECT_EQ(PixelUnitOf(16), PixelUnit::Three);
  EXPECT_THROW(PixelUnitOf(17), std::invalid_argument);
}

}  // namespace
}  // namespace showcast::protocol

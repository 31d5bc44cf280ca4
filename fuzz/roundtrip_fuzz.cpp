// Encodes arbitrary payloads and decodes them again: the tokens must give back every byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/run_encode.h"
#include "protocol/token_decode.h"

// The first byte picks the unit and the rest is encoded in place, so a copy taken beforehand is
// the reference for each later check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Maps the byte to 1, 2 or 3; for example 5 gives 5 % 3 + 1 = 3.
  const int unit = data[0] % 3 + 1;
  std::vector<std::uint8_t> payload(data + 1, data + size);
  const std::vector<std::uint8_t> original = payload;
  auto length = static_cast<std::uint32_t>(payload.size());
  // Static, so one encoder serves successive inputs and runs with whatever state earlier payloads
  // left in it.
  static showcast::protocol::RunEncoder encoder;
  const auto result =
      encoder.Encode(payload.data(), length, static_cast<showcast::protocol::PixelUnit>(unit));
  if (result == showcast::protocol::EncodeResult::NoGain) {
    if (length != original.size() || payload != original) __builtin_trap();
    return 0;
  }
  // Strictly shorter, so an empty payload has to come back as NoGain above.
  if (length >= original.size()) __builtin_trap();
  const bool allZero = std::all_of(original.begin(), original.end(), [](auto b) { return b == 0; });
  if (allZero != (result == showcast::protocol::EncodeResult::AllZero)) __builtin_trap();
  std::vector<std::uint8_t> decoded(original.size());
  const auto error =
      showcast::protocol::DecodeTokens(std::span(payload.data(), length), decoded, unit);
  if (error != showcast::protocol::DecodeError::None || decoded != original) __builtin_trap();
  return 0;
}

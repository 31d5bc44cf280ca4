/*
 * Walks the tokens once with a read and a write position, and checks each token against the bytes
 * left on both sides before copying, so a malformed stream ends in an error code, not in an access
 * outside either span.
 */
#include "protocol/token_decode.h"

#include <cstddef>
#include <cstring>

namespace showcast::protocol {
namespace {

template <int U>
DecodeError DecodeUnits(std::span<const std::uint8_t> tokens, std::span<std::uint8_t> out) {
  const std::uint8_t* in = tokens.data();
  const std::size_t inSize = tokens.size();
  std::uint8_t* dst = out.data();
  const std::size_t outSize = out.size();
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < inSize) {
    const std::uint8_t token = in[i++];
    if (token == 0x00 || token == 0x80) return DecodeError::BadToken;
    const std::size_t units = token & 0x7Fu;
    const std::size_t bytes = units * U;
    // The subtraction cannot wrap, since o never passes outSize. With U = 3, token 0x85 means 5
    // units and needs 15 bytes of room.
    if (bytes > outSize - o) return DecodeError::RunPastPicture;
    if ((token & 0x80u) == 0) {
      if (bytes > inSize - i) return DecodeError::TokenPastPayload;
      std::memcpy(dst + o, in + i, bytes);
      i += bytes;
    } else {
      if (U > inSize - i) return DecodeError::TokenPastPayload;
      if constexpr (U == 1) {
        std::memset(dst + o, in[i], bytes);
      } else {
        for (std::size_t k = 0; k < bytes; k += U) std::memcpy(dst + o + k, in + i, U);
      }
      i += U;
    }
    o += bytes;
  }
  // Errors keep what was already written to out, and an empty stream succeeds only for an empty
  // out.
  return o == outSize ? DecodeError::None : DecodeError::ShortPicture;
}

}  // namespace

DecodeError DecodeTokens(std::span<const std::uint8_t> tokens, std::span<std::uint8_t> out,
                         int unitBytes) {
  switch (unitBytes) {
    case 1:
      return DecodeUnits<1>(tokens, out);
    case 2:
      return DecodeUnits<2>(tokens, out);
    case 3:
      return DecodeUnits<3>(tokens, out);
    default:
      return DecodeError::UnsupportedColourCode;
  }
}

}  // namespace showcast::protocol

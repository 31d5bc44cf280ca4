#include "protocol/run_encode.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace showcast::protocol {
namespace {

constexpr std::size_t kMaxTokenUnits = 127;

// The lowest set bit of a word difference names the first differing byte only in this order.
static_assert(std::endian::native == std::endian::little);

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int U>
inline bool SameUnit(const std::uint8_t* a, const std::uint8_t* b) {
  if constexpr (U == 1) {
    return a[0] == b[0];
  } else if constexpr (U == 2) {
    return a[0] == b[0] && a[1] == b[1];
  } else {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
}

using Block = std::uint64_t __attribute__((vector_size(16)));

inline Block LoadBlock(const std::uint8_t* p) {
  Block v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The 24-byte period of unit p repeated, as three words, without a byte loop.
template <int U>
inline void PatternWords(const std::uint8_t* p, std::uint64_t w[3]) {
  if constexpr (U == 1) {
    w[0] = w[1] = w[2] = p[0] * 0x0101010101010101ull;
  } else if constexpr (U == 2) {
    w[0] = w[1] = w[2] = (p[0] | (std::uint64_t{p[1]} << 8)) * 0x0001000100010001ull;
  } else {
    const std::uint64_t v = p[0] | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16);
    w[0] = v | (v << 24) | (v << 48);
    w[1] = (w[0] >> 16) | (std::uint64_t{p[2]} << 48) | (std::uint64_t{p[0]} << 56);
    w[2] = (w[0] >> 8) | (std::uint64_t{p[2]} << 56);
  }
}

// Number of bytes from p, at most maxBytes, that repeat the first unit. The unit repeats with a
// period of U bytes, so 24 bytes hold a whole number of units for every U; long runs are checked
// 96 bytes (four periods) per branch.
template <int U>
std::size_t MatchingBytes(const std::uint8_t* p, std::size_t maxBytes) {
  std::uint64_t w[3];
  PatternWords<U>(p, w);
  std::size_t k = 0;
  if (maxBytes >= 96) {
    const Block b0 = {w[0], w[1]};
    const Block b1 = {w[2], w[0]};
    const Block b2 = {w[1], w[2]};
    while (k + 96 <= maxBytes) {
      const Block diff = (LoadBlock(p + k) ^ b0) | (LoadBlock(p + k + 16) ^ b1) |
                         (LoadBlock(p + k + 32) ^ b2) | (LoadBlock(p + k + 48) ^ b0) |
                         (LoadBlock(p + k + 64) ^ b1) | (LoadBlock(p + k + 80) ^ b2);
      if ((diff[0] | diff[1]) != 0) break;
      k += 96;
    }
  }
  while (k + 8 <= maxBytes) {
    const std::uint64_t diff = Load64(p + k) ^ w[(k / 8) % 3];
    if (diff != 0) {
      return k + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
    }
    k += 8;
  }
  while (k < maxBytes && p[k] == p[k % U]) ++k;
  return k;
}

// Length in units of the run of units equal to the one at p, among the next `units` units.
template <int U>
inline std::size_t RunLength(const std::uint8_t* p, std::size_t units) {
  if (units < 2 || !SameUnit<U>(p, p + U)) return 1;
  if (units < 3 || !SameUnit<U>(p, p + 2 * U)) return 2;
  return MatchingBytes<U>(p, units * U) / U;
}

// Whether a repeat token starts at p: the minimum repeat is 3 bytes, or 2 pixels of 2 or 3 bytes.
template <int U>
inline bool StartsRepeat(const std::uint8_t* p, std::size_t units) {
  if constexpr (U == 1) {
    return units >= 3 && p[0] == p[1] && p[1] == p[2];
  } else {
    return units >= 2 && SameUnit<U>(p, p + U);
  }
}

// Index of the first unit from `from` on where a repeat starts, or `units` if none does.
template <int U>
std::size_t NextRepeatStart(const std::uint8_t* in, std::size_t from, std::size_t units) {
  std::size_t j = from;
  if constexpr (U == 1) {
    // Eight positions per step: byte k of (x ^ y) | (y ^ z) is zero exactly where bytes k, k + 1
    // and k + 2 are equal, and the lowest byte the zero-byte test flags is always a true one.
    constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    while (j + 10 <= units) {
      const std::uint64_t x = Load64(in + j);
      const std::uint64_t y = Load64(in + j + 1);
      const std::uint64_t z = Load64(in + j + 2);
      const std::uint64_t v = (x ^ y) | (y ^ z);
      const std::uint64_t zeroBytes = (v - kLowBits) & ~v & kHighBits;
      if (zeroBytes != 0) return j + static_cast<std::size_t>(std::countr_zero(zeroBytes)) / 8;
      j += 8;
    }
  }
  while (j < units && !StartsRepeat<U>(in + j * U, units - j)) ++j;
  return j;
}

inline bool AnyNonZero(const std::uint8_t* p, std::size_t bytes) {
  std::uint64_t any = 0;
  std::size_t k = 0;
  for (; k + 8 <= bytes; k += 8) any |= Load64(p + k);
  for (; k < bytes; ++k) any |= p[k];
  return any != 0;
}

template <int U>
class TokenWriter {
 public:
  TokenWriter(const std::uint8_t* in, std::size_t inBytes, std::uint8_t* out)
      : in_(in), inBytes_(inBytes), out_(out) {}

  std::size_t size() const { return size_; }

  static constexpr std::size_t kRepeatTokenBytes = 1 + static_cast<std::size_t>(U);

  // Each emit reports false once the output can no longer end shorter than the input: tokens are
  // final when written, so the encoding has no gain.
  bool EmitRepeats(const std::uint8_t* unit, std::size_t count) {
    const std::size_t full = count / kMaxTokenUnits;
    if (full > 0) {
      if (!Fits(full * kRepeatTokenBytes)) return false;
      std::uint8_t token[kRepeatTokenBytes];
      token[0] = static_cast<std::uint8_t>(0x80 + kMaxTokenUnits);
      std::memcpy(token + 1, unit, U);
      for (std::size_t t = 0; t < full; ++t) {
        std::memcpy(out_ + size_, token, kRepeatTokenBytes);
        size_ += kRepeatTokenBytes;
      }
      count -= full * kMaxTokenUnits;
    }
    if (count > 0) {
      if (!Fits(kRepeatTokenBytes)) return false;
      out_[size_] = static_cast<std::uint8_t>(0x80 + count);
      std::memcpy(out_ + size_ + 1, unit, U);
      size_ += kRepeatTokenBytes;
    }
    return true;
  }

  // Adds `count` units starting at unit index `first` to the open literal, closing it at 127.
  bool AddLiteral(std::size_t first, std::size_t count) {
    if (literalCount_ == 0) literalFirst_ = first;
    while (count > 0) {
      std::size_t take = kMaxTokenUnits - literalCount_;
      if (take > count) take = count;
      literalCount_ += take;
      count -= take;
      if (literalCount_ == kMaxTokenUnits && !CloseLiteral()) return false;
    }
    return true;
  }

  bool CloseLiteral() {
    if (literalCount_ == 0) return true;
    const std::size_t bytes = literalCount_ * U;
    if (!Fits(1 + bytes)) return false;
    out_[size_] = static_cast<std::uint8_t>(literalCount_);
    std::memcpy(out_ + size_ + 1, in_ + literalFirst_ * U, bytes);
    size_ += 1 + bytes;
    literalFirst_ += literalCount_;
    literalCount_ = 0;
    return true;
  }

  // The last literal of a 1-byte payload that is two equal bytes goes out as a repeat of two.
  bool Finish() {
    if constexpr (U == 1) {
      if (literalCount_ == 2 && in_[literalFirst_] == in_[literalFirst_ + 1]) {
        literalCount_ = 0;
        return EmitRepeats(in_ + literalFirst_, 2);
      }
    }
    return CloseLiteral();
  }

 private:
  bool Fits(std::size_t tokenBytes) const { return size_ + tokenBytes < inBytes_; }

  const std::uint8_t* in_;
  std::size_t inBytes_;
  std::uint8_t* out_;
  std::size_t size_ = 0;
  std::size_t literalFirst_ = 0;
  std::size_t literalCount_ = 0;
};

// Walks the payload run by run. A maximal run of r equal units becomes r / 127 full repeats and
// a shorter repeat or literal units for the rest, which is exactly what counting runs of at most
// 127 unit by unit gives, without re-reading a long run 127 units at a time.
template <int U>
EncodeResult EncodeUnits(const std::uint8_t* in, std::size_t inBytes, std::uint8_t* out,
                         std::size_t& outBytes) {
  constexpr std::size_t kMinRepeat = U == 1 ? 3 : 2;
  const std::size_t units = inBytes / U;
  TokenWriter<U> writer(in, inBytes, out);
  bool anyNonZero = false;
  std::size_t i = 0;
  while (i < units) {
    const std::uint8_t* unit = in + i * U;
    const std::size_t run = RunLength<U>(unit, units - i);
    for (int b = 0; b < U; ++b) anyNonZero |= unit[b] != 0;
    if (run >= kMinRepeat) {
      const std::size_t rest = run % kMaxTokenUnits;
      const std::size_t repeated = rest >= kMinRepeat ? run : run - rest;
      if (!writer.CloseLiteral() || !writer.EmitRepeats(unit, repeated)) {
        return EncodeResult::NoGain;
      }
      if (repeated < run && !writer.AddLiteral(i + repeated, rest)) return EncodeResult::NoGain;
      i += run;
    } else {
      // Units up to the next one that starts a repeat all go to the literal: adding them in one
      // step gives the same tokens as adding them one by one.
      const std::size_t end = NextRepeatStart<U>(in, i + run, units);
      anyNonZero = anyNonZero || AnyNonZero(in + (i + run) * U, (end - i - run) * U);
      if (!writer.AddLiteral(i, end - i)) return EncodeResult::NoGain;
      i = end;
    }
  }
  if (!writer.Finish()) return EncodeResult::NoGain;
  outBytes = writer.size();
  return anyNonZero ? EncodeResult::Data : EncodeResult::AllZero;
}

}  // namespace

PixelUnit PixelUnitOf(std::uint8_t colourCode) {
  switch (BytesPerPixel(colourCode)) {
    case 1:
      return PixelUnit::One;
    case 2:
      return PixelUnit::Two;
    case 3:
      return PixelUnit::Three;
    default:
      throw std::invalid_argument("colour code is not a streamed picture mode");
  }
}

RunEncoder::RunEncoder(std::uint32_t scratchBytes) : scratch_(scratchBytes) {}

EncodeResult RunEncoder::Encode(std::uint8_t* payload, std::uint32_t& length, PixelUnit unit) {
  const auto unitBytes = static_cast<std::uint32_t>(unit);
  if (length == 0 || length % unitBytes != 0 || length > scratch_.size()) {
    return EncodeResult::NoGain;
  }
  std::size_t outBytes = 0;
  EncodeResult result = EncodeResult::NoGain;
  switch (unit) {
    case PixelUnit::One:
      result = EncodeUnits<1>(payload, length, scratch_.data(), outBytes);
      break;
    case PixelUnit::Two:
      result = EncodeUnits<2>(payload, length, scratch_.data(), outBytes);
      break;
    case PixelUnit::Three:
      result = EncodeUnits<3>(payload, length, scratch_.data(), outBytes);
      break;
  }
  if (result == EncodeResult::NoGain) return result;
  std::memcpy(payload, scratch_.data(), outBytes);
  length = static_cast<std::uint32_t>(outBytes);
  return result;
}

}  // namespace showcast::protocol

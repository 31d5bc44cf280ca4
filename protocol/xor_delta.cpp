#include "protocol/xor_delta.h"

#include <cstddef>
#include <cstring>

#include "protocol/frame_format.h"

namespace showcast::protocol {
namespace {

// 32 bytes at a time: one AVX2 register where the processor has it, two SSE2 registers elsewhere.
// The clone is chosen once at load time, so the build stays portable. ThreadSanitizer's runtime
// is not ready when load-time resolvers run, so its builds keep the portable loop alone.
using Block = std::uint64_t __attribute__((vector_size(32)));

#if defined(__SANITIZE_THREAD__)
#define SHOWCAST_LOAD_TIME_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SHOWCAST_LOAD_TIME_CLONES
#endif
#endif
#ifndef SHOWCAST_LOAD_TIME_CLONES
#define SHOWCAST_LOAD_TIME_CLONES __attribute__((target_clones("avx2", "default")))
#endif

SHOWCAST_LOAD_TIME_CLONES void XorAndKeep(std::uint8_t* data, std::uint8_t* reference,
                                          std::size_t length) {
  std::size_t i = 0;
  for (; i + 2 * sizeof(Block) <= length; i += 2 * sizeof(Block)) {
    Block d0, d1, r0, r1;
    std::memcpy(&d0, data + i, sizeof d0);
    std::memcpy(&d1, data + i + sizeof(Block), sizeof d1);
    std::memcpy(&r0, reference + i, sizeof r0);
    std::memcpy(&r1, reference + i + sizeof(Block), sizeof r1);
    const Block x0 = d0 ^ r0;
    const Block x1 = d1 ^ r1;
    std::memcpy(data + i, &x0, sizeof x0);
    std::memcpy(data + i + sizeof(Block), &x1, sizeof x1);
    std::memcpy(reference + i, &d0, sizeof d0);
    std::memcpy(reference + i + sizeof(Block), &d1, sizeof d1);
  }
  for (; i < length; ++i) {
    const std::uint8_t old = data[i];
    data[i] = static_cast<std::uint8_t>(old ^ reference[i]);
    reference[i] = old;
  }
}

}  // namespace

int XorDelta(std::uint8_t* data, std::span<std::uint8_t> reference, std::uint32_t length,
             std::int32_t right, std::int32_t bottom, const DeltaGeometry& geometry) {
  std::int64_t offset = 0;
  if (right != -1 && bottom != -1) {
    const int bytesPerPixel = BytesPerPixel(geometry.colourCode);
    offset = static_cast<std::int64_t>(geometry.screenBottom - bottom) * geometry.screenRight *
             (bytesPerPixel == 0 ? 1 : bytesPerPixel);
  }
  if (offset < 0 || static_cast<std::uint64_t>(offset) + length > reference.size()) return 0;
  XorAndKeep(data, reference.data() + offset, length);
  return 1;
}

}  // namespace showcast::protocol

/*
 * Encodes an RGB picture in memory and then hands the finished bytes to the atomic file writer.
 * Arguments are checked first, so a bad size or an encoding failure returns before the target path
 * is touched.
 */
#include "gateway/png_file.h"

#include <png.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"

namespace showcast::gateway {
namespace {

// The picture's PNG bytes, or nothing with why in `error`.
std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgb, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> bytes;
  // The first call only measures; the second writes into a buffer of that size.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0) {
    bytes.resize(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr) != 0) {
      // The second call sets size to the bytes it really wrote, so this drops any unused tail.
      bytes.resize(size);
      return bytes;
    }
  }
  error = image.message[0] != '\0' ? image.message : "cannot encode the picture as PNG";
  png_image_free(&image);
  return {};
}

}  // namespace

std::string WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgb) {
  if (width == 0 || height == 0) return "picture is empty";
  // libpng gets only a bare pointer, so the length must be proved here. Widening width first keeps
  // the product out of 32-bit arithmetic: 40000 x 40000 x 3 is 4.8 billion.
  if (rgb.size() != std::size_t{width} * height * 3) return "pixel buffer does not match size";
  std::string error;
  const std::vector<std::uint8_t> png = EncodePng(width, height, rgb, error);
  // An empty vector can only mean failure, since an encoded PNG has at least its signature.
  if (png.empty()) return error;
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (!platform::ReplaceFileAtomically(
          path, bytes, {.existing = platform::ExistingFile::kSpecialInPlace}, error)) {
    return error;
  }
  return {};
}

}  // namespace showcast::gateway

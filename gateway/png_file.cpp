/*
 * Refuses a size that does not match the buffer, then lets libpng's simplified API write the
 * picture in one call; failures come back as text, so only an empty string means success.
 */
#include "gateway/png_file.h"

#include <png.h>

#include <cstring>

namespace showcast::gateway {

std::string WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgb) {
  if (width == 0 || height == 0) return "picture is empty";
  // Widening to std::size_t before multiplying keeps the product out of 32-bit arithmetic; a 2 x 2
  // picture needs 12 bytes.
  if (rgb.size() != std::size_t{width} * height * 3) return "pixel buffer does not match size";
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows follow each other without padding, and RGB needs
  // no colour map, hence nullptr.
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    std::string reason = image.message;
    png_image_free(&image);
    return reason.empty() ? "cannot write " + path : reason;
  }
  return {};
}

}  // namespace showcast::gateway

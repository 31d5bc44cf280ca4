/*
 * Decodes a PNG file into packed 8-bit RGB through libpng's simplified read API, turning a failure
 * of either read step into an empty result.
 */
#include "tests/gateway/png_reading.h"

#include <png.h>

#include <cstring>

namespace showcast::gateway::testing {

std::optional<RgbPicture> ReadPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
  // PNG_IMAGE_SIZE works from this format, so it must be set before the buffer is sized.
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

}  // namespace showcast::gateway::testing

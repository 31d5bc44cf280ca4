/*
 * Converts the rebuilt screen to top-down RGB and passes it to the PNG writer.
 */
#include "gateway/screen_file.h"

#include "gateway/png_file.h"

namespace showcast::gateway {

std::string SaveScreenPng(const ScreenRebuilder& screen, const std::string& path) {
  return WritePngFile(path, screen.Width(), screen.Height(), screen.ToRgb());
}

}  // namespace showcast::gateway

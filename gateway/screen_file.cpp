/*
 * Writes the PNG under a temporary name in the same directory and renames it only once it is
 * complete, so a failed write leaves an older file at the target untouched.
 */
#include "gateway/screen_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gateway/png_file.h"

namespace showcast::gateway {

std::string SaveScreenPng(const ScreenRebuilder& screen, const std::string& path) {
  const std::string partial = path + ".partial";
  std::string error = WritePngFile(partial, screen.Width(), screen.Height(), screen.ToRgb());
  if (error.empty() && std::rename(partial.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + partial + " to " + path + ": " + std::strerror(errno);
  }
  // Covers a failed write as well as a failed rename, so no partial file is left behind on
  // purpose.
  if (!error.empty()) std::remove(partial.c_str());
  return error;
}

}  // namespace showcast::gateway

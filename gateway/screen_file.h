// Saves the projected screen where scripts and tests may be reading it.
#pragma once

#include <string>

#include "gateway/screen_rebuilder.h"

namespace showcast::gateway {

// Writes `screen` as PNG to `path` as WritePngFile does: a reader never sees half a file, and a
// special file named there is written in place, never replaced. Returns an empty string on
// success, otherwise why the file could not be written.
std::string SaveScreenPng(const ScreenRebuilder& screen, const std::string& path);

}  // namespace showcast::gateway

// Saves the projected screen where scripts and tests may be reading it.
#pragma once

#include <string>

#include "gateway/screen_rebuilder.h"

namespace showcast::gateway {

// Writes `screen` as PNG beside `path` and renames it into place, so a reader never sees half a
// file. Returns an empty string on success, otherwise why the file could not be written.
std::string SaveScreenPng(const ScreenRebuilder& screen, const std::string& path);

}  // namespace showcast::gateway

/*
 * Translates between display mode records and numeric codes. Reading a record yields a resolution
 * and a colour code, while a mode code is looked up in a table and applied to a copy of the
 * record. The two numberings are separate: mode code 2 asks for 1280 by 1024, which reads back as
 * resolution code 4.
 */
#include "platform/display_mode.h"

namespace showcast::platform {
namespace {

struct ModeChange {
  int modeCode;
  int widthPx;
  int heightPx;
  int bitsPerPixel;  // 0 keeps the current depth
};

constexpr ModeChange kModeChanges[] = {
    {0, 800, 600, 0},   {1, 1024, 768, 0},   {2, 1280, 1024, 0},  {10, 800, 600, 16},
    {11, 800, 600, 24}, {20, 1024, 768, 16}, {21, 1024, 768, 24},
};

// Only the width decides; widths other than 800 and 1024 share code 4.
int ResolutionCode(int widthPx) {
  switch (widthPx) {
    case 800:
      return 0;
    case 1024:
      return 1;
    default:
      return 4;
  }
}

int ColourCode(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return 1;
    case 4:
      return 2;
    case 8:
      return 4;
    case 16:
      return 8;
    case 24:
      return 16;
    // Depths not listed, 32 among them, give 17.
    default:
      return 17;
  }
}

}  // namespace

DisplayModeCodes ReadCodes(const DisplayModeRecord& record) {
  return {ResolutionCode(record.widthPx), ColourCode(record.bitsPerPixel)};
}

std::optional<DisplayModeRecord> ModeForCode(const DisplayModeRecord& record, int modeCode) {
  for (const ModeChange& change : kModeChanges) {
    if (change.modeCode != modeCode) continue;
    // Starting from a copy keeps the refresh rate, and the depth too where the table has 0.
    DisplayModeRecord changed = record;
    changed.widthPx = change.widthPx;
    changed.heightPx = change.heightPx;
    if (change.bitsPerPixel != 0) changed.bitsPerPixel = change.bitsPerPixel;
    return changed;
  }
  return std::nullopt;
}

bool DiffersVisibly(const DisplayModeRecord& a, const DisplayModeRecord& b) {
  return a.widthPx != b.widthPx || a.heightPx != b.heightPx || a.bitsPerPixel != b.bitsPerPixel;
}

}  // namespace showcast::platform

// Display modes of the primary display: the record, the port that reads and applies it, and the
// codes the gateway exchanges for resolutions, colour depths and mode switches.
#pragma once

#include <optional>
#include <string>

namespace showcast::platform {

struct DisplayModeRecord {
  int widthPx = 0;
  int heightPx = 0;
  int bitsPerPixel = 0;
  int refreshHz = 0;

  bool operator==(const DisplayModeRecord&) const = default;
};

// A read either yields the record or says why there is none.
struct DisplayModeRead {
  std::optional<DisplayModeRecord> record;
  std::string error;
};

class DisplayModes {
 public:
  virtual ~DisplayModes() = default;
  // The current mode of the primary display, or the reason it could not be read.
  virtual DisplayModeRead Read() = 0;
  // Switches the primary display to `mode`; false when the display refused or cannot show it.
  virtual bool Apply(const DisplayModeRecord& mode) = 0;
};

struct DisplayModeCodes {
  int resolutionCode = 0;
  int colourCode = 0;

  bool operator==(const DisplayModeCodes&) const = default;
};

// The resolution and colour codes describing `record`.
DisplayModeCodes ReadCodes(const DisplayModeRecord& record);

// `record` changed as mode code `modeCode` asks, or nothing when the code is unknown.
std::optional<DisplayModeRecord> ModeForCode(const DisplayModeRecord& record, int modeCode);

// True when the two records differ in a way the viewer sees: size or depth, not refresh rate.
bool DiffersVisibly(const DisplayModeRecord& a, const DisplayModeRecord& b);

}  // namespace showcast::platform

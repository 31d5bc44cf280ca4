// An in-memory display for tests and headless runs: switches only to the modes it was given and
// remembers every switch asked of it.
#pragma once

#include <vector>

#include "platform/display_mode.h"

namespace showcast::platform {

class SimDisplayModes final : public DisplayModes {
 public:
  SimDisplayModes(DisplayModeRecord current, std::vector<DisplayModeRecord> supported);

  DisplayModeRead Read() override;
  // Succeeds when a supported mode has the requested size and depth; that mode becomes current.
  bool Apply(const DisplayModeRecord& mode) override;

  // Every mode passed to Apply, in order, whether it was accepted or not.
  const std::vector<DisplayModeRecord>& AppliedModes() const { return applied_; }
  // Makes Read fail, as an unreachable display would.
  void SetReadFails(bool fails) { readFails_ = fails; }
  // Changes the mode behind the caller's back, as another program would.
  void SetCurrent(const DisplayModeRecord& mode) { current_ = mode; }

 private:
  DisplayModeRecord current_;
  std::vector<DisplayModeRecord> supported_;
  std::vector<DisplayModeRecord> applied_;
  bool readFails_ = false;
};

}  // namespace showcast::platform

// The primary display of an X server, read and switched through the RandR extension over XCB.
//
// X fixes a screen's depth when the server starts, so Apply refuses any record whose
// bitsPerPixel differs from the root window's depth; only the size (and refresh rate, where the
// server offers a choice) can change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display_mode.h"

struct xcb_connection_t;

namespace showcast::platform {

class XrandrDisplayModes final : public DisplayModes {
 public:
  // Connects to `displayName` (nullptr: $DISPLAY); nothing, with `error` set, when the server is
  // unreachable or lacks RandR.
  static std::unique_ptr<XrandrDisplayModes> Connect(const char* displayName, std::string& error);
  ~XrandrDisplayModes() override;
  XrandrDisplayModes(const XrandrDisplayModes&) = delete;
  XrandrDisplayModes& operator=(const XrandrDisplayModes&) = delete;

  DisplayModeRead Read() override;
  // Picks an output mode of the requested size (closest refresh rate first) and sets it.
  bool Apply(const DisplayModeRecord& mode) override;

 private:
  XrandrDisplayModes(xcb_connection_t* connection, std::uint32_t root, int rootDepth,
                     bool hasCrtcs);

  DisplayModeRead ReadFromCrtc();
  DisplayModeRead ReadFromScreenInfo();
  bool ApplyToCrtc(const DisplayModeRecord& mode);
  bool ApplyScreenConfig(const DisplayModeRecord& mode);

  xcb_connection_t* connection_;
  std::uint32_t root_;
  int rootDepth_;
  // RandR 1.2 added CRTCs and outputs; older servers only know whole-screen sizes.
  bool hasCrtcs_;
};

}  // namespace showcast::platform

// The capture the pipeline uses on Windows 95/98 and ME: 8-bit pictures through the image
// component (full-height ones in four strips), every other picture through the capture library.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/imagecomponent/component_capture.h"
#include "showcast/stream/pipeline.h"

namespace showcast::app {

class ComponentCapturePort final : public stream::CapturePort {
 public:
  // `component` is null where start-up created none; then every picture goes to `library`.
  ComponentCapturePort(stream::CapturePort& library, imagecomponent::ImageComponent* component)
      : library_(library), component_(component) {}

  int GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                     std::uint32_t* length, std::uint8_t* out, int incremental) override;
  int Initialize() override { return library_.Initialize(); }
  void Close() override { library_.Close(); }

 private:
  stream::CapturePort& library_;
  imagecomponent::ImageComponent* component_;
  std::vector<std::uint8_t> picture_;
};

}  // namespace showcast::app

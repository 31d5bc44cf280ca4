// The parts every front end presents with, wired in one place: the capture (eight-bit pictures
// through the image component where start-up made one), the session and its picture threads, and
// the display of the screen presented.
#pragma once

#include <functional>
#include <string>

#include "outside/imagecomponent/component_capture.h"
#include "platform/message_queue.h"
#include "showcast/present/image_component_capture.h"
#include "showcast/present/presented_display.h"
#include "showcast/present/session_stream.h"
#include "showcast/stream/picture_mode.h"
#include "showcast/stream/pipeline.h"
#include "showcast/stream/presentation_settings.h"

namespace showcast::app {

struct PresentationSources {
  // Where the session's workers post: the main window's queue, or the command line's.
  platform::MessageQueue& queue;
  // The capture library, loaded by whoever wires the parts.
  stream::CapturePort& captureLibrary;
  // The image component start-up created on the older Windows; null elsewhere.
  imagecomponent::ImageComponent* imageComponent;
  // The presentation settings in force at each Send.
  std::function<stream::PresentationSettings()> settings;
  // How the questions about an unsupported display are answered.
  stream::PictureModePrompts& prompts;
};

struct PresentationChoices {
  // The capture screen presented, as the capture library names it.
  std::string screenName;
  SessionTarget target;
  // Told before an X display is first switched to another mode.
  BeforeFirstSwitch beforeFirstSwitch = {};
};

class PresentationWiring {
 public:
  PresentationWiring(PresentationSources sources, PresentationChoices choices);
  PresentationWiring(const PresentationWiring&) = delete;
  PresentationWiring& operator=(const PresentationWiring&) = delete;

  SessionStream& stream() { return stream_; }
  NamedScreen& screen() { return screen_; }

 private:
  ComponentCapturePort capture_;
  SessionStream stream_;
  NamedScreen screen_;
};

}  // namespace showcast::app

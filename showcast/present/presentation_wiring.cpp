#include "showcast/present/presentation_wiring.h"

namespace showcast::app {

PresentationWiring::PresentationWiring(PresentationSources sources, PresentationChoices choices)
    : capture_(sources.captureLibrary, sources.imageComponent),
      stream_(sources.queue, capture_, std::move(sources.settings), std::move(choices.target)),
      screen_(std::move(choices.screenName), sources.prompts,
              std::move(choices.beforeFirstSwitch)) {}

}  // namespace showcast::app

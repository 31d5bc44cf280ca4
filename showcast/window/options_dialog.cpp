#include "showcast/window/options_dialog.h"

namespace showcast::app {

int DisplayModeIndexForWidth(int width) {
  switch (width) {
    case 800:
      return 0;
    case 1024:
      return 1;
    case 1280:
      return 2;
    default:
      return 4;
  }
}

}  // namespace showcast::app

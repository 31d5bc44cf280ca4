// A skinned picture button: its four pictures, its part in the pointer highlight, its latch and
// its label pictures, and the rule that picks the picture it shows.
#pragma once

#include <string>

#include "showcast/window/controls.h"
#include "showcast/window/view.h"

namespace showcast::app {

// What a button's state makes it show; an empty name when the chosen picture is absent too.
struct ButtonLook {
  bool disabled = false;
  bool pushed = false;
  bool focused = false;
};
// Disabled with a disabled picture, else pushed with a pushed picture, else focused with a
// focused picture, else the normal picture.
const std::string& ChooseButtonPicture(const ButtonPictures& pictures, ButtonLook look);

// The four picture names loaded for a caption: CAPTION + U, D, F, X in capitals, without the
// ones the program does not have (`hasDisabledPicture`).
ButtonPictures PicturesForCaption(std::string_view caption, bool hasDisabledPicture);

struct SkinButton {
  int id = 0;
  bool hoverEnabled = false;
  bool latched = false;
  ButtonLabels labels;  // 0 for a label the button does not have
  bool clicked = false;
};

}  // namespace showcast::app

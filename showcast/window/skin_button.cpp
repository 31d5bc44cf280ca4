#include "showcast/window/skin_button.h"

#include <cctype>

namespace showcast::app {

const std::string& ChooseButtonPicture(const ButtonPictures& pictures, ButtonLook look) {
  if (look.disabled && !pictures.disabled.empty()) return pictures.disabled;
  if (look.pushed && !pictures.pushed.empty()) return pictures.pushed;
  if (look.focused && !pictures.focused.empty()) return pictures.focused;
  return pictures.normal;
}

ButtonPictures PicturesForCaption(std::string_view caption, bool hasDisabledPicture) {
  std::string base;
  for (const char c : caption) {
    base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return {base + "U", base + "D", base + "F", hasDisabledPicture ? base + "X" : std::string()};
}

}  // namespace showcast::app

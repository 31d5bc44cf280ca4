// The gateway list and the password field drawn in the window's skin: white rounded boxes that
// sit in the dark wells of the background pictures, framed in the artwork's slate and, while they
// have the focus or the list is open, its sky blue; the list's drop-down button and its popup
// drawn to match. Text colours stay the widgets' own (the controller turns the password red).
#pragma once

#include <QColor>

class QComboBox;
class QLineEdit;

namespace showcast::app::qt {

// The artwork's colours.
namespace skin {
inline const QColor kNavy{0x0A, 0x17, 0x33};
inline const QColor kSky{0x38, 0xBD, 0xF8};
inline const QColor kSlate{0x8F, 0xA3, 0xC4};
inline const QColor kPale{0xD3, 0xE3, 0xFB};
}  // namespace skin

// Gives the list the skin: its box, drop-down button, popup and rows.
void SkinGatewayList(QComboBox& list);
// Gives the field the skin and masks what is typed with '*'.
void SkinPasswordField(QLineEdit& field);

}  // namespace showcast::app::qt

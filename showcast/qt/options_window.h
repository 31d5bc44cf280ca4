// The options window: the presentation settings the user may change, shown from the options
// record and written back to it by "Apply". Created hidden with the main window.
#pragma once

#include <QDialog>
#include <map>

#include "showcast/window/options_dialog.h"

class QAbstractButton;
class QSpinBox;

namespace showcast::app::qt {

class SkinButtonWidget;

// Control identifiers of the options window.
namespace option_control {
inline constexpr int kDisplayMode = 1009;
inline constexpr int kTimerPolling = 1028;
inline constexpr int kPollInterval = 1029;
inline constexpr int kFullScreen = 1030;
inline constexpr int kBlockScreen = 1031;
inline constexpr int kShowCursor = 1032;
inline constexpr int kEightBit = 1033;
inline constexpr int kSendWithBuffers = 1034;
inline constexpr int kAutoDisconnect = 1035;
inline constexpr int kDisconnectMinutes = 1036;
inline constexpr int kHighSpeed = 1037;
inline constexpr int kLowSpeed = 1038;
}  // namespace option_control

class OptionsWindow : public QDialog {
  Q_OBJECT

 public:
  OptionsWindow(OptionsDialog& record, QWidget* parent);

  // The control of that identifier; null when the window has none.
  QWidget* Control(int id) const;
  SkinButtonWidget& ApplyButton() const { return *apply_; }
  // Writes the controls the user can change back to the record.
  void Apply();

 private:
  QAbstractButton* AddCheck(int id, const QString& text, bool checked);
  QAbstractButton* AddRadio(int id, const QString& text, bool checked);
  void AddHiddenHolders();
  bool IsChecked(int id) const;

  OptionsDialog& record_;
  std::map<int, QWidget*> controls_;
  QSpinBox* minutes_ = nullptr;
  SkinButtonWidget* apply_ = nullptr;
};

}  // namespace showcast::app::qt

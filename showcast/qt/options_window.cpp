#include "showcast/qt/options_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "showcast/qt/skin_button_widget.h"

namespace showcast::app::qt {
namespace {

constexpr int kMillisecondsPerMinute = 60'000;
// The longest wait whose milliseconds still fit the record's 32-bit field.
constexpr int kMostMinutes = 71'582;

}  // namespace

OptionsWindow::OptionsWindow(OptionsDialog& record, QWidget* parent)
    : QDialog(parent), record_(record) {
  setWindowTitle(QStringLiteral("KRV20 Options ..."));
  const stream::PresentationSettings& settings = record_.settings;
  auto* layout = new QVBoxLayout(this);

  auto* disconnectRow = new QHBoxLayout;
  disconnectRow->addWidget(AddCheck(option_control::kAutoDisconnect,
                                    QStringLiteral("Auto disconnect after"),
                                    settings.autoDisconnect != 0));
  minutes_ = new QSpinBox(this);
  minutes_->setRange(1, kMostMinutes);
  minutes_->setValue(static_cast<int>(settings.autoDisconnectMs / kMillisecondsPerMinute));
  controls_[option_control::kDisconnectMinutes] = minutes_;
  disconnectRow->addWidget(minutes_);
  disconnectRow->addWidget(new QLabel(QStringLiteral("mins"), this));
  layout->addLayout(disconnectRow);

  auto* speed = new QButtonGroup(this);
  speed->addButton(AddRadio(option_control::kHighSpeed,
                            QStringLiteral("Hight speed present ( low color )"),
                            settings.highSpeed != 0));
  speed->addButton(AddRadio(option_control::kLowSpeed,
                            QStringLiteral("Low speed present ( hight color )"),
                            settings.highSpeed == 0));
  for (QAbstractButton* radio : speed->buttons()) layout->addWidget(radio);
  layout->addWidget(AddCheck(option_control::kShowCursor, QStringLiteral("Show mouse cursor"),
                             settings.showCursor != 0));
  layout->addWidget(AddCheck(option_control::kSendWithBuffers,
                             QStringLiteral("Send data with buffers"),
                             settings.sendWithBuffers != 0));

  apply_ = new SkinButtonWidget(0, this);
  apply_->SetPictures({"APPLYU", "APPLYD", "APPLYF", ""});
  connect(apply_, &SkinButtonWidget::clicked, this, &OptionsWindow::Apply);
  layout->addWidget(apply_, 0, Qt::AlignRight);

  AddHiddenHolders();
  hide();
}

QAbstractButton* OptionsWindow::AddCheck(int id, const QString& text, bool checked) {
  auto* box = new QCheckBox(text, this);
  box->setChecked(checked);
  controls_[id] = box;
  return box;
}

QAbstractButton* OptionsWindow::AddRadio(int id, const QString& text, bool checked) {
  auto* radio = new QRadioButton(text, this);
  radio->setChecked(checked);
  controls_[id] = radio;
  return radio;
}

// Settings the program keeps but no longer lets the user change.
void OptionsWindow::AddHiddenHolders() {
  const auto hold = [this](int id, QWidget* widget) {
    widget->hide();
    widget->setEnabled(false);
    controls_[id] = widget;
  };
  auto* polling = new QCheckBox(QStringLiteral("Use timer polling to capture screen"), this);
  polling->setChecked(true);
  hold(option_control::kTimerPolling, polling);
  hold(option_control::kPollInterval, new QLineEdit(QStringLiteral("50"), this));
  auto* full = new QRadioButton(QStringLiteral("Capture full screen"), this);
  auto* block = new QRadioButton(QStringLiteral("Capture block screen"), this);
  auto* capture = new QButtonGroup(this);
  capture->addButton(full);
  capture->addButton(block);
  full->setChecked(true);
  hold(option_control::kFullScreen, full);
  hold(option_control::kBlockScreen, block);
  auto* eightBit =
      new QCheckBox(QStringLiteral("Restrict pixels to 8-bit ( for quicker display )"), this);
  eightBit->setChecked(true);
  hold(option_control::kEightBit, eightBit);
  auto* modes = new QComboBox(this);
  modes->addItems(
      {QStringLiteral("800 x 600"), QStringLiteral("1024 x 768"), QStringLiteral("1280 x 1024")});
  modes->setCurrentIndex(record_.displayModeIndex < modes->count() ? record_.displayModeIndex : -1);
  hold(option_control::kDisplayMode, modes);
}

QWidget* OptionsWindow::Control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

bool OptionsWindow::IsChecked(int id) const {
  return static_cast<QAbstractButton*>(Control(id))->isChecked();
}

void OptionsWindow::Apply() {
  stream::PresentationSettings& settings = record_.settings;
  settings.autoDisconnect = IsChecked(option_control::kAutoDisconnect) ? 1 : 0;
  settings.autoDisconnectMs =
      static_cast<std::uint32_t>(minutes_->value()) * kMillisecondsPerMinute;
  settings.highSpeed = IsChecked(option_control::kHighSpeed) ? 1 : 0;
  settings.showCursor = IsChecked(option_control::kShowCursor) ? 1 : 0;
  settings.sendWithBuffers = IsChecked(option_control::kSendWithBuffers) ? 1 : 0;
}

}  // namespace showcast::app::qt

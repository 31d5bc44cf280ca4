#include "showcast/qt/main_window_view.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>
#include <QSignalBlocker>
#include <QWindow>

#include "showcast/qt/about_dialog.h"
#include "showcast/qt/background_picture.h"
#include "showcast/qt/pictures/pictures.h"
#include "showcast/qt/skin_button_widget.h"
#include "showcast/qt/skin_fields.h"
#include "showcast/window/controls.h"
#include "showcast/window/main_window.h"

namespace showcast::app::qt {
namespace {

QRect ToQRect(const PixelRect& rect) {
  return {rect.x, rect.y, rect.width, rect.height};
}

// The window's outline: a rectangle whose corners are quarters of 20 x 20 ellipses.
QRegion RoundedOutline(int width, int height) {
  const int d = kCornerEllipse;
  const int r = d / 2;
  QRegion outline(0, r, width, height - d);
  outline += QRegion(r, 0, width - d, height);
  outline += QRegion(0, 0, d, d, QRegion::Ellipse);
  outline += QRegion(width - d, 0, d, d, QRegion::Ellipse);
  outline += QRegion(0, height - d, d, d, QRegion::Ellipse);
  outline += QRegion(width - d, height - d, d, d, QRegion::Ellipse);
  return outline;
}

// The gateway list reports its drop-down opening before the list appears.
class GatewayListBox : public QComboBox {
 public:
  GatewayListBox(QWidget* parent, std::function<void()> onDropDown)
      : QComboBox(parent), onDropDown_(std::move(onDropDown)) {}

  void showPopup() override {
    onDropDown_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> onDropDown_;
};

// The controller's red for a refused password; black otherwise. The skin keeps the white box.
void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Active, QPalette::Text, colour);
  palette.setColor(QPalette::Inactive, QPalette::Text, colour);
  widget.setPalette(palette);
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kStop:
      return QMessageBox::Critical;
    case MessageIcon::kNone:
      return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QtMainWindowView::QtMainWindowView(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("KRV20 Client"));
  setWindowIcon(LoadIcon(icon::kApp));
  setFixedSize(kWindowWidth, kWindowHeight);
  setMask(RoundedOutline(kWindowWidth, kWindowHeight));
  setAutoFillBackground(true);
  setMouseTracking(true);

  messageSink_ = [this](const std::string& text, const std::string& caption, MessageIcon icon) {
    QMessageBox box(ToQtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, this);
    box.exec();
  };
  questionSink_ = [this](const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
  };

  CreateButtons();
  CreatePictureControls();
  holders_[control::kStatusField] = {};
  holders_[control::kQualityBar] = {};
  WatchKeysOfEveryWidget();
}

void QtMainWindowView::CreateButtons() {
  for (const ButtonInfo& info : kButtons) {
    auto* button = new SkinButtonWidget(info.id, this);
    button->setGeometry(ToQRect(info.rect));
    button->hide();
    connect(button, &SkinButtonWidget::pointerMoved, this,
            [this](int id) { Controller().OnButtonMouseMove(id); });
    connect(button, &SkinButtonWidget::leftPressed, this,
            [this](int id) { Controller().OnButtonMouseDown(id); });
    connect(button, &SkinButtonWidget::clicked, this,
            [this, id = info.id] { Controller().OnCommand(id); });
    buttons_[info.id] = button;
    controls_[info.id] = button;
  }
}

void QtMainWindowView::CreatePictureControls() {
  const auto addPicture = [this](int id, int picture, const PixelRect& rect) {
    auto* label = new QLabel(this);
    label->setPixmap(LoadPicture(QString::number(picture)));
    label->setGeometry(ToQRect(rect));
    // Picture controls let the pointer through, so pressing on one drags the window.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    controls_[id] = label;
  };
  for (const LabelInfo& info : kLabels) addPicture(info.id, info.picture, info.rect);
  for (const OtherControlInfo& info : kOtherControls) {
    if (info.id == control::kGatewayList) {
      CreateGatewayList(ToQRect(info.rect));
    } else if (info.id == control::kPasswordField) {
      CreatePasswordField(ToQRect(info.rect));
    } else {
      addPicture(info.id, info.picture, info.rect);
    }
  }
}

void QtMainWindowView::CreateGatewayList(const QRect& rect) {
  auto* list = new GatewayListBox(
      this, [this] { Controller().OnCommand(control::kGatewayList, Notification::kDropDown); });
  list->setGeometry(rect);
  list->setAttribute(Qt::WA_NoMousePropagation);
  SkinGatewayList(*list);
  connect(list, &QComboBox::activated, this, [this](int) {
    Controller().OnCommand(control::kGatewayList, Notification::kSelectionChanged);
  });
  list->hide();
  gatewayList_ = list;
  controls_[control::kGatewayList] = list;
}

void QtMainWindowView::CreatePasswordField(const QRect& rect) {
  password_ = new QLineEdit(this);
  SkinPasswordField(*password_);
  password_->setMaxLength(kPasswordLimit);
  password_->setGeometry(rect);
  password_->setAttribute(Qt::WA_NoMousePropagation);
  password_->hide();
  controls_[control::kPasswordField] = password_;
}

void QtMainWindowView::WatchKeysOfEveryWidget() {
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void QtMainWindowView::Connect(MainWindow& controller) {
  controller_ = &controller;
}

void QtMainWindowView::SetMessageSink(MessageSink sink) {
  messageSink_ = std::move(sink);
}

void QtMainWindowView::SetRunEndHandler(std::function<void()> handler) {
  runEndHandler_ = std::move(handler);
}

QWidget* QtMainWindowView::ControlWidget(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

SkinButtonWidget* QtMainWindowView::Button(int id) const {
  const auto found = buttons_.find(id);
  return found == buttons_.end() ? nullptr : found->second;
}

QWidget& QtMainWindowView::Widget(int id) const {
  QWidget* widget = ControlWidget(id);
  if (widget == nullptr) qFatal("the main window has no control %d", id);
  return *widget;
}

SkinButtonWidget& QtMainWindowView::ButtonWidget(int id) const {
  SkinButtonWidget* button = Button(id);
  if (button == nullptr) qFatal("control %d is not a skinned button", id);
  return *button;
}

MainWindow& QtMainWindowView::Controller() const {
  if (controller_ == nullptr) qFatal("the main window got input before its controller");
  return *controller_;
}

void QtMainWindowView::ShowControl(int id, bool visible) {
  if (const auto holder = holders_.find(id); holder != holders_.end()) {
    holder->second.visible = visible;
    return;
  }
  Widget(id).setVisible(visible);
}

void QtMainWindowView::EnableControl(int id, bool enabled) {
  if (const auto holder = holders_.find(id); holder != holders_.end()) {
    holder->second.enabled = enabled;
    return;
  }
  Widget(id).setEnabled(enabled);
}

bool QtMainWindowView::IsControlVisible(int id) const {
  if (const auto holder = holders_.find(id); holder != holders_.end())
    return holder->second.visible;
  return !Widget(id).isHidden();
}

bool QtMainWindowView::IsControlEnabled(int id) const {
  if (const auto holder = holders_.find(id); holder != holders_.end())
    return holder->second.enabled;
  return Widget(id).isEnabledTo(this);
}

void QtMainWindowView::RedrawWindow() {
  repaint();
}

void QtMainWindowView::RedrawControl(int id) {
  if (holders_.contains(id)) return;
  Widget(id).repaint();
}

void QtMainWindowView::SetButtonPictures(int id, const ButtonPictures& pictures) {
  ButtonWidget(id).SetPictures(pictures);
}

void QtMainWindowView::SetButtonPushed(int id, bool pushed) {
  ButtonWidget(id).SetPushed(pushed);
}

bool QtMainWindowView::IsButtonPushed(int id) const {
  return ButtonWidget(id).pushed();
}

void QtMainWindowView::UseHandCursorOnButtons() {
  for (auto& [id, button] : buttons_) button->setCursor(Qt::PointingHandCursor);
}

void QtMainWindowView::SetBackground(int pictureNumber) {
  backgroundNumber_ = pictureNumber;
  background_ = WithKeyColourTransparent(LoadPicture(QString::number(pictureNumber)));
  update();
}

void QtMainWindowView::SetFocus(int id) {
  if (id == control::kMainWindow) {
    setFocus();
    return;
  }
  Widget(id).setFocus();
}

void QtMainWindowView::ClearGatewayList() {
  gatewayList_->clear();
}

void QtMainWindowView::AddGatewayListRow(const std::string& text) {
  gatewayList_->addItem(QString::fromLocal8Bit(text.c_str()));
}

void QtMainWindowView::SelectGatewayListRow(std::size_t row) {
  const QSignalBlocker quiet(gatewayList_);
  gatewayList_->setCurrentIndex(static_cast<int>(row));
}

std::size_t QtMainWindowView::SelectedGatewayListRow() const {
  return static_cast<std::size_t>(std::max(0, gatewayList_->currentIndex()));
}

void QtMainWindowView::ClearPasswordField() {
  password_->clear();
  password_->setEchoMode(QLineEdit::Password);
}

std::string QtMainWindowView::PasswordText() const {
  return password_->text().toStdString();
}

void QtMainWindowView::SetPasswordTextRed(bool red) {
  SetTextColour(*password_, red ? QColor(Qt::red) : QColor(Qt::black));
}

void QtMainWindowView::SetStatusText(const std::string& text) {
  statusText_ = text;
}

void QtMainWindowView::ShowMessage(const std::string& text, const std::string& caption,
                                   MessageIcon icon) {
  messageSink_(text, caption, icon);
}

bool QtMainWindowView::AskYesNo(const std::string& text, const std::string& caption) {
  return questionSink_(text, caption);
}

void QtMainWindowView::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void QtMainWindowView::ShowWindowNormal() {
  showNormal();
  raise();
  activateWindow();
}

void QtMainWindowView::BringToFront() {
  raise();
  activateWindow();
}

void QtMainWindowView::HideWindow() {
  hide();
}

void QtMainWindowView::MinimizeWindow() {
  showMinimized();
}

void QtMainWindowView::EnableWindow(bool enabled) {
  setEnabled(enabled);
}

void QtMainWindowView::EndRun() {
  close();
  runEndHandler_();
}

void QtMainWindowView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);
}

void QtMainWindowView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  QWindow* window = windowHandle();
  if (window != nullptr && window->startSystemMove()) return;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void QtMainWindowView::mouseMoveEvent(QMouseEvent* event) {
  Controller().OnBackgroundMouseMove();
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *dragOffset_);
  }
}

void QtMainWindowView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragOffset_.reset();
  QWidget::mouseReleaseEvent(event);
}

void QtMainWindowView::contextMenuEvent(QContextMenuEvent* event) {
  if (childAt(event->pos()) != nullptr) {
    event->ignore();
    return;
  }
  ShowWindowMenu(event->globalPos());
}

// Closed by the desktop (not by the controller's own end): leave as Exit does, so the network
// is put back before the program goes.
void QtMainWindowView::closeEvent(QCloseEvent* event) {
  if (controller_ != nullptr && !controller_->ended()) {
    event->ignore();
    controller_->OnCommand(control::kExit);
    return;
  }
  QWidget::closeEvent(event);
}

bool QtMainWindowView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) return HandleKey(*static_cast<QKeyEvent*>(event));
  if (event->type() == QEvent::FocusIn && watched == password_) {
    Controller().OnCommand(control::kPasswordField, Notification::kFocusReceived);
  }
  return false;
}

bool QtMainWindowView::HandleKey(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Controller().OnConfirm();
      return true;
    case Qt::Key_Escape:
      Controller().OnCancel();
      return true;
    case Qt::Key_Space:
      if (!(key.modifiers() & Qt::AltModifier)) return false;
      ShowWindowMenu(mapToGlobal(QPoint(0, 0)));
      return true;
    default:
      return false;
  }
}

void QtMainWindowView::ShowWindowMenu(const QPoint& globalPosition) {
  QMenu menu(this);
  menu.addSeparator();
  QAction* about = menu.addAction(QStringLiteral("About KRV20 Client (&A)..."));
  if (menu.exec(globalPosition) == about) Controller().OnSystemCommand(command::kAbout);
}

}  // namespace showcast::app::qt

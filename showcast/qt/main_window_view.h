// The main window on the desktop: a frameless, rounded 579 x 433 window with a picture
// background and the skinned controls of the control tables. It shows what the controller tells
// it and hands the user's input back to the controller.
#pragma once

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "showcast/window/view.h"

class QComboBox;
class QLineEdit;

namespace showcast::app {
class MainWindow;
}

namespace showcast::app::qt {

class SkinButtonWidget;

class QtMainWindowView : public QWidget, public View {
  Q_OBJECT

 public:
  using MessageSink =
      std::function<void(const std::string& text, const std::string& caption, MessageIcon icon)>;

  explicit QtMainWindowView(QWidget* parent = nullptr);

  // The controller that receives this window's input; set once, before the window is shown.
  void Connect(MainWindow& controller);
  // Replaces the modal message box, for callers that must not block.
  void SetMessageSink(MessageSink sink);
  using QuestionSink = std::function<bool(const std::string& text, const std::string& caption)>;
  // Replaces the modal Yes/No box, for callers that must not block.
  void SetQuestionSink(QuestionSink sink) { questionSink_ = std::move(sink); }
  // Replaces leaving the application's event loop at the end of the run, for callers that run
  // the window without one.
  void SetRunEndHandler(std::function<void()> handler);

  // The widget of a shown-able control; null for the hidden holders and unknown identifiers.
  QWidget* ControlWidget(int id) const;
  // The skinned button of that identifier; null when it is not one.
  SkinButtonWidget* Button(int id) const;
  QLineEdit* PasswordField() const { return password_; }
  QComboBox* GatewayList() const { return gatewayList_; }
  const std::string& StatusText() const { return statusText_; }
  int BackgroundNumber() const { return backgroundNumber_; }

  void ShowControl(int id, bool visible) override;
  void EnableControl(int id, bool enabled) override;
  bool IsControlVisible(int id) const override;
  bool IsControlEnabled(int id) const override;
  void RedrawControl(int id) override;
  void RedrawWindow() override;
  void SetButtonPictures(int id, const ButtonPictures& pictures) override;
  void SetButtonPushed(int id, bool pushed) override;
  bool IsButtonPushed(int id) const override;
  void UseHandCursorOnButtons() override;
  void SetBackground(int pictureNumber) override;
  void SetFocus(int id) override;
  void ClearGatewayList() override;
  void AddGatewayListRow(const std::string& text) override;
  void SelectGatewayListRow(std::size_t row) override;
  std::size_t SelectedGatewayListRow() const override;
  void ClearPasswordField() override;
  std::string PasswordText() const override;
  void SetPasswordTextRed(bool red) override;
  void SetStatusText(const std::string& text) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void ShowAbout() override;
  void ShowWindowNormal() override;
  void BringToFront() override;
  void HideWindow() override;
  void MinimizeWindow() override;
  void EnableWindow(bool enabled) override;
  void EndRun() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The state of a control that has no widget of its own.
  struct Holder {
    bool visible = false;
    bool enabled = true;
  };

  void CreateButtons();
  void CreatePictureControls();
  void CreateGatewayList(const QRect& rect);
  void CreatePasswordField(const QRect& rect);
  void WatchKeysOfEveryWidget();
  bool HandleKey(const QKeyEvent& key);
  void ShowWindowMenu(const QPoint& globalPosition);
  QWidget& Widget(int id) const;
  SkinButtonWidget& ButtonWidget(int id) const;
  MainWindow& Controller() const;

  MainWindow* controller_ = nullptr;
  MessageSink messageSink_;
  QuestionSink questionSink_;
  std::function<void()> runEndHandler_ = [] { QCoreApplication::exit(0); };
  std::map<int, QWidget*> controls_;
  std::map<int, SkinButtonWidget*> buttons_;
  std::map<int, Holder> holders_;
  QLineEdit* password_ = nullptr;
  QComboBox* gatewayList_ = nullptr;
  std::string statusText_;
  QPixmap background_;
  int backgroundNumber_ = 0;
  std::optional<QPoint> dragOffset_;
};

}  // namespace showcast::app::qt

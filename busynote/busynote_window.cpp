#include "busynote/busynote_window.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <stdexcept>

#include "showcast/qt/pictures/pictures.h"

namespace showcast::busynote {
namespace {

QPixmap NotePicture(int pictureNumber) {
  return app::qt::LoadPicture(QStringLiteral("BUSYNOTE%1").arg(pictureNumber));
}

}  // namespace

BusyNoteWindow::BusyNoteWindow(std::unique_ptr<platform::NamedWindowServer> server)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      server_(std::move(server)),
      controller_(*this) {
  // Checked before anything else because the notifier below needs the server's descriptor.
  if (!server_) throw std::logic_error("the note's window needs its named window");
  setWindowTitle(
      QString::fromUtf8(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));
  setWindowIcon(QIcon(app::qt::LoadPicture(QStringLiteral("BUSYNOTEICON"))));
  setFixedSize(kWindowWidthPx, kWindowHeightPx);
  move(0, 0);

  // The pictures are a pixel larger than the window each way; the window clips them.
  for (std::size_t i = 0; i < kPictures.size(); ++i) {
    auto* control = new QLabel(this);
    const QPixmap picture = NotePicture(kPictures[i].pictureNumber);
    control->setObjectName(QStringLiteral("picture%1").arg(kPictures[i].controlId));
    control->setPixmap(picture);
    // A picture that failed to load has zero size, so its label takes the window's size instead.
    control->setGeometry(0, 0, picture.isNull() ? kWindowWidthPx : picture.width(),
                         picture.isNull() ? kWindowHeightPx : picture.height());
    // No picture is visible until the first tick, half a second on, shows the controller's
    // starting phase.
    control->hide();
    pictureControls_[i] = control;
  }

  // Without a caption there is no system menu icon; Alt+Space opens the menu as it would.
  auto* systemMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
  connect(systemMenuKey, &QShortcut::activated, this,
          [this] { OpenSystemMenu(mapToGlobal(QPoint(0, 0))); });

  messageNotifier_ = new QSocketNotifier(server_->fd(), QSocketNotifier::Read, this);
  connect(messageNotifier_, &QSocketNotifier::activated, this, [this] { ServeMessages(); });

  tickTimer_ = new QTimer(this);
  // Asking on each tick means the note closes within about half a second of the main program's
  // end.
  connect(tickTimer_, &QTimer::timeout, this,
          [this] { controller_.Tick(platform::NamedMutex::Exists(kMainProgramMutex)); });
  tickTimer_->start(kTickIntervalMs);
}

BusyNoteWindow::~BusyNoteWindow() = default;

void BusyNoteWindow::ShowOnlyPicture(int controlId) {
  for (std::size_t i = 0; i < kPictures.size(); ++i) {
    pictureControls_[i]->setVisible(kPictures[i].controlId == controlId);
  }
}

void BusyNoteWindow::ShowWindow() {
  setWindowState(Qt::WindowNoState);
  setFixedSize(kWindowWidthPx, kWindowHeightPx);
  show();
  raise();
  activateWindow();
}

void BusyNoteWindow::HideWindow() {
  hide();
}

void BusyNoteWindow::CloseWindow() {
  // Both sources are silenced first, so nothing more reaches the controller while the event loop
  // winds down.
  tickTimer_->stop();
  messageNotifier_->setEnabled(false);
  close();
  // A hidden window's close does not count as the last window closing, so end explicitly; this
  // also ends an open About box's loop.
  QCoreApplication::exit(0);
}

std::unique_ptr<QMenu> BusyNoteWindow::MakeSystemMenu() {
  // The caller owns the menu, yet the window is its parent and would delete it as well, so the
  // caller has to release it before the window goes.
  auto menu = std::make_unique<QMenu>(this);
  menu->addSeparator();
  QAction* about = menu->addAction(QString::fromUtf8("關於 BusyNote(&A)..."));
  connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
  return menu;
}

std::unique_ptr<QMessageBox> BusyNoteWindow::MakeAboutBox() {
  auto box = std::make_unique<QMessageBox>(this);
  box->setWindowTitle(QString::fromUtf8("關於 BusyNote"));
  box->setIconPixmap(app::qt::LoadPicture(QStringLiteral("BUSYNOTEICON")));
  box->setText(QStringLiteral("BusyNote Version 1.0"));
  box->addButton(QString::fromUtf8("確定"), QMessageBox::AcceptRole);
  return box;
}

void BusyNoteWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reporting from the event covers show() called directly, as main does, and not just ShowWindow.
  server_->SetVisible(true);
}

void BusyNoteWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  server_->SetVisible(false);
}

void BusyNoteWindow::contextMenuEvent(QContextMenuEvent* event) {
  OpenSystemMenu(event->globalPos());
}

void BusyNoteWindow::OpenSystemMenu(const QPoint& globalPos) {
  const auto menu = MakeSystemMenu();
  // Runs a nested event loop, so ticks and messages still arrive while the menu is open.
  menu->exec(globalPos);
}

void BusyNoteWindow::ShowAbout() {
  const auto box = MakeAboutBox();
  box->exec();
}

void BusyNoteWindow::ServeMessages() {
  for (const platform::PostedMessage& message : server_->Receive()) {
    controller_.Handle(message.number, message.wParam);
    // Once a message has closed the note, the rest of the batch is dropped.
    if (controller_.closed()) return;
  }
}

}  // namespace showcast::busynote

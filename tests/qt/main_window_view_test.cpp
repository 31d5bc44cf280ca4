/*
 * Drives the fixture's window view and its controller and checks what a user would see: where
 * controls sit, which pictures and colours show, and how hover, keys, clicks, dragging and the
 * right-click menu behave. Tests act through QTest events or direct calls, mostly let the event
 * queue settle, and then read widgets, grabbed pixels, or the `messages` and `runEnds` records
 * they share with the fixture. Expected positions come from the control tables rather than from
 * numbers repeated here. Menus and dialogs that block their caller are handled by a polling timer,
 * which has to be started before the click that opens them.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "showcast/qt/background_picture.h"
#include "showcast/qt/skin_fields.h"
#include "showcast/window/controls.h"
#include "showcast/window/skin_button.h"
#include "window_fixture.h"

namespace showcast::app::qt {
namespace {

QRect ToQRect(const PixelRect& r) {
  return {r.x, r.y, r.width, r.height};
}

// Joins the three control tables, so a single loop can check buttons, labels and the remaining
// controls alike. The id stays with each rectangle because the view looks its widgets up by id.
std::vector<std::pair<int, QRect>> AllControlRects() {
  std::vector<std::pair<int, QRect>> all;
  for (const ButtonInfo& info : kButtons) all.emplace_back(info.id, ToQRect(info.rect));
  for (const LabelInfo& info : kLabels) all.emplace_back(info.id, ToQRect(info.rect));
  for (const OtherControlInfo& info : kOtherControls) all.emplace_back(info.id, ToQRect(info.rect));
  return all;
}

struct ScreenCase {
  // Names the saved PNG and, with its hyphens removed, the test case as well, so two cases must
  // still differ once the hyphens are gone.
  const char* file;
  Screen screen;
  // Passed on to ShowScreen for the case's own screen; it has no effect for kWelcome, which is not
  // requested through that call.
  bool passwordNeeded;
  std::optional<Screen> comesFrom =
      std::nullopt;  // the screen the wizard shows before, when not Welcome
  // The README shows this screen as docs/screens/take-screens.sh grabbed it from a real run,
  // with the list filled, so this test leaves that picture alone.
  bool shotFromARealRun = false;
};

class ScreenTest : public QtWindowTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenTest, ControlsSitWhereTheTableSaysAndButtonsShowTheirChosenPictures) {
  const ScreenCase& c = GetParam();
  // The preceding screen has to be shown first, so that the controller arrives at the tested one
  // by the wizard's own route.
  if (c.comesFrom) controller.ShowScreen(*c.comesFrom);
  // The welcome case requests no screen and relies on the window starting there.
  if (c.screen != Screen::kWelcome) controller.ShowScreen(c.screen, c.passwordNeeded);
  Settle();

  const QImage shot = view.grab().toImage();
  // A wrong size ends the case here, before a bad picture can replace the saved one. A grab is
  // measured in device pixels, so a display scale other than 1 fails here too.
  ASSERT_EQ(shot.size(), QSize(kWindowWidth, kWindowHeight));
  if (!c.shotFromARealRun) {
    const QString path = QStringLiteral(SHOWCAST_SCREENS_DIR "/%1.png").arg(c.file);
    // QImage::save does not create missing directories, so the folder has to exist first.
    QDir().mkpath(QStringLiteral(SHOWCAST_SCREENS_DIR));
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
  }

  int shownButtons = 0;
  for (const auto& [id, rect] : AllControlRects()) {
    QWidget* widget = view.ControlWidget(id);
    ASSERT_NE(widget, nullptr) << id;
    // Hidden controls are checked only for agreement between the widget and the view's own answer;
    // position and picture matter just for the visible ones.
    EXPECT_EQ(widget->isVisible(), view.IsControlVisible(id)) << id;
    if (!widget->isVisible()) continue;
    EXPECT_EQ(widget->geometry(), rect) << "control " << id;
    // Controls that are not skin buttons give null here, so they are neither counted nor compared
    // with a picture.
    if (SkinButtonWidget* button = view.Button(id)) {
      ++shownButtons;
      EXPECT_TRUE(ShowsPicture(rect.topLeft(), button->ShownPictureName())) << "button " << id;
    }
  }
  EXPECT_GE(shownButtons, 3);  // Hide, Exit and at least one button of the screen
}

// The gateway-selection case spells out nullopt only to reach the last member, shotFromARealRun.
// The gateway-not-found case passes through the network instructions first.
INSTANTIATE_TEST_SUITE_P(
    EveryScreen, ScreenTest,
    testing::Values(ScreenCase{"welcome", Screen::kWelcome, false},
                    ScreenCase{"network-instructions", Screen::kNetworkInstructions, false},
                    ScreenCase{"gateway-selection", Screen::kGatewaySelection, true, std::nullopt,
                               true},
                    ScreenCase{"presentation-options", Screen::kPresentationOptions, false},
                    ScreenCase{"gateway-not-found", Screen::kGatewayNotFound, false,
                               Screen::kNetworkInstructions}),
    [](const testing::TestParamInfo<ScreenCase>& param) {
      std::string name = param.param.file;
      // GoogleTest accepts only letters, digits and underscores in these names, so
      // "gateway-not-found" becomes "gatewaynotfound".
      std::erase(name, '-');
      return name;
    });

TEST_F(QtWindowTest, IsAFramelessRoundedWindowOfTheProgramsSize) {
  EXPECT_EQ(view.size(), QSize(kWindowWidth, kWindowHeight));
  EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(view.windowTitle(), QStringLiteral("KRV20 Client"));
  // A widget without a mask returns an empty region. The corner checks alone would pass on that,
  // so the inside points below are needed to prove that a mask is set.
  const QRegion mask = view.mask();
  const int right = kWindowWidth - 1;
  const int bottom = kWindowHeight - 1;
  for (const QPoint corner :
       {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
    EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
  }
  // (0, 216) and (289, 0) lie on the left and top edges, so the mask may cut the corners but not
  // the straight sides.
  for (const QPoint inside : {QPoint(10, 10), QPoint(right - 10, bottom - 10), QPoint(289, 216),
                              QPoint(0, 216), QPoint(289, 0)}) {
    EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
  }
}

// The other pixels include near misses, one step off in green (255, 254, 0) and in blue (255, 255,
// 1), so matching with a tolerance would fail.
TEST(KeyColourTest, OnlyExactYellowBecomesTransparent) {
  QImage image(4, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgb(255, 255, 0));
  image.setPixel(1, 0, qRgb(255, 254, 0));
  image.setPixel(2, 0, qRgb(0, 0, 255));
  image.setPixel(3, 0, qRgb(255, 255, 1));
  const QImage out = WithKeyColourTransparent(QPixmap::fromImage(image)).toImage();
  EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
  for (int x = 1; x < 4; ++x) EXPECT_EQ(out.pixel(x, 0), image.pixel(x, 0)) << x;
}

// Where the welcome picture is pure yellow and no control covers it, the window's own colour
// shows; everywhere else in the picture the picture shows.
TEST_F(QtWindowTest, YellowOfTheBackgroundShowsTheWindowColour) {
  Settle();
  const QImage background = LoadPicture(QString::number(background::kWelcome)).toImage();
  ASSERT_FALSE(background.isNull());
  const QImage shot = view.grab().toImage();
  const QRgb windowColour = view.palette().color(QPalette::Window).rgb();
  int yellow = 0;
  int plain = 0;
  // Sampling every third pixel in both directions keeps the scan short while still covering the
  // whole window.
  for (int y = 0; y < kWindowHeight; y += 3) {
    for (int x = 0; x < kWindowWidth; x += 3) {
      // A child widget at this point would paint over the background, so the pixel would say
      // nothing about it.
      if (view.childAt(x, y) != nullptr) continue;
      const QRgb picture = background.pixel(x, y);
      if (qAlpha(picture) != 255) continue;
      if (picture == qRgb(255, 255, 0)) {
        ++yellow;
        EXPECT_EQ(shot.pixel(x, y), windowColour) << x << "," << y;
      } else if (plain++ < 200) {
        // Only the first 200 plain samples are compared. Masking with 0xFFFFFF drops the alpha
        // byte, leaving just red, green and blue.
        EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFFu, picture & 0xFFFFFFu) << x << "," << y;
      }
    }
  }
  // With no yellow sample the main check never ran, so the test reports itself as skipped instead
  // of passed.
  if (yellow == 0)
    GTEST_SKIP() << "the welcome picture has no pure yellow; covered by KeyColourTest";
}

TEST_F(QtWindowTest, HoverOverNextPushesItAndMovingAwayReleasesIt) {
  const ButtonInfo& next = *FindButton(control::kNext);
  const QRect rect = ToQRect(next.rect);
  QWidget* hoverLabel = view.ControlWidget(1068);
  QWidget* normalLabel = view.ControlWidget(1070);
  Settle();
  ASSERT_TRUE(normalLabel->isVisible());
  ASSERT_TRUE(ShowsPicture(rect.topLeft(), "NEXTU"));

  // The pointer comes from the background; its hover ends are handled before the next move.
  QTest::mouseMove(view.windowHandle(), QPoint(20, 200));
  Settle();
  QTest::mouseMove(view.windowHandle(), rect.center());
  Settle();
  EXPECT_TRUE(view.IsButtonPushed(control::kNext));
  EXPECT_TRUE(ShowsPicture(rect.topLeft(), "NEXTD"));
  EXPECT_TRUE(hoverLabel->isVisible());

  QTest::mouseMove(view.windowHandle(), QPoint(20, 200));
  Settle();
  EXPECT_FALSE(view.IsButtonPushed(control::kNext));
  EXPECT_TRUE(ShowsPicture(rect.topLeft(), "NEXTU"));
  EXPECT_FALSE(hoverLabel->isVisible());
  EXPECT_TRUE(normalLabel->isVisible());
}

TEST_F(QtWindowTest, EnterDoesNothingAndEscapeEndsTheRun) {
  // Return and the keypad's Enter are separate key codes in Qt, so both are tried.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(&view, key);
    Settle();
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(controller.ended());
  }
  EXPECT_EQ(runEnds, 0);
  // Escape is the window's, even while the password field has the keyboard.
  controller.ShowScreen(Screen::kGatewaySelection, true);
  view.PasswordField()->setFocus();
  // The key goes to the field itself, so this passes only if the line edit does not keep Escape
  // from the window.
  QTest::keyClick(view.PasswordField(), Qt::Key_Escape);
  Settle();
  EXPECT_TRUE(controller.ended());
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(runEnds, 1);
}

TEST_F(QtWindowTest, ClosingTheWindowFromTheDesktopLeavesAsExitDoes) {
  view.close();
  Settle();
  EXPECT_TRUE(controller.ended());
  EXPECT_FALSE(view.isVisible());
  // Exactly one end is expected: closing and hiding the window must not report it twice.
  EXPECT_EQ(runEnds, 1);
}

TEST_F(QtWindowTest, ClickingAButtonReachesTheController) {
  controller.setXpWepActive(true);
  const QRect rect = ToQRect(FindButton(control::kUseAdHoc)->rect);
  // The click goes to the window handle in window coordinates, so Qt itself finds the button under
  // the point, as it does for a real pointer.
  QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, rect.center());
  Settle();
  // Stops the test if the list is empty, because messages[0] below would then read past its end.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Caution");
  EXPECT_EQ(messages[0].icon, MessageIcon::kInformation);

  QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {},
                    ToQRect(FindButton(control::kExit)->rect).center());
  Settle();
  EXPECT_TRUE(controller.ended());
  EXPECT_EQ(runEnds, 1);
}

TEST_F(QtWindowTest, PasswordFieldMasksLimitsAndClearsOnFocus) {
  controller.ShowScreen(Screen::kGatewaySelection, true);
  Settle();
  QLineEdit* field = view.PasswordField();
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), '*');

  QTest::mouseClick(field, Qt::LeftButton);
  // Seventeen letters are typed and the field keeps the first thirteen, "a" to "m".
  QTest::keyClicks(field, QStringLiteral("abcdefghijklmnopq"));
  EXPECT_EQ(view.PasswordText(), "abcdefghijklm");

  view.SetPasswordTextRed(true);
  EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::red));
  // Only the text colour may change; the field's background stays white while the text is red.
  EXPECT_EQ(field->palette().color(QPalette::Base), QColor(Qt::white));
  view.SetPasswordTextRed(false);
  EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::black));

  // Taking the focus away and back empties the field, as the controller asks on focus.
  view.SetFocus(control::kMainWindow);
  QTest::mouseClick(field, Qt::LeftButton);
  Settle();
  EXPECT_EQ(view.PasswordText(), "");
}

// The list and the password field are white rounded boxes in the skin's frame, not the desktop
// style's widgets: the artwork shows at their corners, the list has the skin's drop-down button
// and its popup drops below it with the chosen row marked, and the frame lights up with focus.
TEST_F(QtWindowTest, GatewayListAndPasswordFieldAreDrawnInTheSkin) {
  controller.ShowScreen(Screen::kGatewaySelection, true);
  view.AddGatewayListRow("( 1 ) KRV20-1A2B   [ 00022D000001 ]");
  view.AddGatewayListRow("( 2 ) KRV20-3C4D   [ 00022D000002 ]");
  // Rows count from 0, so this picks the second one, the same row that is looked up in the popup
  // below.
  view.SelectGatewayListRow(1);
  // Moves the focus off both fields, so that their frames are drawn in the unfocused colour,
  // kSlate.
  view.SetFocus(control::kMainWindow);
  Settle();

  const auto pixel = [](const QImage& image, int x, int y) {
    return QColor::fromRgb(image.pixel(x, y));
  };
  const QImage window = view.grab().toImage();
  const QImage background = LoadPicture(QString::number(background::kGatewaySelection)).toImage();
  for (QWidget* field :
       {static_cast<QWidget*>(view.GatewayList()), static_cast<QWidget*>(view.PasswordField())}) {
    const QRect box = field->geometry();
    SCOPED_TRACE(field->metaObject()->className());
    // QRect's right() and bottom() are the last pixels inside the box, so both samples lie within
    // the widget, where its rounded corners must let the artwork through.
    EXPECT_EQ(pixel(window, box.left(), box.top()), pixel(background, box.left(), box.top()));
    EXPECT_EQ(pixel(window, box.right(), box.bottom()),
              pixel(background, box.right(), box.bottom()));
    EXPECT_EQ(pixel(window, box.center().x(), box.top()), skin::kSlate);
    EXPECT_EQ(pixel(window, box.left() + 4, box.center().y()), QColor(Qt::white));
  }
  const QRect list = view.GatewayList()->geometry();
  EXPECT_EQ(pixel(window, list.right() - 8, list.top() + 6), skin::kSky);  // the drop-down button

  view.SetFocus(control::kPasswordField);
  QTest::keyClicks(view.PasswordField(), QStringLiteral("krv"));
  EXPECT_EQ(view.PasswordField()->displayText(), QStringLiteral("***"));
  const QRect password = view.PasswordField()->geometry();
  EXPECT_EQ(pixel(view.grab().toImage(), password.center().x(), password.top() + 1), skin::kSky);

  view.GatewayList()->showPopup();
  Settle();
  QWidget* popup = view.GatewayList()->view()->window();
  ASSERT_TRUE(popup->isVisible());
  const QRect below = popup->geometry();
  const QPoint listBottomLeft = view.GatewayList()->mapToGlobal(QPoint(0, list.height()));
  EXPECT_EQ(below.left(), listBottomLeft.x());
  // mapToGlobal gave the first row below the list; the slack of 1 lets the popup overlap the
  // list's last pixel row.
  EXPECT_GE(below.top(), listBottomLeft.y() - 1);
  const QImage rows = popup->grab().toImage();
  EXPECT_EQ(pixel(rows, 0, rows.height() / 2), skin::kSky);  // the popup's frame
  const QRect chosen =
      view.GatewayList()->view()->visualRect(view.GatewayList()->model()->index(1, 0));
  // visualRect answers in viewport coordinates, while the grabbed picture starts at the popup's
  // corner, so the point has to be mapped before it is sampled.
  const QPoint inChosen = view.GatewayList()->view()->viewport()->mapTo(popup, chosen.topRight());
  EXPECT_EQ(pixel(rows, inChosen.x() - 2, inChosen.y() + 2), skin::kSky);
  view.GatewayList()->hidePopup();
}

TEST_F(QtWindowTest, DraggingTheBackgroundMovesTheWindow) {
  const QPoint before = view.pos();
  const QPoint grip(150, 60);
  // The grip must be bare background, since a control there would receive the press in place of
  // the window.
  ASSERT_EQ(view.childAt(grip), nullptr);
  QTest::mousePress(view.windowHandle(), Qt::LeftButton, {}, grip);
  QTest::mouseMove(view.windowHandle(), grip + QPoint(30, 20));
  // The pointer moved with the window, so it is released where it was pressed.
  QTest::mouseRelease(view.windowHandle(), Qt::LeftButton, {}, grip);
  Settle();
  EXPECT_EQ(view.pos(), before + QPoint(30, 20));
}

// These controls hold state even when they are not shown: the status field is hidden, yet its text
// can be set and read back.
TEST_F(QtWindowTest, ControllerStateReachesTheHiddenHolders) {
  EXPECT_FALSE(view.IsControlVisible(control::kStatusField));
  EXPECT_FALSE(view.StatusText().empty());
  view.SetStatusText("Ready");
  EXPECT_EQ(view.StatusText(), "Ready");
  view.EnableControl(control::kQualityBar, false);
  EXPECT_FALSE(view.IsControlEnabled(control::kQualityBar));
}

TEST_F(QtWindowTest, HandCursorReachesEveryButton) {
  view.UseHandCursorOnButtons();
  // Looping over the table also covers buttons that the current screen hides.
  for (const ButtonInfo& info : kButtons) {
    EXPECT_EQ(view.Button(info.id)->cursor().shape(), Qt::PointingHandCursor) << info.id;
  }
}

}  // namespace
}  // namespace showcast::app::qt

namespace showcast::app::qt {
namespace {

// Runs `step` on the widget Qt reports once it appears, from inside the modal loop that shows it.
void WhenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget&)>& step) {
  // The timer has no parent and outlives this function, so it must delete itself once it has
  // finished.
  auto* poll = new QTimer;
  poll->setInterval(10);
  // The counter is shared because a lambda that is not mutable cannot change its own copies, and
  // it has to survive from one tick to the next.
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, find, step] {
    QWidget* shown = find();
    // Ticks 1 to 299 keep waiting. The 300th gives up after about 3 seconds, and `step` then never
    // runs.
    if (shown == nullptr && ++*tries < 300) return;
    // Stopping comes before `step`, which may open another modal loop; a timer still running would
    // fire inside that loop and run `step` again.
    poll->stop();
    poll->deleteLater();
    if (shown != nullptr) step(*shown);
  });
  poll->start();
}

TEST_F(QtWindowTest, RightClickOnTheBackgroundOffersTheAboutBox) {
  QStringList menuItems;
  QString aboutTitle;
  QStringList aboutLines;
  // Set up before the right click at the end, since that click may not return until the menu has
  // closed.
  WhenShown([] { return QApplication::activePopupWidget(); },
            [&](QWidget& popup) {
              auto& menu = static_cast<QMenu&>(popup);
              for (QAction* action : menu.actions()) menuItems << action->text();
              // The second watch is nested and starts before the menu item is clicked, because the
              // dialog then runs its own loop.
              WhenShown([] { return QApplication::activeModalWidget(); },
                        [&](QWidget& about) {
                          aboutTitle = about.windowTitle();
                          for (QLabel* label : about.findChildren<QLabel*>()) {
                            // Labels without text, such as one that shows only a picture, are left
                            // out, which leaves the two lines checked below.
                            if (!label->text().isEmpty()) aboutLines << label->text();
                          }
                          // Accepting the dialog ends its loop, so that the clicks waiting on it
                          // can return.
                          static_cast<QDialog&>(about).accept();
                        });
              QAction* about = menu.actions().last();
              QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(about).center());
            });
  QTest::mouseClick(view.windowHandle(), Qt::RightButton, {}, QPoint(150, 60));
  Settle();

  // The first entry has no text, as a separator has. If the menu never appeared, the list is empty
  // and this check fails.
  EXPECT_EQ(menuItems, QStringList({QString(), QStringLiteral("About KRV20 Client (&A)...")}));
  EXPECT_EQ(aboutTitle, QStringLiteral("About KRV Client ..."));
  ASSERT_EQ(aboutLines.size(), 2);
  EXPECT_EQ(aboutLines[0], QStringLiteral("KRV20 Client v1.0.2.8"));
  EXPECT_TRUE(aboutLines[1].startsWith(QStringLiteral("Copyright (C) ")))
      << aboutLines[1].toStdString();
  // Closing the About box must leave the main window open.
  EXPECT_TRUE(view.isVisible());
}

}  // namespace
}  // namespace showcast::app::qt

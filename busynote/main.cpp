// busynote: the "Configuring ..." note the main program starts while it sets the PC up. It takes
// no arguments. When a note is already up, it brings that one to the front and ends.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "busynote/busynote_controller.h"
#include "busynote/busynote_window.h"
#include "platform/display_presence.h"
#include "platform/named_objects.h"

namespace {

bool BringRunningNoteToFront() {
  using namespace showcast;
  return platform::named_window::Post(busynote::kWindowTitle,
                                      platform::PostedMessage{busynote::kShowMessage, 1, 0});
}

}  // namespace

int main() {
  using namespace showcast;
  if (platform::named_window::QueryVisible(busynote::kWindowTitle).has_value()) {
    BringRunningNoteToFront();
    return 0;
  }
  if (const auto reason = platform::MissingDisplayReason(std::getenv)) {
    std::cerr << "busynote: " << *reason << '\n';
    return 1;
  }
  std::string error;
  auto server = platform::NamedWindowServer::Create(busynote::kWindowTitle, error);
  if (!server) {
    // Another note took the title since the question, or is too busy to answer it.
    if (BringRunningNoteToFront()) return 0;
    std::cerr << "busynote: " << error << '\n';
    return 1;
  }

  // Arguments are ignored, Qt's own options included.
  char programName[] = "busynote";
  int qtArgc = 1;
  char* qtArgv[] = {programName, nullptr};
  QApplication app(qtArgc, qtArgv);
  busynote::BusyNoteWindow window(std::move(server));
  window.show();
  return QApplication::exec();
}

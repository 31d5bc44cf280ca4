// The headless wizard's commands, one a line, as a script file or standard input gives them:
// click NAME, select ROW, type TEXT, press KEY (Esc or HotKey), tray ACTION (Open or Exit), close,
// wait MS, expect SCREEN [TIMEOUT_MS], quit; blank lines and lines starting with '#' are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace showcast::app {

enum class WizardCommandKind {
  kClick,
  kSelect,
  kType,
  kPress,  // a key: "Esc" to the window, "HotKey" as the hook library reports the hot key
  kTray,   // the tray icon: "Open" is a left click, "Exit" the menu's Exit
  kClose,  // the desktop closes the window
  kWait,
  kExpect,
  kQuit
};

inline constexpr int kDefaultExpectTimeoutMs = 30'000;
inline constexpr int kLongestWaitMs = 600'000;

struct WizardCommand {
  WizardCommandKind kind = WizardCommandKind::kQuit;
  std::string text;  // the button's caption, the typed text, the key, the tray action or the screen
  int number = 0;    // the row, or the milliseconds to wait
  int lineNumber = 0;
};

// One line read: a command, nothing (blank or comment), or why it is not a command.
struct ParsedLine {
  std::optional<WizardCommand> command;
  std::string error;
};
ParsedLine ParseWizardLine(std::string_view line, int lineNumber);

// Where the lines come from: a script read whole before the run, or a descriptor read while the
// run goes on.
class LineSource {
 public:
  enum class Status { kLine, kNotYet, kEnd };
  virtual ~LineSource() = default;
  // The next line, without waiting: kNotYet when none has come in yet.
  virtual Status Next(std::string& line) = 0;
};

class ScriptLines final : public LineSource {
 public:
  explicit ScriptLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  Status Next(std::string& line) override;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Lines from a descriptor such as standard input; the last line needs no line break.
class DescriptorLines final : public LineSource {
 public:
  explicit DescriptorLines(int fd) : fd_(fd) {}
  Status Next(std::string& line) override;

 private:
  int fd_;
  std::string buffer_;
  bool ended_ = false;
};

// Reads a script file into its lines; nothing when it cannot be read (`error` says why).
std::optional<std::vector<std::string>> ReadScriptFile(const std::string& path, std::string& error);

}  // namespace showcast::app

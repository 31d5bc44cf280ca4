/*
 * Turns lines of text into wizard commands and supplies those lines, either from a script held in
 * memory or from a descriptor that may still be filling. The wizard loop takes a line from a
 * LineSource, passes it with its number to ParseWizardLine, and gets back a command, an error, or
 * neither for a line to skip. Only what the text alone can show is checked here; whether a button
 * can be reached or a row exists is decided when the command runs.
 */
#include "showcast/wizard/wizard_script.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "showcast/window/controls.h"
#include "showcast/wizard/text_view.h"

namespace showcast::app {
namespace {

// The carriage return counts as a blank, so a script saved with CRLF line ends parses the same.
constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Splits off the first word; `rest` keeps what follows it, trimmed.
std::string_view FirstWord(std::string_view text, std::string_view& rest) {
  // The text must come in trimmed: a leading blank would make the first word empty. "expect
  // Welcome 500" gives "expect" and leaves "Welcome 500", which a second call splits again.
  const std::size_t end = text.find_first_of(kBlanks);
  if (end == std::string_view::npos) {
    rest = {};
    return text;
  }
  rest = Trim(text.substr(end));
  return text.substr(0, end);
}

std::optional<int> Number(std::string_view text, int highest) {
  int value = 0;
  // from_chars stops at the first character that is no digit, so the end must be compared too, or
  // "12ms" would pass as 12. Empty or overflowing text sets `problem`; a minus sign is parsed,
  // hence the check below zero.
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size() || value < 0 || value > highest) {
    return std::nullopt;
  }
  return value;
}

std::string ButtonNames() {
  std::string names;
  for (const ButtonInfo& button : kButtons) {
    if (!names.empty()) names += ", ";
    names += button.caption;
  }
  return names;
}

ParsedLine Failure(int lineNumber, const std::string& why) {
  return {std::nullopt, "line " + std::to_string(lineNumber) + ": " + why};
}

}  // namespace

ParsedLine ParseWizardLine(std::string_view line, int lineNumber) {
  const std::string_view text = Trim(line);
  // Neither a command nor an error: the loop takes this as a line to skip, though it has already
  // counted it.
  if (text.empty() || text.front() == '#') return {};
  std::string_view rest;
  const std::string_view word = FirstWord(text, rest);
  WizardCommand command;
  command.lineNumber = lineNumber;
  if (word == "click") {
    const auto button =
        std::find_if(kButtons.begin(), kButtons.end(),
                     [rest](const ButtonInfo& info) { return info.caption == rest; });
    if (button == kButtons.end()) {
      return Failure(lineNumber, "click needs a button: " + ButtonNames());
    }
    command.kind = WizardCommandKind::kClick;
    command.text = std::string(rest);
    command.number = button->id;
  } else if (word == "select") {
    // The limit only bounds the number; the list's real row count is compared when the command
    // runs.
    const std::optional<int> row = Number(rest, 1000);
    if (!row) return Failure(lineNumber, "select needs a row number from 0");
    command.kind = WizardCommandKind::kSelect;
    command.number = *row;
  } else if (word == "type") {
    if (rest.empty()) return Failure(lineNumber, "type needs the text to type");
    command.kind = WizardCommandKind::kType;
    // Blanks inside the text are kept, but those around it were trimmed and are not typed.
    command.text = std::string(rest);
  } else if (word == "press") {
    if (rest != "Esc" && rest != "HotKey")
      return Failure(lineNumber, "press needs a key: Esc, HotKey");
    command.kind = WizardCommandKind::kPress;
    command.text = std::string(rest);
  } else if (word == "tray") {
    if (rest != "Open" && rest != "Exit") return Failure(lineNumber, "tray needs Open or Exit");
    command.kind = WizardCommandKind::kTray;
    command.text = std::string(rest);
  } else if (word == "close") {
    if (!rest.empty()) return Failure(lineNumber, "close takes nothing after it");
    command.kind = WizardCommandKind::kClose;
  } else if (word == "wait") {
    const std::optional<int> ms = Number(rest, kLongestWaitMs);
    if (!ms) {
      return Failure(lineNumber,
                     "wait needs milliseconds from 0 to " + std::to_string(kLongestWaitMs));
    }
    command.kind = WizardCommandKind::kWait;
    command.number = *ms;
  } else if (word == "expect") {
    std::string_view timeout;
    const std::string_view screen = FirstWord(rest, timeout);
    if (!IsScreenName(screen)) {
      return Failure(lineNumber,
                     "expect needs a screen: Welcome, NetworkInstructions, GatewaySelection, "
                     "PresentationOptions or GatewayNotFound");
    }
    command.kind = WizardCommandKind::kExpect;
    command.text = std::string(screen);
    command.number = kDefaultExpectTimeoutMs;
    // What follows the screen must be one whole number: "expect Welcome 500" waits up to 500 ms,
    // while "expect Welcome 500 ms" is an error.
    if (!timeout.empty()) {
      const std::optional<int> ms = Number(timeout, kLongestWaitMs);
      if (!ms) {
        return Failure(lineNumber, "expect's time-out is milliseconds from 0 to " +
                                       std::to_string(kLongestWaitMs));
      }
      command.number = *ms;
    }
  } else if (word == "quit") {
    if (!rest.empty()) return Failure(lineNumber, "quit takes nothing after it");
    command.kind = WizardCommandKind::kQuit;
  } else {
    return Failure(lineNumber,
                   "unknown command '" + std::string(word) +
                       "' (click, select, type, press, tray, close, wait, expect, quit)");
  }
  return {command, {}};
}

LineSource::Status ScriptLines::Next(std::string& line) {
  if (next_ == lines_.size()) return Status::kEnd;
  line = lines_[next_++];
  return Status::kLine;
}

LineSource::Status DescriptorLines::Next(std::string& line) {
  for (;;) {
    // Lines already buffered go out before anything more is read. A part of a line stays in the
    // buffer until its break comes: "wait 5" and then "00\n" give "wait 500".
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return Status::kLine;
    }
    if (ended_) {
      if (buffer_.empty()) return Status::kEnd;
      line = std::move(buffer_);
      // A moved-from string has no promised content, so it is cleared to make the next call report
      // the end.
      buffer_.clear();
      return Status::kLine;
    }
    pollfd ready{fd_, POLLIN, 0};
    // The zero time-out returns at once when no input is there, which lets the loop go on serving
    // messages and timers.
    if (poll(&ready, 1, 0) == 0) return Status::kNotYet;
    char chunk[512];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Status::kNotYet;
    // Zero bytes mean the end of the input, and other read errors are treated alike; what is
    // buffered still goes out as lines.
    if (got <= 0) {
      ended_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
}

std::optional<std::vector<std::string>> ReadScriptFile(const std::string& path,
                                                       std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // getline stops the same way at the end of the file and on a failed read; without this check a
  // script cut short would run as if whole.
  if (file.bad()) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  return lines;
}

}  // namespace showcast::app

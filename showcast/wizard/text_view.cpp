#include "showcast/wizard/text_view.h"

#include <algorithm>
#include <array>
#include <utility>

#include "showcast/window/controls.h"

namespace showcast::app {
namespace {

// Message texts may hold line breaks; a message stays on its one line.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

// The controls a "controls:" line names, in the order it names them.
constexpr std::array<int, 14> kNamedControls = {
    control::kHide,        control::kExit,         control::kUseAdHoc, control::kNext,
    control::kSearch,      control::kExit2,        control::kExit1,    control::kSend,
    control::kStop,        control::kHOption,      control::kLOption,  control::kRefresh,
    control::kGatewayList, control::kPasswordField};

}  // namespace

std::string_view ScreenNameOfBackground(int pictureNumber) {
  switch (pictureNumber) {
    case background::kWelcome:
      return kWelcomeName;
    case background::kNetworkInstructions:
      return kNetworkInstructionsName;
    case background::kGatewaySelection:
      return kGatewaySelectionName;
    case background::kPresentationOptions:
      return kPresentationOptionsName;
    case background::kGatewayNotFound:
      return kGatewayNotFoundName;
    default:
      return {};
  }
}

bool IsScreenName(std::string_view name) {
  for (const std::string_view known :
       {kWelcomeName, kNetworkInstructionsName, kGatewaySelectionName, kPresentationOptionsName,
        kGatewayNotFoundName}) {
    if (name == known) return true;
  }
  return false;
}

std::string_view ControlName(int id) {
  if (const ButtonInfo* button = FindButton(id)) return button->caption;
  if (id == control::kGatewayList) return "GatewayList";
  if (id == control::kPasswordField) return "Password";
  return {};
}

TextView::TextView(std::FILE* out) : out_(out) {}

void TextView::Print(const std::string& line) {
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

std::vector<TextView::StatePart> TextView::State() const {
  std::vector<StatePart> parts;
  if (const std::string_view screen = ScreenName(); !screen.empty()) {
    parts.push_back({"screen", {"screen: " + std::string(screen)}});
  }
  std::string named = "controls:";
  for (const int id : kNamedControls) {
    if (!IsControlVisible(id)) continue;
    named += " " + std::string(ControlName(id));
    if (!IsControlEnabled(id)) named += "(disabled)";
    if (IsButtonPushed(id)) named += "(pushed)";
  }
  parts.push_back({"controls", {named}});
  parts.push_back({"highspeed", {highSpeedPicture_ ? "highspeed: on" : "highspeed: off"}});
  StatePart list{"list", {}};
  if (rows_.empty()) {
    list.lines.push_back("list: empty");
  } else {
    list.lines.push_back("list: " + std::to_string(rows_.size()) +
                         (rows_.size() == 1 ? " row" : " rows"));
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      const bool selected = selectedRow_ == row;
      list.lines.push_back("row " + std::to_string(row) + (selected ? "*" : "") + ": " +
                           rows_[row]);
    }
  }
  parts.push_back(std::move(list));
  parts.push_back({"password",
                   {password_.empty() ? "password: empty"
                                      : "password: " + std::string(password_.size(), '*')}});
  if (lampSource_) {
    const LampFlags lamps = lampSource_();
    std::string line = "lamps:";
    if (lamps.ready) line += " ready";
    if (lamps.notReady) line += " not-ready";
    if (!lamps.ready && !lamps.notReady) line += " off";
    parts.push_back({"lamps", {line}});
  }
  parts.push_back({"window", {"window: " + windowShown_}});
  return parts;
}

void TextView::Report() {
  for (StatePart& part : State()) {
    std::vector<std::string>& last = reported_[part.name];
    if (last == part.lines) continue;
    for (const std::string& line : part.lines) Print(line);
    last = std::move(part.lines);
  }
}

void TextView::Event(const std::string& line) {
  Report();
  Print(line);
}

std::size_t TextView::TypePassword(std::string_view text) {
  const std::size_t room =
      password_.size() < kPasswordLimit ? kPasswordLimit - password_.size() : 0;
  const std::size_t fits = std::min(room, text.size());
  password_.append(text.substr(0, fits));
  return fits;
}

void TextView::ShowControl(int id, bool visible) {
  controls_[id].visible = visible;
}

void TextView::EnableControl(int id, bool enabled) {
  controls_[id].enabled = enabled;
}

bool TextView::IsControlVisible(int id) const {
  const auto found = controls_.find(id);
  return found != controls_.end() && found->second.visible;
}

bool TextView::IsControlEnabled(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() || found->second.enabled;
}

void TextView::SetButtonPictures(int id, const ButtonPictures& pictures) {
  // The High-Speed Mode switch shows its state only by its picture.
  if (id == control::kUseAdHoc) highSpeedPicture_ = pictures.normal == "USEADHOCD";
}

void TextView::SetButtonPushed(int id, bool pushed) {
  controls_[id].pushed = pushed;
}

bool TextView::IsButtonPushed(int id) const {
  const auto found = controls_.find(id);
  return found != controls_.end() && found->second.pushed;
}

void TextView::ClearGatewayList() {
  rows_.clear();
  selectedRow_.reset();
}

void TextView::AddGatewayListRow(const std::string& text) {
  rows_.push_back(text);
  // A drop-down list shows its first row as chosen as soon as it has one.
  if (!selectedRow_) selectedRow_ = 0;
}

void TextView::SelectGatewayListRow(std::size_t row) {
  // As a drop-down list does, a row it does not have leaves none chosen.
  if (row < rows_.size()) {
    selectedRow_ = row;
  } else {
    selectedRow_.reset();
  }
}

std::size_t TextView::SelectedGatewayListRow() const {
  return selectedRow_.value_or(0);
}

void TextView::SetStatusText(const std::string& text) {
  Event("status: " + OneLine(text));
}

void TextView::ShowMessage(const std::string& text, const std::string& caption, MessageIcon) {
  // A box on a terminal has no one to close it: it is printed and counts as closed at once.
  Event("message: " + OneLine(caption) + ": " + OneLine(text));
  if (focusReturned_) focusReturned_(focus_);
}

bool TextView::AskYesNo(const std::string& text, const std::string& caption) {
  Event("question: " + OneLine(caption) + ": " + OneLine(text) + " [Yes/No] " +
        (answerYes_ ? "Yes" : "No"));
  if (focusReturned_) focusReturned_(focus_);
  return answerYes_;
}

void TextView::ShowAbout() {
  Event("about: shown");
}

void TextView::EndRun() {
  ended_ = true;
  Event("run: ended");
}

}  // namespace showcast::app

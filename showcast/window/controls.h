// The main window's controls, pictures and screens: identifiers, picture names and where each
// control sits in the 579 x 433 pixel window. Shared by the controller and every view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace showcast::app {

// Control identifiers of the main window.
namespace control {
inline constexpr int kMainWindow = 0;  // the window itself, as a focus target
inline constexpr int kSend = 1000;
inline constexpr int kStop = 1001;
inline constexpr int kExit = 2;
inline constexpr int kHide = 1051;
inline constexpr int kUseAdHoc = 1091;
inline constexpr int kNext = 1065;
inline constexpr int kSearch = 1081;
inline constexpr int kExit2 = 1076;
inline constexpr int kExit1 = 1071;
inline constexpr int kHOption = 1044;
inline constexpr int kLOption = 1045;
inline constexpr int kRefresh = 1047;
inline constexpr int kGatewayList = 1021;
inline constexpr int kPasswordPicture = 1067;
inline constexpr int kPasswordField = 1007;
inline constexpr int kReadyLampLit = 1092;
inline constexpr int kReadyLampDim = 1093;
inline constexpr int kNotReadyLampLit = 1094;
inline constexpr int kNotReadyLampDim = 1095;
inline constexpr int kStatusField = 1019;  // never shown
inline constexpr int kQualityBar = 1023;   // never shown
}  // namespace control

// Label pictures under the buttons, four to a button: the one its pointer highlight shows, the
// second, the one for its disabled look and the normal one.
namespace label {
inline constexpr int kSendHover = 1057;
inline constexpr int kSendSecond = 1059;
inline constexpr int kSendDisabled = 1061;
inline constexpr int kSendNormal = 1055;
inline constexpr int kStopHover = 1058;
inline constexpr int kStopSecond = 1060;
inline constexpr int kStopDisabled = 1062;
inline constexpr int kStopNormal = 1056;
inline constexpr int kNextHover = 1068;
inline constexpr int kNextSecond = 1066;
inline constexpr int kNextDisabled = 1069;
inline constexpr int kNextNormal = 1070;
inline constexpr int kExit1Hover = 1075;
inline constexpr int kExit1Second = 1072;
inline constexpr int kExit1Disabled = 1073;
inline constexpr int kExit1Normal = 1074;
inline constexpr int kExit2Hover = 1078;
inline constexpr int kExit2Second = 1077;
inline constexpr int kExit2Disabled = 1079;
inline constexpr int kExit2Normal = 1080;
inline constexpr int kSearchHover = 1085;
inline constexpr int kSearchSecond = 1082;
inline constexpr int kSearchDisabled = 1083;
inline constexpr int kSearchNormal = 1084;
}  // namespace label

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Label picture controls under a button, in the order the button uses them.
struct ButtonLabels {
  int hover = 0;
  int second = 0;
  int disabled = 0;
  int normal = 0;
};

struct ButtonInfo {
  int id;
  std::string_view caption;  // its pictures are CAPTION + U, D, F, X in capitals
  bool hover;                // takes part in the pointer highlight
  std::optional<ButtonLabels> labels;
  PixelRect rect;  // top-left in the window; size of its pictures
  bool hasDisabledPicture;
};

// The twelve buttons a screen ever shows, in the order of the pointer highlight list where they
// are hover buttons.
inline constexpr std::array<ButtonInfo, 12> kButtons = {{
    {control::kSend,
     "Send",
     true,
     ButtonLabels{label::kSendHover, label::kSendSecond, label::kSendDisabled, label::kSendNormal},
     {301, 313, 70, 26},
     true},
    {control::kStop,
     "Stop",
     true,
     ButtonLabels{label::kStopHover, label::kStopSecond, label::kStopDisabled, label::kStopNormal},
     {394, 306, 66, 26},
     true},
    {control::kHide, "Hide", true, std::nullopt, {492, 6, 31, 15}, false},
    {control::kExit, "Exit", true, std::nullopt, {534, 6, 31, 15}, true},
    {control::kHOption, "HOption", true, std::nullopt, {257, 159, 52, 17}, true},
    {control::kLOption, "LOption", true, std::nullopt, {257, 225, 52, 17}, true},
    {control::kNext,
     "Next",
     true,
     ButtonLabels{label::kNextHover, label::kNextSecond, label::kNextDisabled, label::kNextNormal},
     {497, 306, 66, 26},
     true},
    {control::kExit1,
     "Exit1",
     true,
     ButtonLabels{label::kExit1Hover, label::kExit1Second, label::kExit1Disabled,
                  label::kExit1Normal},
     {495, 304, 66, 26},
     true},
    {control::kExit2,
     "Exit2",
     true,
     ButtonLabels{label::kExit2Hover, label::kExit2Second, label::kExit2Disabled,
                  label::kExit2Normal},
     {495, 304, 66, 26},
     true},
    {control::kSearch,
     "Search",
     true,
     ButtonLabels{label::kSearchHover, label::kSearchSecond, label::kSearchDisabled,
                  label::kSearchNormal},
     {390, 306, 66, 26},
     true},
    {control::kRefresh, "Refresh", true, std::nullopt, {7, 150, 70, 26}, true},
    {control::kUseAdHoc, "UseAdHoc", false, std::nullopt, {334, 206, 66, 26}, true},
}};

// A label picture control and the numbered picture it shows.
struct LabelInfo {
  int id;
  int picture;
  PixelRect rect;
};

inline constexpr std::array<LabelInfo, 24> kLabels = {{
    {label::kSendNormal, 213, {271, 364, 68, 30}},
    {label::kSendHover, 211, {271, 364, 68, 30}},
    {label::kSendSecond, 212, {271, 364, 68, 30}},
    {label::kSendDisabled, 214, {271, 364, 68, 30}},
    {label::kStopNormal, 217, {383, 364, 70, 30}},
    {label::kStopHover, 215, {383, 364, 70, 30}},
    {label::kStopSecond, 216, {383, 364, 70, 30}},
    {label::kStopDisabled, 218, {383, 364, 70, 30}},
    {label::kNextSecond, 226, {501, 364, 51, 21}},
    {label::kNextHover, 229, {501, 364, 51, 21}},
    {label::kNextDisabled, 227, {501, 364, 51, 21}},
    {label::kNextNormal, 228, {501, 364, 51, 21}},
    {label::kExit1Second, 234, {508, 366, 35, 21}},
    {label::kExit1Disabled, 233, {508, 366, 35, 21}},
    {label::kExit1Normal, 235, {508, 366, 35, 21}},
    {label::kExit1Hover, 236, {508, 366, 35, 21}},
    {label::kExit2Second, 246, {506, 366, 35, 21}},
    {label::kExit2Hover, 248, {506, 366, 35, 21}},
    {label::kExit2Disabled, 245, {506, 366, 35, 21}},
    {label::kExit2Normal, 247, {506, 366, 35, 21}},
    {label::kSearchSecond, 254, {361, 366, 112, 21}},
    {label::kSearchDisabled, 253, {361, 366, 112, 21}},
    {label::kSearchNormal, 255, {361, 366, 112, 21}},
    {label::kSearchHover, 256, {361, 366, 112, 21}},
}};

// The other controls a screen shows, with the pictures of the static ones (0 for none).
struct OtherControlInfo {
  int id;
  int picture;
  PixelRect rect;
};

inline constexpr std::array<OtherControlInfo, 7> kOtherControls = {{
    {control::kGatewayList, 0, {119, 184, 296, 26}},
    {control::kPasswordPicture, 231, {264, 299, 219, 71}},
    {control::kPasswordField, 0, {273, 370, 168, 26}},
    {control::kReadyLampLit, 271, {408, 405, 128, 19}},
    {control::kReadyLampDim, 272, {408, 405, 128, 19}},
    {control::kNotReadyLampLit, 273, {408, 405, 128, 19}},
    {control::kNotReadyLampDim, 274, {408, 405, 128, 19}},
}};

inline constexpr int kWindowWidth = 579;
inline constexpr int kWindowHeight = 433;
inline constexpr int kBackgroundWidth = 580;
inline constexpr int kBackgroundHeight = 435;
inline constexpr int kCornerEllipse = 20;
inline constexpr int kPasswordLimit = 13;

// Background pictures of the screens.
namespace background {
inline constexpr int kWelcome = 135;
inline constexpr int kNetworkInstructions = 269;
inline constexpr int kGatewaySelection = 184;
inline constexpr int kPresentationOptions = 224;
inline constexpr int kGatewayNotFound = 225;
}  // namespace background

// Icons: the program's own, and the tray's status icons while presenting.
namespace icon {
inline constexpr int kApp = 128;
inline constexpr int kConnected = 156;
inline constexpr int kDisconnected = 157;
inline constexpr int kPaused = 169;
}  // namespace icon

// The entry of that control, or null when it is not one of them.
const ButtonInfo* FindButton(int id);
const LabelInfo* FindLabel(int id);
const OtherControlInfo* FindOtherControl(int id);

}  // namespace showcast::app

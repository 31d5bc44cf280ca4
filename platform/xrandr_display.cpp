/*
 * Reads and switches the mode of one X screen with RandR requests, waiting for the replies.
 * Connect finds the screen's root window and settles from the server's RandR version whether Read
 * and Apply take the CRTC path or the older whole-screen path. Both CRTC methods start from a
 * fresh resources reply, let FindPrimaryOutput pick the output, and look modes up in that same
 * reply. A failed request shows up as an empty reply, which the callers turn into an error text or
 * false.
 */
#include "platform/xrandr_display.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>

namespace showcast::platform {
namespace {

// XCB hands out replies allocated with malloc and leaves them to the caller, so they need free,
// not delete.
struct FreeDeleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct PrimaryOutput {
  xcb_randr_output_t output;
  xcb_randr_crtc_t crtc;
};

// Divides the pixel clock by the pixels of a whole frame, blanking included, and rounds: 148500000
// / (2200 * 1125) gives 60. The product is taken in double, as two 16-bit totals multiplied could
// overflow an int. Missing timings give 0.
int RefreshHz(const xcb_randr_mode_info_t& mode) {
  const double dots = static_cast<double>(mode.htotal) * mode.vtotal;
  if (dots == 0) return 0;
  return static_cast<int>(std::lround(mode.dot_clock / dots));
}

// The span points into the reply, so it and any mode pointer taken from it are valid only while
// the caller keeps `res` alive.
std::span<const xcb_randr_mode_info_t> ModesOf(
    const xcb_randr_get_screen_resources_current_reply_t& res) {
  auto* modes = xcb_randr_get_screen_resources_current_modes(&res);
  const int count = xcb_randr_get_screen_resources_current_modes_length(&res);
  return {modes, static_cast<std::size_t>(std::max(count, 0))};
}

const xcb_randr_mode_info_t* FindMode(const xcb_randr_get_screen_resources_current_reply_t& res,
                                      xcb_randr_mode_t id) {
  for (const xcb_randr_mode_info_t& mode : ModesOf(res)) {
    if (mode.id == id) return &mode;
  }
  return nullptr;
}

// The output marked primary, or else the first one showing something.
std::optional<PrimaryOutput> FindPrimaryOutput(
    xcb_connection_t* connection, xcb_window_t root,
    const xcb_randr_get_screen_resources_current_reply_t& res) {
  Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(
      connection, xcb_randr_get_output_primary(connection, root), nullptr));
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(&res);
  const int count = xcb_randr_get_screen_resources_current_outputs_length(&res);
  std::optional<PrimaryOutput> firstActive;
  for (int i = 0; i < count; ++i) {
    Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        connection, xcb_randr_get_output_info(connection, outputs[i], res.config_timestamp),
        nullptr));
    // An output without a CRTC has no mode to read or change, so even the primary one is passed
    // over: with A primary but off, and B and C on, the result is B.
    if (!info || info->crtc == XCB_NONE) continue;
    if (primary && primary->output == outputs[i]) return PrimaryOutput{outputs[i], info->crtc};
    if (!firstActive) firstActive = PrimaryOutput{outputs[i], info->crtc};
  }
  return firstActive;
}

Reply<xcb_randr_get_screen_resources_current_reply_t> ScreenResources(xcb_connection_t* connection,
                                                                      xcb_window_t root) {
  return Reply<xcb_randr_get_screen_resources_current_reply_t>(
      xcb_randr_get_screen_resources_current_reply(
          connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
}

Reply<xcb_randr_get_crtc_info_reply_t> CrtcInfo(xcb_connection_t* connection, xcb_randr_crtc_t crtc,
                                                xcb_timestamp_t configTimestamp) {
  return Reply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(
      connection, xcb_randr_get_crtc_info(connection, crtc, configTimestamp), nullptr));
}

struct ScreenSize {
  int widthPx;
  int heightPx;
};

// The smallest screen that still holds every active CRTC.
std::optional<ScreenSize> BoundingSize(xcb_connection_t* connection,
                                       const xcb_randr_get_screen_resources_current_reply_t& res) {
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(&res);
  const int count = xcb_randr_get_screen_resources_current_crtcs_length(&res);
  ScreenSize size{0, 0};
  for (int i = 0; i < count; ++i) {
    auto info = CrtcInfo(connection, crtcs[i], res.config_timestamp);
    // One unreadable CRTC voids the whole result, since a size computed without it could cut that
    // CRTC off.
    if (!info) return std::nullopt;
    if (info->mode == XCB_NONE) continue;
    // Right and bottom edges count, not plain sizes: 1920x1080 at (0,0) beside 1280x1024 at
    // (1920,0) needs 3200x1080.
    size.widthPx = std::max(size.widthPx, info->x + info->width);
    size.heightPx = std::max(size.heightPx, info->y + info->height);
  }
  return size;
}

}  // namespace

std::unique_ptr<XrandrDisplayModes> XrandrDisplayModes::Connect(const char* displayName,
                                                                std::string& error) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(displayName, &screenNumber);
  // xcb_connect returns an object even on failure, so the error is asked for separately and the
  // object still has to be released.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    error = "cannot connect to the X server";
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The number comes from the display name, so ":0.1" steps once, to the second screen. A number
  // past the list runs `rem` down to 0, which is caught below.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    error = "the X server has no such screen";
    return nullptr;
  }
  const xcb_screen_t* screen = screens.data;
  // This reply belongs to XCB's cache for the connection and must not be freed, hence the plain
  // pointer instead of Reply.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
  Reply<xcb_randr_query_version_reply_t> version;
  if (extension && extension->present) {
    version.reset(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 2), nullptr));
  }
  if (!version) {
    xcb_disconnect(connection);
    error = "the X server lacks the RandR extension";
    return nullptr;
  }
  // Major is compared before minor, so 1.1 takes the whole-screen path while 1.2 and 2.0 take the
  // CRTC path.
  const bool hasCrtcs =
      version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
  return std::unique_ptr<XrandrDisplayModes>(
      new XrandrDisplayModes(connection, screen->root, screen->root_depth, hasCrtcs));
}

XrandrDisplayModes::XrandrDisplayModes(xcb_connection_t* connection, std::uint32_t root,
                                       int rootDepth, bool hasCrtcs)
    : connection_(connection), root_(root), rootDepth_(rootDepth), hasCrtcs_(hasCrtcs) {}

XrandrDisplayModes::~XrandrDisplayModes() {
  xcb_disconnect(connection_);
}

DisplayModeRead XrandrDisplayModes::Read() {
  return hasCrtcs_ ? ReadFromCrtc() : ReadFromScreenInfo();
}

bool XrandrDisplayModes::Apply(const DisplayModeRecord& mode) {
  if (mode.bitsPerPixel != rootDepth_) return false;
  return hasCrtcs_ ? ApplyToCrtc(mode) : ApplyScreenConfig(mode);
}

DisplayModeRead XrandrDisplayModes::ReadFromCrtc() {
  auto res = ScreenResources(connection_, root_);
  if (!res) return {std::nullopt, "cannot query the screen resources"};
  std::optional<PrimaryOutput> primary = FindPrimaryOutput(connection_, root_, *res);
  if (!primary) return {std::nullopt, "no output is showing anything"};
  auto crtc = CrtcInfo(connection_, primary->crtc, res->config_timestamp);
  if (!crtc) return {std::nullopt, "cannot query the primary CRTC"};
  // The mode supplies only the rate. An id that is not in the list still gives a record, with rate
  // 0.
  const xcb_randr_mode_info_t* mode = FindMode(*res, crtc->mode);
  return {DisplayModeRecord{crtc->width, crtc->height, rootDepth_, mode ? RefreshHz(*mode) : 0},
          {}};
}

DisplayModeRead XrandrDisplayModes::ReadFromScreenInfo() {
  Reply<xcb_randr_get_screen_info_reply_t> info(xcb_randr_get_screen_info_reply(
      connection_, xcb_randr_get_screen_info(connection_, root_), nullptr));
  if (!info) return {std::nullopt, "cannot query the screen configuration"};
  const xcb_randr_screen_size_t* sizes = xcb_randr_get_screen_info_sizes(info.get());
  if (info->sizeID >= xcb_randr_get_screen_info_sizes_length(info.get())) {
    return {std::nullopt, "the screen reports an unknown size"};
  }
  const xcb_randr_screen_size_t& size = sizes[info->sizeID];
  return {DisplayModeRecord{size.width, size.height, rootDepth_, info->rate}, {}};
}

// The order is fixed: choose a mode, grow the screen if needed, set the CRTC, then shrink the
// screen to fit. Nothing on the server changes before a mode has been chosen, so the returns up to
// that point leave the display as it was.
bool XrandrDisplayModes::ApplyToCrtc(const DisplayModeRecord& wanted) {
  auto res = ScreenResources(connection_, root_);
  if (!res) return false;
  std::optional<PrimaryOutput> primary = FindPrimaryOutput(connection_, root_, *res);
  if (!primary) return false;
  Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
      connection_, xcb_randr_get_output_info(connection_, primary->output, res->config_timestamp),
      nullptr));
  auto crtc = CrtcInfo(connection_, primary->crtc, res->config_timestamp);
  if (!output || !crtc) return false;

  const xcb_randr_mode_t* outputModes = xcb_randr_get_output_info_modes(output.get());
  const int outputModeCount = xcb_randr_get_output_info_modes_length(output.get());
  const xcb_randr_mode_info_t* chosen = nullptr;
  for (int i = 0; i < outputModeCount; ++i) {
    const xcb_randr_mode_info_t* mode = FindMode(*res, outputModes[i]);
    if (!mode || mode->width != wanted.widthPx || mode->height != wanted.heightPx) continue;
    // The strict comparison keeps the earlier mode on a tie. Wanting 70 Hz from 60 and 75 picks 75
    // (5 off against 10); wanting 55 from 50 and 60 keeps whichever is listed first.
    if (!chosen || std::abs(RefreshHz(*mode) - wanted.refreshHz) <
                       std::abs(RefreshHz(*chosen) - wanted.refreshHz)) {
      chosen = mode;
    }
  }
  if (!chosen) return false;
  if (chosen->id == crtc->mode) return true;

  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  // The setup data keeps the size from connection time, while the root window may have been
  // resized since, so the current size is asked for.
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
  if (!geometry) return false;
  // Keeps the physical size per pixel, so a resize does not change the reported DPI.
  auto setScreenSize = [&](int widthPx, int heightPx) {
    // Integer scaling from the setup size: 508 mm over 1920 px becomes 338 mm at 1280 px. The max
    // guards against division by zero.
    const auto widthMm = static_cast<std::uint32_t>(widthPx * screen->width_in_millimeters /
                                                    std::max<int>(screen->width_in_pixels, 1));
    const auto heightMm = static_cast<std::uint32_t>(heightPx * screen->height_in_millimeters /
                                                     std::max<int>(screen->height_in_pixels, 1));
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_randr_set_screen_size_checked(connection_, root_, static_cast<std::uint16_t>(widthPx),
                                          static_cast<std::uint16_t>(heightPx), widthMm, heightMm));
    std::free(error);
    return error == nullptr;
  };

  // The server rejects a CRTC that reaches past the screen, so the screen grows first and
  // shrinks only once the CRTC has its new mode.
  const int neededWidthPx = std::max<int>(geometry->width, crtc->x + chosen->width);
  // Taking the larger value on each axis means this step never shrinks: a 1920x1080 screen keeps
  // its size for a 1280x720 mode at (0,0) and becomes 2560x1440 for a 2560x1440 one.
  const int neededHeightPx = std::max<int>(geometry->height, crtc->y + chosen->height);
  if ((neededWidthPx != geometry->width || neededHeightPx != geometry->height) &&
      !setScreenSize(neededWidthPx, neededHeightPx)) {
    return false;
  }

  // The request replaces the CRTC's output list, so all current outputs are passed back; a mirror
  // left out would go dark. The list points into `crtc`, which must outlive the request.
  const xcb_randr_output_t* crtcOutputs = xcb_randr_get_crtc_info_outputs(crtc.get());
  const int crtcOutputCount = xcb_randr_get_crtc_info_outputs_length(crtc.get());
  // The timestamps come from the replies above, so the server refuses the change if the
  // configuration has moved on since. Such a refusal arrives as a status in a valid reply, so both
  // are tested.
  Reply<xcb_randr_set_crtc_config_reply_t> set(xcb_randr_set_crtc_config_reply(
      connection_,
      xcb_randr_set_crtc_config(connection_, primary->crtc, crtc->timestamp, res->config_timestamp,
                                crtc->x, crtc->y, chosen->id, crtc->rotation,
                                static_cast<std::uint32_t>(crtcOutputCount), crtcOutputs),
      nullptr));
  if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) return false;

  // The earlier reply is out of date now, so the resources are read again. The mode is already
  // set, so a failed read or shrink no longer turns the result into false.
  auto after = ScreenResources(connection_, root_);
  if (!after) return true;
  std::optional<ScreenSize> fit = BoundingSize(connection_, *after);
  // For the 1280x720 mode above, a single active CRTC lets the screen shrink from 1920x1080 here.
  // Without a known fit or an active CRTC the size is left alone.
  if (fit && fit->widthPx > 0 &&
      (fit->widthPx != neededWidthPx || fit->heightPx != neededHeightPx)) {
    setScreenSize(fit->widthPx, fit->heightPx);
  }
  return true;
}

bool XrandrDisplayModes::ApplyScreenConfig(const DisplayModeRecord& wanted) {
  Reply<xcb_randr_get_screen_info_reply_t> info(xcb_randr_get_screen_info_reply(
      connection_, xcb_randr_get_screen_info(connection_, root_), nullptr));
  if (!info) return false;
  const xcb_randr_screen_size_t* sizes = xcb_randr_get_screen_info_sizes(info.get());
  const int sizeCount = xcb_randr_get_screen_info_sizes_length(info.get());
  xcb_randr_refresh_rates_iterator_t rates = xcb_randr_get_screen_info_rates_iterator(info.get());
  // The rate lists come in the order of the sizes, so the iterator must advance on every pass,
  // also when `continue` skips a size.
  for (int i = 0; i < sizeCount; ++i, xcb_randr_refresh_rates_next(&rates)) {
    if (sizes[i].width != wanted.widthPx || sizes[i].height != wanted.heightPx) continue;
    // Rate 0 lets the server choose when the wanted rate is not offered for this size.
    std::uint16_t rate = 0;
    const std::uint16_t* offered = xcb_randr_refresh_rates_rates(rates.data);
    for (int r = 0; r < xcb_randr_refresh_rates_rates_length(rates.data); ++r) {
      if (offered[r] == wanted.refreshHz) rate = offered[r];
    }
    Reply<xcb_randr_set_screen_config_reply_t> set(xcb_randr_set_screen_config_reply(
        connection_,
        xcb_randr_set_screen_config(connection_, root_, XCB_CURRENT_TIME, info->config_timestamp,
                                    static_cast<std::uint16_t>(i), info->rotation, rate),
        nullptr));
    // The first matching size decides the result; later entries are not tried.
    return set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
  }
  return false;
}

}  // namespace showcast::platform

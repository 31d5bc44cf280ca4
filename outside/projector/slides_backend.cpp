/*
 * Shows a folder of PNG files as a screen that changes with the number of captures, not with time.
 * Open decodes every file and fits it to the screen size, so Capture only picks a ready image and
 * converts the requested rectangle. An empty slide list doubles as the "not open" state: sizes are
 * then 0 and captures fail.
 */
#include "outside/projector/slides_backend.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>
#include <utility>

#include "outside/projector/image_backend.h"

namespace showcast::projector {
namespace {

std::vector<std::filesystem::path> PngFilesInNameOrder(const std::filesystem::path& folder,
                                                       std::error_code& ec) {
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string extension = it->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Directory order is unspecified, so the sort fixes the sequence. It compares text, not numbers:
  // slide10.png comes before slide2.png.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

bool LoadFittedSlide(const std::filesystem::path& path, std::uint32_t widthPx,
                     std::uint32_t heightPx, ScreenImage& screen, std::string& error) {
  png_image image;
  // libpng's simplified API expects a zeroed structure with only the version set before reading
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = path.string() + ": " + image.message;
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format; RGB gives
  // the three bytes per pixel used below.
  image.format = PNG_FORMAT_RGB;
  const std::size_t srcWidth = image.width;
  const std::size_t srcHeight = image.height;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // Transparent parts are shown over black, as on a projector wall.
  png_color black{0, 0, 0};
  if (png_image_finish_read(&image, &black, rgb.data(), 0, nullptr) == 0) {
    error = path.string() + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  screen.Resize(widthPx, heightPx);
  std::fill(screen.pixels.begin(), screen.pixels.end(), 0u);
  // The fitted size rounds down, so the picture never spills past either edge.
  const bool widthBound = srcWidth * heightPx >= srcHeight * widthPx;
  const std::size_t fitWidth =
      widthBound ? widthPx : std::max<std::size_t>(1, srcWidth * heightPx / srcHeight);
  const std::size_t fitHeight =
      widthBound ? std::max<std::size_t>(1, srcHeight * widthPx / srcWidth) : heightPx;
  const std::size_t left = (widthPx - fitWidth) / 2;
  const std::size_t top = (heightPx - fitHeight) / 2;
  for (std::size_t y = 0; y < fitHeight; ++y) {
    // Takes the nearest source row at or before the scaled position. As y stays below fitHeight,
    // the result stays below srcHeight: with 900 rows shown in 576, the last one, 575, reads row
    // 898.
    const std::uint8_t* srcRow = rgb.data() + (y * srcHeight / fitHeight) * srcWidth * 3;
    std::uint32_t* dst = screen.pixels.data() + (top + y) * widthPx + left;
    for (std::size_t x = 0; x < fitWidth; ++x) {
      const std::uint8_t* p = srcRow + (x * srcWidth / fitWidth) * 3;
      dst[x] = PackRgb(p[0], p[1], p[2]);
    }
  }
  return true;
}

SlidesBackend::SlidesBackend(std::filesystem::path folder, std::uint32_t widthPx,
                             std::uint32_t heightPx)
    : folder_(std::move(folder)), widthPx_(widthPx), heightPx_(heightPx) {}

bool SlidesBackend::Open(std::string& error) {
  slides_.clear();
  captures_ = 0;
  lastSlide_ = 0;
  std::error_code ec;
  const std::vector<std::filesystem::path> files = PngFilesInNameOrder(folder_, ec);
  if (ec) {
    error = folder_.string() + ": " + ec.message();
    return false;
  }
  if (files.empty()) {
    error = folder_.string() + ": no PNG slides";
    return false;
  }
  for (const std::filesystem::path& file : files) {
    ScreenImage slide;
    // One unreadable file fails the whole Open; the slides loaded so far are dropped so that the
    // backend does not look open.
    if (!LoadFittedSlide(file, widthPx_, heightPx_, slide, error)) {
      slides_.clear();
      return false;
    }
    slides_.push_back(std::move(slide));
  }
  return true;
}

std::uint32_t SlidesBackend::WidthPx() const {
  return slides_.empty() ? 0 : widthPx_;
}

std::uint32_t SlidesBackend::HeightPx() const {
  return slides_.empty() ? 0 : heightPx_;
}

CaptureOutcome SlidesBackend::Capture(const protocol::FrameRect& rect, std::uint8_t colourCode,
                                      bool fullPicture, std::span<std::uint8_t> out) {
  if (slides_.empty()) return {0, CaptureStatus::Failed};
  // Counts from 0 and wraps round after the last slide. With 3 slides of 20 captures each, capture
  // 59 shows slide 2 and capture 60 slide 0 again. The count advances even if the conversion then
  // fails.
  lastSlide_ = static_cast<std::size_t>(captures_++ / kCapturesPerSlide % slides_.size());
  return CaptureFromImage(slides_[lastSlide_], rect, colourCode, fullPicture, out);
}

const ScreenImage& SlidesBackend::LastFrame() {
  if (slides_.empty()) return black_;
  // The reference points into slides_, so it is valid only until the next Open clears the list.
  return slides_[lastSlide_];
}

std::string SlidesBackend::Describe() const {
  return "slides from " + folder_.string() + " (" + std::to_string(slides_.size()) + " files) at " +
         std::to_string(widthPx_) + "x" + std::to_string(heightPx_) + ", next slide every " +
         std::to_string(kCapturesPerSlide) + " captures";
}

}  // namespace showcast::projector

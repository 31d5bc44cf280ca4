// Cost of taking a 1024x768 picture off an X server: a whole-screen capture through MIT-SHM and
// through plain GetImage, a notice-sized band of rows, the bare fetches under each, and the
// conversion of a 32-bit screen to each stream format, all against memcpy of the 32-bit screen
// measured in the same run. The server is a private Xvfb started and stopped by the program, with
// a slide drawn on its root window. After the Google Benchmark output, prints the medians as
// multiples of memcpy and the goals they meet.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "outside/projector/pixel_convert.h"
#include "outside/projector/screen_image.h"
#include "outside/projector/x11_backend.h"
#include "protocol/frame_format.h"
#include "screen_picture.h"
#include "xvfb_display.h"

namespace showcast::bench {
namespace {

using projector::CaptureStatus;
using projector::ScreenImage;
using protocol::FrameRect;

constexpr std::uint32_t kBytesPerGrabbedPixel = 4;
constexpr std::size_t kScreenBytes = std::size_t{kScreenWidth} * kScreenHeight * 4;
constexpr int kReplyTimeoutMs = 5000;
constexpr std::uint32_t kDrawBandRows = 16;

constexpr FrameRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};
// What a change notice turns into: whole-width rows, here 8 of them across bullet text.
constexpr FrameRect kNoticeBand{0, 400, kScreenWidth, 408};

constexpr std::array<std::uint8_t, 3> kColourCodes = {16, 8, 4};

// The codec benchmarks' first slide, widened to the 0x00RRGGBB layout the X server holds.
ScreenImage SlidePicture() {
  const std::vector<std::uint8_t> bgr =
      MakeScene(SceneKind::FullPicture).current.Pack(protocol::PixelUnit::Three);
  ScreenImage picture;
  picture.Resize(kScreenWidth, kScreenHeight);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = projector::PackRgb(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]);
  }
  return picture;
}

// Waits at most kReplyTimeoutMs for the reply to `sequence`; null on error, timeout or a lost
// connection, so a stuck server ends a benchmark instead of hanging it.
void* WaitForReply(xcb_connection_t* connection, unsigned int sequence) {
  xcb_flush(connection);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
      std::free(error);
      return reply;
    }
    if (xcb_connection_has_error(connection) != 0) return nullptr;
    const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
    if (leftMs <= 0) return nullptr;
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(leftMs));
  }
}

// A connection of the benchmark's own that issues the same grab requests as the backend, so the
// fetch can be timed without the conversion that the backend always does after it.
class RawFetcher {
 public:
  ~RawFetcher() {
    if (shmAddress_ != nullptr) {
      xcb_shm_detach(connection_, segment_);
      xcb_flush(connection_);
      shmdt(shmAddress_);
    }
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

  // Connects and attaches a screen-sized shared segment; false with the reason in `error`.
  bool Open(const std::string& display, std::string& error) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
      error = "cannot connect to " + display;
      return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const int id = shmget(IPC_PRIVATE, kScreenBytes, IPC_CREAT | 0600);
    if (id < 0) {
      error = std::string("shmget: ") + std::strerror(errno);
      return false;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      error = std::string("shmat: ") + std::strerror(errno);
      return false;
    }
    segment_ = xcb_generate_id(connection_);
    xcb_generic_error_t* attachError = xcb_request_check(
        connection_,
        xcb_shm_attach_checked(connection_, segment_, static_cast<std::uint32_t>(id), 0));
    shmctl(id, IPC_RMID, nullptr);
    if (attachError != nullptr) {
      std::free(attachError);
      shmdt(address);
      error = "the X server cannot attach a shared segment";
      return false;
    }
    shmAddress_ = address;
    return true;
  }

  // Grabs `rect` into the shared segment; its pixels, rect-sized rows, or null on failure.
  const std::uint32_t* FetchShm(const FrameRect& rect) {
    const xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(
        connection_, root_, static_cast<std::int16_t>(rect.left),
        static_cast<std::int16_t>(rect.top), static_cast<std::uint16_t>(rect.Width()),
        static_cast<std::uint16_t>(rect.Height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
    auto* reply =
        static_cast<xcb_shm_get_image_reply_t*>(WaitForReply(connection_, cookie.sequence));
    const bool ok = reply != nullptr && reply->size >= PixelBytes(rect);
    std::free(reply);
    return ok ? static_cast<const std::uint32_t*>(shmAddress_) : nullptr;
  }

  // Grabs `rect` through the socket; the reply holding its pixels, or null on failure.
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> FetchPlain(const FrameRect& rect) {
    const xcb_get_image_cookie_t cookie = xcb_get_image(
        connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(rect.left),
        static_cast<std::int16_t>(rect.top), static_cast<std::uint16_t>(rect.Width()),
        static_cast<std::uint16_t>(rect.Height()), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        static_cast<xcb_get_image_reply_t*>(WaitForReply(connection_, cookie.sequence)),
        &std::free);
    if (reply != nullptr &&
        static_cast<std::uint32_t>(xcb_get_image_data_length(reply.get())) < PixelBytes(rect)) {
      reply.reset();
    }
    return reply;
  }

  // One request the server answers without touching pixels: the floor under every grab.
  bool RoundTrip() {
    void* reply = WaitForReply(connection_, xcb_get_input_focus(connection_).sequence);
    std::free(reply);
    return reply != nullptr;
  }

 private:
  static std::uint32_t PixelBytes(const FrameRect& rect) {
    return rect.Width() * rect.Height() * kBytesPerGrabbedPixel;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::uint32_t segment_ = 0;
  void* shmAddress_ = nullptr;
};

// Puts `picture` on the root window in bands well under any request size limit, then waits for a
// round trip so that everything is drawn before the first grab.
bool DrawOnRoot(const std::string& display, const ScreenImage& picture) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);
  for (std::uint32_t top = 0; top < picture.heightPx; top += kDrawBandRows) {
    const std::uint32_t* band = picture.pixels.data() + std::size_t{top} * picture.widthPx;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc,
                  static_cast<std::uint16_t>(picture.widthPx), kDrawBandRows, 0,
                  static_cast<std::int16_t>(top), 0, 24,
                  picture.widthPx * kDrawBandRows * kBytesPerGrabbedPixel,
                  reinterpret_cast<const std::uint8_t*>(band));
  }
  void* reply = WaitForReply(c, xcb_get_input_focus(c).sequence);
  const bool ok = reply != nullptr;
  std::free(reply);
  xcb_disconnect(c);
  return ok;
}

// Everything the benchmarks share, set up and checked before any timing.
struct Bench {
  ScreenImage picture;
  std::unique_ptr<projector::X11Backend> shm;
  std::unique_ptr<projector::X11Backend> plain;
  RawFetcher raw;
};

std::vector<std::uint8_t> Expected(const ScreenImage& picture, const FrameRect& rect,
                                   std::uint8_t colourCode) {
  std::vector<std::uint8_t> out(protocol::RawPictureBytes(colourCode, rect, true));
  projector::WriteStreamPicture(picture, rect, colourCode, true, out);
  return out;
}

bool SameAsPicture(const std::uint32_t* grabbed, const ScreenImage& picture,
                   const FrameRect& rect) {
  for (std::uint32_t y = 0; y < rect.Height(); ++y) {
    for (std::uint32_t x = 0; x < rect.Width(); ++x) {
      if ((grabbed[std::size_t{y} * rect.Width() + x] & 0x00FFFFFFu) !=
          picture.At(rect.left + x, rect.top + y)) {
        return false;
      }
    }
  }
  return true;
}

// The slide as the codec benchmarks pack it, rows reversed: an account of the 24-bit and 5-6-5
// layouts kept apart from the conversion being timed.
bool ConversionMatchesThePacking(const ScreenImage& picture) {
  const Canvas slide = MakeScene(SceneKind::FullPicture).current;
  for (const auto& [code, unit] : {std::pair{std::uint8_t{16}, protocol::PixelUnit::Three},
                                   std::pair{std::uint8_t{8}, protocol::PixelUnit::Two}}) {
    const std::vector<std::uint8_t> packed = slide.Pack(unit);
    const std::size_t rowBytes = std::size_t{kScreenWidth} * static_cast<std::size_t>(unit);
    const std::vector<std::uint8_t> converted = Expected(picture, kWholeScreen, code);
    for (std::size_t row = 0; row < kScreenHeight; ++row) {
      if (std::memcmp(converted.data() + row * rowBytes,
                      packed.data() + (kScreenHeight - 1 - row) * rowBytes, rowBytes) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Every capture and fetch the benchmarks time is made once here and compared with the picture, so
// no figure comes from a grab that returns the wrong pixels. Returns an empty string or the fault.
std::string CheckGrabs(Bench& bench) {
  if (!ConversionMatchesThePacking(bench.picture)) {
    return "the conversion does not give the slide's 24-bit and 5-6-5 bytes";
  }
  for (auto* backend : {bench.shm.get(), bench.plain.get()}) {
    for (const FrameRect& rect : {kWholeScreen, kNoticeBand}) {
      for (const std::uint8_t code : kColourCodes) {
        const std::vector<std::uint8_t> expected = Expected(bench.picture, rect, code);
        std::vector<std::uint8_t> got(expected.size());
        const auto outcome = backend->Capture(rect, code, true, got);
        if (outcome.status != CaptureStatus::Ok || got != expected) {
          return backend->Describe() + " does not capture colour code " + std::to_string(code) +
                 " as the picture converts";
        }
      }
    }
  }
  for (const FrameRect& rect : {kWholeScreen, kNoticeBand}) {
    const std::uint32_t* viaShm = bench.raw.FetchShm(rect);
    if (viaShm == nullptr || !SameAsPicture(viaShm, bench.picture, rect)) {
      return "the MIT-SHM fetch does not return the picture";
    }
    const auto viaSocket = bench.raw.FetchPlain(rect);
    if (viaSocket == nullptr ||
        !SameAsPicture(reinterpret_cast<const std::uint32_t*>(
                           static_cast<const void*>(xcb_get_image_data(viaSocket.get()))),
                       bench.picture, rect)) {
      return "the GetImage fetch does not return the picture";
    }
  }
  if (!bench.raw.RoundTrip()) return "the X server does not answer";
  return {};
}

// Bytes of the 32-bit screen region every benchmark reads; throughput is given on these, so that
// the rates of different formats compare.
void SetThroughput(benchmark::State& state, const FrameRect& rect) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * rect.Width() *
                          rect.Height() * kBytesPerGrabbedPixel);
}

void Memcpy(benchmark::State& state, const Bench& bench) {
  std::vector<std::uint32_t> target(bench.picture.pixels.size());
  std::memcpy(target.data(), bench.picture.pixels.data(), kScreenBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), bench.picture.pixels.data(), kScreenBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  SetThroughput(state, kWholeScreen);
}

void Capture(benchmark::State& state, projector::X11Backend& backend, const FrameRect& rect,
             std::uint8_t colourCode) {
  std::vector<std::uint8_t> out(protocol::RawPictureBytes(colourCode, rect, true));
  for (auto _ : state) {
    const auto outcome = backend.Capture(rect, colourCode, true, out);
    if (outcome.status != CaptureStatus::Ok) {
      state.SkipWithError("capture failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetThroughput(state, rect);
}

void FetchShm(benchmark::State& state, RawFetcher& raw, const FrameRect& rect) {
  for (auto _ : state) {
    const std::uint32_t* pixels = raw.FetchShm(rect);
    if (pixels == nullptr) {
      state.SkipWithError("ShmGetImage failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
  }
  SetThroughput(state, rect);
}

void FetchPlain(benchmark::State& state, RawFetcher& raw, const FrameRect& rect) {
  for (auto _ : state) {
    const auto reply = raw.FetchPlain(rect);
    if (reply == nullptr) {
      state.SkipWithError("GetImage failed");
      break;
    }
    benchmark::DoNotOptimize(reply.get());
  }
  SetThroughput(state, rect);
}

void RoundTrip(benchmark::State& state, RawFetcher& raw) {
  for (auto _ : state) {
    if (!raw.RoundTrip()) {
      state.SkipWithError("GetInputFocus got no reply");
      break;
    }
  }
}

void Convert(benchmark::State& state, const Bench& bench, std::uint8_t colourCode) {
  std::vector<std::uint8_t> out(protocol::RawPictureBytes(colourCode, kWholeScreen, true));
  for (auto _ : state) {
    const auto result =
        projector::WriteStreamPicture(bench.picture, kWholeScreen, colourCode, true, out);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetThroughput(state, kWholeScreen);
}

constexpr const char* kMemcpy = "memcpy/screen_32bpp";
constexpr const char* kShmFull = "capture_shm/full/cc16";
constexpr const char* kPlainFull = "capture_getimage/full/cc16";
constexpr const char* kShmBand = "capture_shm/rows8/cc16";
constexpr const char* kConvert24 = "convert/cc16";

std::string CaptureName(const char* method, const char* region, std::uint8_t code) {
  return std::string("capture_") + method + "/" + region + "/cc" + std::to_string(code);
}

std::string ConvertName(std::uint8_t code) {
  return "convert/cc" + std::to_string(code);
}

// Passes every run on to the console and keeps each benchmark's median wall time.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  explicit MedianCollector(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) {
        errors_[name] = run.error_message;
        continue;
      }
      const double microseconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = microseconds;
      } else {
        samples_[name].push_back(microseconds);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Google Benchmark's median aggregate, or the median of the single runs when only one
  // repetition was asked for.
  std::optional<double> Median(const std::string& name) const {
    if (const auto found = medians_.find(name); found != medians_.end()) return found->second;
    const auto found = samples_.find(name);
    if (found == samples_.end() || found->second.empty()) return std::nullopt;
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t mid = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  }

  const std::map<std::string, std::string>& Errors() const { return errors_; }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, std::string> errors_;
};

// How many memcpy passes of the 32-bit screen one pass of `name` takes: lower is faster.
std::optional<double> TimesMemcpy(const MedianCollector& medians, const std::string& name) {
  const auto time = medians.Median(name);
  const auto baseline = medians.Median(kMemcpy);
  if (!time || !baseline || *baseline <= 0) return std::nullopt;
  return *time / *baseline;
}

std::string Cell(std::optional<double> value, const char* format) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

struct Goal {
  const char* name;
  const char* what;
  std::optional<double> maxTimesMemcpy;
  std::optional<double> maxMicroseconds;
};

constexpr std::array<Goal, 3> kGoals = {{
    {kShmFull, "full MIT-SHM capture <= 2.5 x memcpy", 2.5, std::nullopt},
    {kConvert24, "32->24 bottom-up <= 3 x memcpy", 3.0, std::nullopt},
    {kShmBand, "1% band capture < 100 us", std::nullopt, 100.0},
}};

// Plain GetImage has no goal: it is the fallback, and only said to be about this much slower.
constexpr double kPlainExpectedLow = 100;
constexpr double kPlainExpectedHigh = 200;

void PrintSummary(const std::vector<std::string>& names, const MedianCollector& medians) {
  std::printf(
      "\nMedians of the repetitions, wall time per pass in microseconds (the X server does its "
      "part "
      "of a\ngrab in its own process). 'x memcpy' is the time of one pass over memcpy of the "
      "1024x768x4 screen\nin this run: lower is faster.\n\n");
  std::printf("%-28s %10s %10s %10s\n", "benchmark", "median us", "x memcpy", "MB/s");
  for (const std::string& name : names) {
    const auto time = medians.Median(name);
    std::optional<double> rate;
    if (time && *time > 0 && name != "x_round_trip") {
      const bool band = name.find("rows8") != std::string::npos;
      const double bytes = (band ? kNoticeBand.Width() * kNoticeBand.Height() * 4.0 : kScreenBytes);
      rate = bytes / *time;
    }
    std::printf("%-28s %10s %10s %10s\n", name.c_str(), Cell(time, "%.1f").c_str(),
                Cell(TimesMemcpy(medians, name), "%.2f").c_str(), Cell(rate, "%.0f").c_str());
  }

  std::printf("\n%-40s %12s %10s  %s\n", "goal", "measured", "target", "result");
  int met = 0;
  int missed = 0;
  for (const Goal& goal : kGoals) {
    std::optional<double> measured;
    std::string target;
    if (goal.maxTimesMemcpy) {
      measured = TimesMemcpy(medians, goal.name);
      target = Cell(goal.maxTimesMemcpy, "%.2f x");
    } else {
      measured = medians.Median(goal.name);
      target = Cell(goal.maxMicroseconds, "%.0f us");
    }
    const double limit = goal.maxTimesMemcpy ? *goal.maxTimesMemcpy : *goal.maxMicroseconds;
    const char* result = !measured ? "not run" : (*measured <= limit ? "met" : "MISSED");
    if (measured) (*measured <= limit ? met : missed)++;
    std::printf("%-40s %12s %10s  %s\n", goal.what,
                Cell(measured, goal.maxTimesMemcpy ? "%.2f x" : "%.1f us").c_str(), target.c_str(),
                result);
  }
  const auto plain = TimesMemcpy(medians, kPlainFull);
  std::printf(
      "%-40s %12s %10s  %s\n", "GetImage fallback (no goal)", Cell(plain, "%.1f x").c_str(),
      "100-200 x",
      !plain ? "not run"
             : (*plain < kPlainExpectedLow
                    ? "faster than expected"
                    : (*plain <= kPlainExpectedHigh ? "as expected" : "slower than expected")));
  std::printf("\ngoals met: %d, missed: %d\n", met, missed);

  for (const auto& [name, message] : medians.Errors()) {
    std::printf("error in %s: %s\n", name.c_str(), message.c_str());
  }
}

}  // namespace
}  // namespace showcast::bench

int main(int argc, char** argv) {
  using namespace showcast::bench;
  using showcast::test_display::XvfbDisplay;

  // The same defaults as the codec benchmark, so that the two runs read alike; flags given on the
  // command line come later and win.
  std::vector<char*> args = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string minTime = "--benchmark_min_time=0.1";
  std::string aggregates = "--benchmark_display_aggregates_only=true";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  args.push_back(minTime.data());
  args.push_back(aggregates.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  if (!showcast::test_display::XvfbInstalled()) {
    std::fprintf(stderr,
                 "capture_bench: Xvfb is not on the PATH (Debian package xvfb); the benchmark "
                 "needs a private X server and never grabs the user's display\n");
    return 1;
  }
  const std::unique_ptr<XvfbDisplay> server = XvfbDisplay::Start();
  if (server == nullptr) {
    std::fprintf(stderr, "capture_bench: no private Xvfb came up on displays :90 to :140\n");
    return 1;
  }

  Bench bench;
  bench.picture = SlidePicture();
  if (!DrawOnRoot(server->Name(), bench.picture)) {
    std::fprintf(stderr, "capture_bench: cannot draw on %s\n", server->Name().c_str());
    return 1;
  }
  bench.shm = std::make_unique<showcast::projector::X11Backend>(server->Name(), true);
  bench.plain = std::make_unique<showcast::projector::X11Backend>(server->Name(), false);
  std::string error;
  if (!bench.shm->Open(error) || !bench.plain->Open(error) ||
      !bench.raw.Open(server->Name(), error)) {
    std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
    return 1;
  }
  if (!bench.shm->UsingShm()) {
    std::fprintf(stderr, "capture_bench: %s\n", bench.shm->Describe().c_str());
    return 1;
  }
  if (const std::string fault = CheckGrabs(bench); !fault.empty()) {
    std::fprintf(stderr, "capture_bench: %s\n", fault.c_str());
    return 1;
  }
  std::printf("Capturing %s (%s) from the private server %s\n", bench.shm->Describe().c_str(),
              bench.plain->Describe().c_str(), server->Name().c_str());

  std::vector<std::string> names;
  const auto add = [&names](const std::string& name, auto&& body) {
    names.push_back(name);
    benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMicrosecond)->UseRealTime();
  };
  add(kMemcpy, [&bench](benchmark::State& state) { Memcpy(state, bench); });
  for (const std::uint8_t code : kColourCodes) {
    add(CaptureName("shm", "full", code), [&bench, code](benchmark::State& state) {
      Capture(state, *bench.shm, kWholeScreen, code);
    });
  }
  add(kPlainFull,
      [&bench](benchmark::State& state) { Capture(state, *bench.plain, kWholeScreen, 16); });
  add(kShmBand, [&bench](benchmark::State& state) { Capture(state, *bench.shm, kNoticeBand, 16); });
  add("fetch_shm/full",
      [&bench](benchmark::State& state) { FetchShm(state, bench.raw, kWholeScreen); });
  add("fetch_getimage/full",
      [&bench](benchmark::State& state) { FetchPlain(state, bench.raw, kWholeScreen); });
  add("fetch_shm/rows8",
      [&bench](benchmark::State& state) { FetchShm(state, bench.raw, kNoticeBand); });
  add("x_round_trip", [&bench](benchmark::State& state) { RoundTrip(state, bench.raw); });
  for (const std::uint8_t code : kColourCodes) {
    add(ConvertName(code),
        [&bench, code](benchmark::State& state) { Convert(state, bench, code); });
  }

  MedianCollector reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(names, reporter);
  benchmark::Shutdown();
  return 0;
}

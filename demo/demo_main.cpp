// showcast-demo: streams a synthetic presentation the way the client does, in every colour code,
// then rebuilds each stream with the gateway's decoder and checks it against what was captured.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/png_file.h"
#include "gateway/saved_stream.h"
#include "gateway/screen_rebuilder.h"
#include "outside/projector/pixel_convert.h"
#include "outside/projector/virtual_scene.h"
#include "platform/atomic_file.h"
#include "protocol/frame_format.h"
#include "showcast/stream/frame_builder.h"

namespace {

using namespace showcast;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidthPx = 1024;
constexpr std::uint32_t kHeightPx = 768;
constexpr std::uint8_t kResolutionCode1024 = 1;
constexpr std::uint32_t kSceneSeed = 20240611;
constexpr std::uint8_t kColourCodes[] = {4, 8, 16};
constexpr protocol::FrameRect kScreenRect{0, 0, kWidthPx, kHeightPx};

struct StreamStats {
  std::uint32_t screens = 0;    // screens captured, one per script frame
  std::uint32_t noData = 0;     // of those, sent as the no-data message
  std::uint32_t rawFrames = 0;  // frames sent unencoded because encoding gained nothing
  std::uint64_t rawPictureBytes = 0;
  std::chrono::nanoseconds captureTime{0};
  std::chrono::nanoseconds encodeTime{0};
};

// One colour code's sending side: captures each screen, turns it into the difference from the
// previous capture and appends what would go on the socket to a byte stream.
class ClientStream {
 public:
  explicit ClientStream(std::uint8_t colourCode) : builder_(colourCode, kWidthPx, kHeightPx) {
    const protocol::InfoMessage info =
        protocol::BuildInfoMessage("", kResolutionCode1024, colourCode);
    bytes_.assign(info.begin(), info.end());
  }

  // Appends the frame for `screen`, or the no-data message when it equals the last capture.
  void Send(const projector::ScreenImage& screen) {
    const Clock::time_point start = Clock::now();
    const projector::ConvertResult captured = projector::WriteStreamPicture(
        screen, kScreenRect, builder_.ColourCode(), builder_.NextIsFull(), builder_.CaptureArea());
    if (captured.error != projector::ConvertError::None) {
      throw std::runtime_error("the screen does not fit the frame buffer");
    }
    const Clock::time_point encodeStart = Clock::now();
    const stream::BuiltFrame frame = builder_.Finish(captured.bytesWritten);
    stats_.encodeTime += Clock::now() - encodeStart;
    stats_.captureTime += encodeStart - start;

    ++stats_.screens;
    stats_.rawPictureBytes += captured.bytesWritten;
    if (!frame.hasData) {
      bytes_.insert(bytes_.end(), protocol::kNoDataMessage.begin(), protocol::kNoDataMessage.end());
      ++stats_.noData;
    } else {
      if (frame.raw) ++stats_.rawFrames;
      bytes_.insert(bytes_.end(), frame.bytes.begin(), frame.bytes.end());
    }
    screenEnds_.push_back(bytes_.size());
  }

  // The colour code announced in the stream's info message.
  std::uint8_t ColourCode() const { return builder_.ColourCode(); }
  // Everything sent so far, info message first.
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  // Counts and timings over every Send so far.
  const StreamStats& Stats() const { return stats_; }
  // How much of the stream had been sent once screen `index` (0 = first) was.
  std::size_t BytesAfterScreen(std::uint32_t index) const { return screenEnds_.at(index); }

 private:
  stream::FrameBuilder builder_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> screenEnds_;
  StreamStats stats_;
};

std::string StreamPath(const std::filesystem::path& dir, std::uint8_t colourCode,
                       const std::string& suffix) {
  return (dir / ("demo-cc" + std::to_string(colourCode) + suffix)).string();
}

// A file in the folder the user named: replaced whole, or written in place when it is a device or a
// FIFO. Throws with why it cannot be written.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  if (!platform::ReplaceFileAtomically(
          path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
          {.existing = platform::ExistingFile::kSpecialInPlace}, error)) {
    throw std::runtime_error(error);
  }
}

// Replays `bytes` into a fresh screen; throws with the decoder's reason when it cannot.
gateway::ScreenRebuilder Rebuild(std::span<const std::uint8_t> bytes,
                                 gateway::StreamReport& report) {
  gateway::ScreenRebuilder screen;
  report = gateway::ReplayStream(bytes, screen);
  if (report.error != protocol::DecodeError::None) {
    throw std::runtime_error("decoder stopped at byte " + std::to_string(report.errorOffset) +
                             ": " + std::string(protocol::DescribeDecodeError(report.error)));
  }
  if (!screen.HasPicture()) throw std::runtime_error("the stream rebuilt no picture");
  return screen;
}

// Throws unless the rebuilt screen holds exactly the picture the client captured last, and the
// decoder saw every message the client sent.
void CheckRebuild(const ClientStream& client, const gateway::ScreenRebuilder& screen,
                  const gateway::StreamReport& report, const projector::ScreenImage& last) {
  const StreamStats& stats = client.Stats();
  if (report.infos != 1 || report.noData != stats.noData ||
      report.frames != stats.screens - stats.noData) {
    throw std::runtime_error("the decoder counted other messages than the client sent");
  }
  std::vector<std::uint8_t> expected(
      protocol::RawPictureBytes(client.ColourCode(), kScreenRect, false));
  if (projector::WriteStreamPicture(last, kScreenRect, client.ColourCode(), false, expected)
          .error != projector::ConvertError::None) {
    throw std::runtime_error("cannot capture the last screen again");
  }
  const std::span<const std::uint8_t> rebuilt = screen.Pixels();
  if (screen.Width() != kWidthPx || screen.Height() != kHeightPx ||
      !std::equal(rebuilt.begin(), rebuilt.end(), expected.begin(), expected.end())) {
    throw std::runtime_error("the rebuilt screen differs from the last captured picture");
  }
  if (client.ColourCode() == static_cast<std::uint8_t>(protocol::ColourCode::Palette8) &&
      screen.Palette() != projector::FixedPalette()) {
    throw std::runtime_error("the rebuilt palette differs from the one sent");
  }
}

void WritePng(const std::string& path, const gateway::ScreenRebuilder& screen,
              std::vector<std::string>& written) {
  const std::string error =
      gateway::WritePngFile(path, screen.Width(), screen.Height(), screen.ToRgb());
  if (!error.empty()) throw std::runtime_error(error);
  written.push_back(path);
}

// Writes the stream, checks its rebuild and writes the final screen plus one picture at the end
// of each scene the run went through, as the gateway would have shown it then.
void SaveAndCheck(const ClientStream& client, const projector::ScreenImage& last,
                  const std::vector<std::uint32_t>& snapshotScreens,
                  const std::filesystem::path& dir, std::vector<std::string>& written) {
  const std::uint8_t cc = client.ColourCode();
  const std::string streamPath = StreamPath(dir, cc, ".krv");
  WriteFile(streamPath, client.Bytes());
  written.push_back(streamPath);

  gateway::StreamReport report;
  const gateway::ScreenRebuilder screen = Rebuild(client.Bytes(), report);
  CheckRebuild(client, screen, report, last);
  WritePng(StreamPath(dir, cc, ".png"), screen, written);

  for (const std::uint32_t index : snapshotScreens) {
    const std::span<const std::uint8_t> prefix =
        std::span(client.Bytes()).first(client.BytesAfterScreen(index));
    WritePng(StreamPath(dir, cc, "-frame" + std::to_string(index) + ".png"),
             Rebuild(prefix, report), written);
  }
}

double Milliseconds(std::chrono::nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

void PrintTable(const std::vector<ClientStream>& clients) {
  std::printf("%6s %7s %8s %4s %11s %12s %8s %11s %10s\n", "colour", "frames", "no-data", "raw",
              "bytes sent", "bytes/frame", "ratio", "capture ms", "encode ms");
  for (const ClientStream& client : clients) {
    const StreamStats& s = client.Stats();
    const auto sent = static_cast<double>(client.Bytes().size());
    std::printf("%6d %7u %8u %4u %11zu %12.1f %8.1f %11.1f %10.1f\n", client.ColourCode(),
                s.screens, s.noData, s.rawFrames, client.Bytes().size(), sent / s.screens,
                static_cast<double>(s.rawPictureBytes) / sent, Milliseconds(s.captureTime),
                Milliseconds(s.encodeTime));
  }
}

int Run(const std::filesystem::path& outDir, std::uint32_t frames) {
  std::filesystem::create_directories(outDir);
  const projector::PresentationScript script =
      projector::MakeDemoPresentation(kWidthPx, kHeightPx, kSceneSeed);

  std::vector<ClientStream> clients;
  for (const std::uint8_t cc : kColourCodes) clients.emplace_back(cc);
  projector::ScreenImage screen;
  for (std::uint32_t i = 0; i < frames; ++i) {
    script.Render(i, screen);
    for (ClientStream& client : clients) client.Send(screen);
  }

  // The last frame of each scene shows what the scene did; the final screen is written anyway.
  std::vector<std::uint32_t> snapshotScreens;
  for (const std::uint32_t end : script.SceneEndFrames()) {
    if (end < frames) snapshotScreens.push_back(end - 1);
  }
  std::vector<std::string> written;
  for (const ClientStream& client : clients) {
    SaveAndCheck(client, screen, snapshotScreens, outDir, written);
  }

  std::printf("%u frames of a %ux%u presentation, each colour code streamed as the client does\n",
              frames, kWidthPx, kHeightPx);
  PrintTable(clients);
  std::printf("every stream rebuilds to exactly the last captured picture\nwrote:");
  for (const std::string& path : written) std::printf(" %s", path.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Streams a synthetic presentation in colour codes 4, 8 and 16, rebuilds each "
      "stream with the gateway decoder and reports how well it compressed."};
  std::string outDir = "out";
  std::uint32_t frames = 60;
  app.add_option("--out", outDir, "directory for the .krv streams and .png pictures")
      ->capture_default_str();
  app.add_option("--frames", frames, "frames of the presentation to stream")
      ->capture_default_str()
      ->check(CLI::Range(1u, 100000u));
  CLI11_PARSE(app, argc, argv);

  try {
    return Run(outDir, frames);
  } catch (const std::exception& e) {
    std::cerr << "showcast-demo: " << e.what() << '\n';
    return 1;
  }
}

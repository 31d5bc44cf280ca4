// showcast-cli: the client's discovery and session on the command line, without the window.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "outside/projector/pixel_convert.h"
#include "outside/projector/virtual_scene.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "showcast/join/discovery_client.h"
#include "showcast/stream/frame_builder.h"
#include "showcast/stream/session.h"

namespace {

using namespace showcast;
using namespace std::chrono_literals;

constexpr int kExitAccepted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitQueued = 3;
constexpr int kExitRefused = 4;

struct CommonOptions {
  join::DiscoverySettings discovery;
  std::string gateway;  // ADDR:PORT
  std::string password;
  int connectTimeoutMs = 5000;
  int waitMs = 10'000;
};

void AddDiscoveryOptions(CLI::App& command, CommonOptions& options) {
  command.add_option("--broadcast", options.discovery.destinationAddress,
                     "where discovery requests and notices go")
      ->envname("SHOWCAST_BROADCAST")
      ->capture_default_str();
  command.add_option("--port", options.discovery.destinationPort, "gateways' discovery port")
      ->envname("SHOWCAST_DISCOVERY_PORT")
      ->capture_default_str();
  command.add_option("--bind-port", options.discovery.bindPort,
                     "this client's own discovery port, 0 for any free one")
      ->envname("SHOWCAST_BIND_PORT")
      ->capture_default_str();
}

void AddSessionOptions(CLI::App& command, CommonOptions& options) {
  AddDiscoveryOptions(command, options);
  command.add_option("--gateway", options.gateway, "the gateway's session address, ADDR:PORT")
      ->required();
  command.add_option("--password", options.password, "the gateway's password (13 characters)")
      ->check(CLI::Validator(
          [](std::string& p) { return p.size() <= 13 ? "" : "at most 13 characters"; },
          "PASSWORD"));
  command.add_option("--connect-timeout-ms", options.connectTimeoutMs, "bound on connecting")
      ->envname("SHOWCAST_CONNECT_TIMEOUT_MS")
      ->capture_default_str()
      ->check(CLI::Range(1, 600'000));
  command.add_option("--wait-ms", options.waitMs, "how long to wait for the gateway's answer")
      ->capture_default_str()
      ->check(CLI::Range(1, 600'000));
}

std::optional<stream::SessionSettings> ParseGateway(const CommonOptions& options) {
  const auto colon = options.gateway.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  stream::SessionSettings settings;
  settings.gatewayAddress = options.gateway.substr(0, colon);
  try {
    const int port = std::stoi(options.gateway.substr(colon + 1));
    if (port < 1 || port > 65535) return std::nullopt;
    settings.gatewayPort = static_cast<std::uint16_t>(port);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  settings.connectTimeout = platform::Milliseconds(options.connectTimeoutMs);
  return settings;
}

int Search(const CommonOptions& options, int runs) {
  join::DiscoveryClient discovery(options.discovery, platform::SystemClock());
  discovery.SearchGateways(runs);
  const join::GatewayTable& table = discovery.Table();
  if (table.Count() == 0) {
    std::cout << "No KRV available\n";
    return kExitFailed;
  }
  std::printf("%-3s %-32s %-21s %-12s %-8s %s\n", "#", "name", "address", "MAC", "password",
              "display modes");
  std::size_t index = 0;
  for (const join::GatewayEntry& row : table.Rows()) {
    std::string modes;
    if (row.SupportsMode(join::DisplayMode::Svga800x600)) modes += "800x600 ";
    if (row.SupportsMode(join::DisplayMode::Xga1024x768)) modes += "1024x768 ";
    if (row.SupportsMode(join::DisplayMode::Sxga1280x1024)) modes += "1280x1024";
    const std::string endpoint = std::string(row.AddressView()) + ":" + std::to_string(row.port);
    std::printf("%-3zu %-32s %-21s %-12s %-8s %s\n", index++, std::string(row.NameView()).c_str(),
                endpoint.c_str(), std::string(row.MacView()).c_str(),
                row.RequiresPassword() ? "yes" : "no", modes.c_str());
  }
  return kExitAccepted;
}

// One presenting client: the session plus what stands in for the main window's queue.
class Client {
 public:
  explicit Client(const CommonOptions& options)
      : discovery_(options.discovery, platform::SystemClock()),
        session_(state_, queue_, platform::SystemClock(),
                 [this] { discovery_.SendNotice(join::RequestKind::Connected); }) {}

  ~Client() {
    session_.SendExit();
    if (session_.IsOpen()) session_.EndSession(0);
  }

  stream::StreamingState& State() { return state_; }
  stream::Session& Session() { return session_; }

  // Connects and waits for the gateway's verdict; prints it and returns the exit code.
  int Join(const stream::SessionSettings& settings, const std::string& password, int waitMs) {
    const stream::ConnectResult connected = session_.ConnectSession(false, settings, password);
    if (connected == stream::ConnectResult::ConnectFailed) {
      std::cerr << "showcast-cli: cannot connect to " << settings.gatewayAddress << ":"
                << settings.gatewayPort << "\n";
      return kExitFailed;
    }
    if (connected == stream::ConnectResult::NoInfoRequest) {
      std::cerr << "showcast-cli: the gateway did not ask for the info message\n";
      return kExitFailed;
    }
    while (auto message = queue_.Take(platform::Milliseconds(waitMs))) {
      if (message->number == stream::kPresentationAcceptedMessage) {
        std::cout << "accepted\n";
        return kExitAccepted;
      }
      if (message->number == stream::kSessionEndedMessage) {
        const bool refused = message->wParam == stream::kPasswordRefusedReason;
        std::cout << (refused ? "refused: Incorrect password" : "disconnected") << "\n";
        session_.EndSession(message->wParam);
        return refused ? kExitRefused : kExitFailed;
      }
      if (message->number == stream::kStatusTextMessage && message->text.starts_with("Rank ")) {
        std::cout << "queued (" << message->text << ")\n";
        return kExitQueued;
      }
    }
    std::cerr << "showcast-cli: no answer from the gateway\n";
    return kExitFailed;
  }

  // Ends with a message when the gateway ended the session; otherwise nothing.
  bool SessionEnded() {
    while (auto message = queue_.TryTake()) {
      if (message->number == stream::kSessionEndedMessage) {
        session_.EndSession(message->wParam);
        return true;
      }
    }
    return false;
  }

 private:
  stream::StreamingState state_;
  platform::MessageQueue queue_;
  join::DiscoveryClient discovery_;
  stream::Session session_;
};

int Connect(const CommonOptions& options) {
  const auto settings = ParseGateway(options);
  if (!settings) {
    std::cerr << "showcast-cli: --gateway must be ADDR:PORT\n";
    return kExitFailed;
  }
  Client client(options);
  return client.Join(*settings, options.password, options.waitMs);
}

struct PresentOptions {
  int colourCode = 16;
  int frames = 60;
  int widthPx = 1024;
  int heightPx = 768;
};

int Present(const CommonOptions& options, const PresentOptions& present) {
  const auto settings = ParseGateway(options);
  if (!settings) {
    std::cerr << "showcast-cli: --gateway must be ADDR:PORT\n";
    return kExitFailed;
  }
  Client client(options);
  stream::StreamingState& state = client.State();
  const auto colourCode = static_cast<std::uint8_t>(present.colourCode);
  state.colourCode = colourCode;
  state.resolutionCode = present.widthPx == 800 ? 0 : (present.widthPx == 1024 ? 1 : 4);
  const int joined = client.Join(*settings, options.password, options.waitMs);
  if (joined != kExitAccepted) return joined;

  const auto width = static_cast<std::uint16_t>(present.widthPx);
  const auto height = static_cast<std::uint16_t>(present.heightPx);
  const projector::PresentationScript script =
      projector::MakeDemoPresentation(width, height, 20240611);
  stream::FrameBuilder builder(colourCode, width, height);
  projector::ScreenImage screen;
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytesSent = 0;
  for (int i = 0; i < present.frames; ++i) {
    // One frame in flight: the next goes only after the gateway's ready record or a refresh.
    const int woken = platform::WaitForAny({&state.goEvent, &state.refreshEvent},
                                           platform::Milliseconds(options.waitMs));
    if (client.SessionEnded()) {
      std::cerr << "showcast-cli: the gateway ended the session after " << i << " frames\n";
      return kExitFailed;
    }
    if (woken == platform::kWaitTimedOut) {
      std::cerr << "showcast-cli: no ready record from the gateway\n";
      return kExitFailed;
    }
    if (state.refreshEvent.IsSet()) {
      state.refreshEvent.Reset();
      builder.RequestFullPicture();
    }
    state.goEvent.Reset();
    script.Render(static_cast<std::uint32_t>(i), screen);
    const auto captured = projector::WriteStreamPicture(
        screen, {0, 0, width, height}, colourCode, builder.NextIsFull(), builder.CaptureArea());
    if (captured.error != projector::ConvertError::None) {
      std::cerr << "showcast-cli: the screen does not fit a frame\n";
      return kExitFailed;
    }
    const stream::BuiltFrame frame = builder.Finish(captured.bytesWritten);
    state.sendStartTick = static_cast<std::uint32_t>(platform::SystemClock().Now().count());
    if (!frame.hasData) {
      client.Session().SendNoData();
      bytesSent += stream::kNoDataMessageBytes;
    } else if (client.Session().SendAll(frame.bytes) != stream::SendResult::Sent) {
      std::cerr << "showcast-cli: writing a frame failed\n";
      return kExitFailed;
    } else {
      bytesSent += frame.bytes.size();
    }
  }
  platform::WaitFor(state.goEvent, platform::Milliseconds(options.waitMs));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sent %d frames, %zu bytes, %.1f frames/s\n", present.frames, bytesSent,
              present.frames / seconds);
  return kExitAccepted;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Finds KRV20 gateways and presents to one, from the command line."};
  app.require_subcommand(1);
  CommonOptions options;

  int runs = 3;
  auto* search = app.add_subcommand("search", "Broadcast a search and list the gateways found.");
  AddDiscoveryOptions(*search, options);
  search->add_option("--runs", runs, "search runs until one finds a gateway")
      ->capture_default_str()
      ->check(CLI::Range(1, 100));

  auto* connect = app.add_subcommand(
      "connect", "Connect, answer the info request, report accepted, queued or refused, leave.");
  AddSessionOptions(*connect, options);

  PresentOptions present;
  auto* presentCommand = app.add_subcommand(
      "present", "Connect and send a synthetic presentation, one frame per ready record.");
  AddSessionOptions(*presentCommand, options);
  presentCommand->add_option("--colour-code", present.colourCode, "picture mode: 4, 8 or 16")
      ->capture_default_str()
      ->check(CLI::IsMember({4, 8, 16}));
  presentCommand->add_option("--frames", present.frames, "frames to send")
      ->capture_default_str()
      ->check(CLI::Range(1, 100'000));
  presentCommand->add_option("--width", present.widthPx, "screen width")
      ->capture_default_str()
      ->check(CLI::IsMember({800, 1024}));
  presentCommand->add_option("--height", present.heightPx, "screen height")
      ->capture_default_str()
      ->check(CLI::IsMember({600, 768}));

  CLI11_PARSE(app, argc, argv);
  if (search->parsed()) return Search(options, runs);
  if (connect->parsed()) return Connect(options);
  return Present(options, present);
}

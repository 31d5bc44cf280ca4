// showcast-cli: the client's discovery and session on the command line, without the window.
#include <dlfcn.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/hooks/hooks_api.h"
#include "outside/projector/capture_backend.h"
#include "platform/clock.h"
#include "platform/converted_depth_modes.h"
#include "platform/display_mode_controller.h"
#include "platform/display_mode_sim.h"
#include "platform/mac_text.h"
#include "platform/message_queue.h"
#include "platform/named_objects.h"
#include "platform/registered_messages.h"
#include "platform/x11_windows.h"
#include "platform/xrandr_display.h"
#include "showcast/app/adapter_commands.h"
#include "showcast/app/discovery_problem.h"
#include "showcast/app/display_choice.h"
#include "showcast/app/presented_display.h"
#include "showcast/app/program_run.h"
#include "showcast/app/settings.h"
#include "showcast/app/text_shell.h"
#include "showcast/app/text_view.h"
#include "showcast/app/wizard_loop.h"
#include "showcast/app/wizard_script.h"
#include "showcast/join/discovery_client.h"
#include "showcast/join/notice_sender.h"
#include "showcast/stream/mode_change.h"
#include "showcast/stream/picture_mode.h"
#include "showcast/stream/pipeline.h"
#include "showcast/stream/projector_library.h"
#include "showcast/stream/session.h"
#include "showcast/stream/window_moves.h"

namespace {

using namespace showcast;
using namespace std::chrono_literals;

// Join picks 3 when a status text gives a rank in the queue and 4 when the session ended over the
// password; the other failures of search, connect and present share 1.
constexpr int kExitAccepted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitQueued = 3;
constexpr int kExitRefused = 4;
// How often a virtual screen presented with change notices paints its next frame.
constexpr int kLiveVirtualFrameMs = 40;

// One instance serves search, connect and present: their options are all bound to these fields.
// That works because exactly one command runs per call of the program.
struct CommonOptions {
  join::DiscoverySettings discovery;
  bool broadcastGiven = false;  // on the command line or in the environment
  std::string gateway;          // ADDR:PORT
  std::string password;
  int connectTimeoutMs = 5000;
  int waitMs = 10'000;
};

// The settings given to the command that ran: each setting's variable is read only when its option
// was not given, and a refused value names the variable it came from.
class SettingOptions {
 public:
  // Binds an option to value and keeps a reader that can fill the same value from the environment
  // later. setting and value are captured by reference, so both must live until ReadEnvironment
  // has run.
  template <class Value>
  CLI::Option* Add(CLI::App& command, const app::Setting<Value>& setting, Value& value) {
    const auto parse = setting.parse;
    CLI::Option* option =
        command
            .add_option(setting.option, value,
                        std::string(setting.description) + " [env " + setting.variable + "]")
            ->capture_default_str()
            ->check(CLI::Validator(
                [parse](std::string& text) {
                  // CLI11 takes an empty string from a validator as acceptance, so parse has to
                  // give a reason whenever it returns false.
                  std::string reason;
                  return parse(text, reason) ? std::string() : reason;
                },
                ""));
    // Nothing is read yet: whether the option was given is known only after parsing. The command
    // is stored as well, because several commands register the same setting on the same value.
    readers_.push_back({&command, option, [&setting, &value](std::string& problems) {
                          app::ReadFromEnvironment(setting, value, problems);
                        }});
    return option;
  }

  // Reads the variables of the command that ran; the refusals, one line each.
  std::string ReadEnvironment() const {
    std::string problems;
    // Both tests are needed. With "search --broadcast X", connect's own --broadcast has a count of
    // 0 and is bound to the same value, so without parsed() its reader would put the variable's
    // content over X. Without count() a variable would win over the command line.
    for (const Reader& reader : readers_) {
      if (reader.command->parsed() && reader.option->count() == 0) reader.read(problems);
    }
    return problems;
  }

 private:
  // The pointers own nothing: commands and options belong to the CLI::App in main, which is
  // declared before the SettingOptions and so outlives it.
  struct Reader {
    const CLI::App* command;
    const CLI::Option* option;
    std::function<void(std::string&)> read;
  };
  std::vector<Reader> readers_;
};

// Returns the --broadcast option, to tell later whether the user gave it.
CLI::Option* AddDiscoveryOptions(CLI::App& command, CommonOptions& options,
                                 SettingOptions& settings) {
  auto* broadcast =
      settings.Add(command, app::kBroadcastSetting, options.discovery.destinationAddress);
  settings.Add(command, app::kDiscoveryPortSetting, options.discovery.destinationPort);
  settings.Add(command, app::kBindPortSetting, options.discovery.bindPort);
  return broadcast;
}

// connect does not search, so the gateway is required here; the discovery options are still needed
// because the connected notice is sent with them. present adds its own --gateway, which may be
// left out.
CLI::Option* AddSessionOptions(CLI::App& command, CommonOptions& options,
                               SettingOptions& settings) {
  auto* broadcast = AddDiscoveryOptions(command, options, settings);
  command.add_option("--gateway", options.gateway, "the gateway's session address, ADDR:PORT")
      ->required();
  command.add_option("--password", options.password, "the gateway's password (13 characters)")
      ->check(CLI::Validator(
          [](std::string& p) { return p.size() <= 13 ? "" : "at most 13 characters"; },
          "PASSWORD"));
  settings.Add(command, app::kConnectTimeoutSetting, options.connectTimeoutMs);
  command.add_option("--wait-ms", options.waitMs, "how long to wait for the gateway's answer")
      ->capture_default_str()
      ->check(CLI::Range(1, 600'000));
  return broadcast;
}

// Searches; when nothing is found because the socket failed, prints why on the line after the
// system's own text.
std::size_t SearchOrTellWhy(join::DiscoveryClient& discovery,
                            const join::DiscoverySettings& settings, int runs, const char* prefix,
                            std::FILE* out) {
  const std::size_t found = discovery.SearchGateways(runs);
  if (found > 0) return found;
  std::fprintf(out, "%sNo KRV available\n", prefix);
  // out may be stdout, which is buffered while stderr is not; the flush keeps this line ahead of
  // the reason printed below.
  std::fflush(out);
  // Tells a socket that failed from a search that nobody answered; the second has no further
  // reason to print.
  if (discovery.FinishRun() == join::DiscoveryResult::SocketFailure) {
    std::fprintf(stderr, "showcast-cli: %s\n", app::DiscoverySocketProblem(settings).c_str());
  }
  return 0;
}

// Splits at the last colon, so ADDR:5000 gives the address ADDR and port 5000. Returns nullopt
// without a colon or with a port that is no number or lies outside 1 to 65535. The address part is
// not checked here, so a bad one shows up only when connecting.
std::optional<stream::SessionSettings> ParseGateway(const CommonOptions& options) {
  const auto colon = options.gateway.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  stream::SessionSettings settings;
  settings.gatewayAddress = options.gateway.substr(0, colon);
  try {
    // std::stoi throws when the text does not start with a number, as with an empty port, and when
    // the number does not fit an int; both end in the nullopt of the handler.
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
  if (SearchOrTellWhy(discovery, options.discovery, runs, "", stdout) == 0) return kExitFailed;
  const join::GatewayTable& table = discovery.Table();
  // The address column is 21 wide because the longest dotted IPv4 address with its port takes 15 +
  // 1 + 5 characters. The rows below use the same widths and must change together with this line.
  std::printf("%-3s %-32s %-21s %-12s %-8s %s\n", "#", "name", "address", "MAC", "password",
              "display modes");
  std::size_t index = 0;
  for (const join::GatewayEntry& row : table.Rows()) {
    std::string modes;
    if (row.SupportsMode(join::DisplayMode::Svga800x600)) modes += "800x600 ";
    if (row.SupportsMode(join::DisplayMode::Xga1024x768)) modes += "1024x768 ";
    if (row.SupportsMode(join::DisplayMode::Sxga1280x1024)) modes += "1280x1024";
    // The views are copied into strings here and below because %s needs text that ends in a zero
    // byte.
    const std::string endpoint = std::string(row.AddressView()) + ":" + std::to_string(row.port);
    std::printf("%-3zu %-32s %-21s %-12s %-8s %s\n", index++, std::string(row.NameView()).c_str(),
                endpoint.c_str(), std::string(row.MacView()).c_str(),
                row.RequiresPassword() ? "yes" : "no", modes.c_str());
  }
  return kExitAccepted;
}

// The discovery settings for notices about a session with `gatewayAddress`.
join::DiscoverySettings NoticeSettings(const CommonOptions& options,
                                       const std::string& gatewayAddress) {
  join::DiscoverySettings settings = options.discovery;
  // Everything but the destination stays as in the search. broadcastGiven goes along so that the
  // choice can differ between an address the user set and the built-in one.
  settings.destinationAddress = join::NoticeDestinationFor(
      gatewayAddress, options.discovery.destinationAddress, options.broadcastGiven);
  return settings;
}

// One presenting client: the session plus what stands in for the main window's queue.
class Client {
 public:
  // The receiver sends the connected notice on its own thread, through a sender of its own.
  Client(const CommonOptions& options, const std::string& gatewayAddress)
      : notices_(NoticeSettings(options, gatewayAddress)),
        session_(state_, queue_, platform::SystemClock(),
                 [this] { notices_.Send(join::RequestKind::Connected); }) {}

  // Join returns accepted or queued with the session still open, and Connect relies on this
  // destructor to leave it. Leave comes first because EndSession closes the connection that the
  // exit message needs. Present ends its session itself once it has been accepted.
  ~Client() {
    if (!session_.IsOpen()) return;
    session_.Leave();
    session_.EndSession(0);
  }

  stream::StreamingState& State() { return state_; }
  stream::Session& Session() { return session_; }
  platform::MessageQueue& Queue() { return queue_; }

  // Connects and waits for the gateway's verdict; prints it and returns the exit code.
  int Join(const stream::SessionSettings& settings, const std::string& password, int waitMs) {
    // The two failures below differ in how far the gateway got: no connection at all, or a
    // connection on which it never asked for the info message.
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
    // Messages that decide nothing are dropped and the wait starts afresh, so waitMs limits the
    // gap between messages rather than the whole wait for the verdict.
    while (auto message = queue_.Take(platform::Milliseconds(waitMs))) {
      if (message->number == stream::kPresentationAcceptedMessage) {
        std::cout << "accepted\n";
        return kExitAccepted;
      }
      if (message->number == stream::kSessionEndedMessage) {
        const bool refused = message->wParam == stream::kPasswordRefusedReason;
        std::cout << (refused ? "refused: Incorrect password" : "disconnected") << "\n";
        // The gateway has already ended the session, so it is closed with the gateway's reason and
        // without Leave.
        session_.EndSession(message->wParam);
        return refused ? kExitRefused : kExitFailed;
      }
      // Other status texts arrive under the same message number; only the prefix marks a place in
      // the queue, so the rest are passed over.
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
  // session_ is given state_ and queue_, and its callback uses notices_. It is therefore declared
  // last, which builds it after them and destroys it before them.
  stream::StreamingState state_;
  platform::MessageQueue queue_;
  const join::NoticeSender notices_;
  stream::Session session_;
};

int Connect(const CommonOptions& options) {
  const auto settings = ParseGateway(options);
  if (!settings) {
    std::cerr << "showcast-cli: --gateway must be ADDR:PORT\n";
    return kExitFailed;
  }
  // The client lives no longer than this function, so the session is left as soon as Join's exit
  // code is known, even when the gateway accepted.
  Client client(options, settings->gatewayAddress);
  return client.Join(*settings, options.password, options.waitMs);
}

// The values here are the defaults when an option is absent; where main calls capture_default_str
// they are also what the help text shows.
struct PresentOptions {
  std::string screen;  // a capture library screen name; empty: from the environment
  std::string mode = "high";
  std::string capture = "timer";
  int colourCode = 0;  // 0: from the mode
  app::DisplayChangeAnswer displayChange = app::DisplayChangeAnswer::kAsk;
  double seconds = 10;
  double switchModeAfter = 0;  // seconds; 0: keep the picture mode
  int searchRuns = 3;
};

// A signal handler may touch little more than a lock-free atomic, so it just sets this flag and
// Present's loop does the actual leaving.
std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted = true;
}

// Works in stages: find the gateway, open the screen and settle its mode, start the pipeline,
// join, then drive the capture from this thread until the time is up, a signal arrives or the
// session ends. options is taken by value because a search fills in the gateway.
int Present(CommonOptions options, const PresentOptions& present) {
  if (options.gateway.empty()) {
    join::DiscoveryClient discovery(options.discovery, platform::SystemClock());
    if (SearchOrTellWhy(discovery, options.discovery, present.searchRuns,
                        "showcast-cli: ", stderr) == 0) {
      return kExitFailed;
    }
    // The search reported at least one gateway, so row 0 exists; the first one found is taken
    // without asking. The endpoint is copied because row points into the discovery object, which
    // ends with this block.
    const join::GatewayEntry& row = discovery.Table().Rows()[0];
    options.gateway = std::string(row.AddressView()) + ":" + std::to_string(row.port);
    std::cout << "presenting to " << row.NameView() << " at " << options.gateway << "\n";
  }
  const auto settings = ParseGateway(options);
  if (!settings) {
    std::cerr << "showcast-cli: --gateway must be ADDR:PORT\n";
    return kExitFailed;
  }
  std::string screenName =
      present.screen.empty() ? projector::ScreenNameFromEnvironment() : present.screen;
  // A virtual screen paints only when captured unless it runs live; change notices need it to
  // change by itself and report the rows it painted.
  if (present.capture == "notices" && screenName.starts_with("virtual:") &&
      screenName.find(",live=") == std::string::npos) {
    // virtual:SCENE becomes virtual:SCENE,live=40, a frame every 40 ms or 25 a second. A name that
    // already carries live= keeps its own pace.
    screenName += ",live=" + std::to_string(kLiveVirtualFrameMs);
  }
  if (screenName.empty()) {
    std::cerr << "showcast-cli: no screen: give --screen or set DISPLAY\n";
    return kExitFailed;
  }
  // Hands the final name, with any live= part added above, to code that reads the variable. It
  // stands before the projector library is loaded, and the 1 replaces a value inherited from the
  // shell.
  setenv("SHOWCAST_SCREEN", screenName.c_str(), 1);
  app::PresentedDisplay display;
  if (std::string error; !display.Open(screenName, error)) {
    std::cerr << "showcast-cli: " << error << "\n";
    return kExitFailed;
  }
  platform::DisplayModeController& displayModes = display.Controller();
  app::ControlledDisplay displaySwitch(displayModes);
  app::TerminalPrompts prompts(present.displayChange, stdin, stderr);
  // This may switch the display, after asking through prompts, which answers as --display-change
  // says. The current mode is therefore read only afterwards.
  const stream::PictureModeChoice choice = stream::ChoosePictureMode(displaySwitch, prompts);
  if (choice.exitProgram) {
    // The guard that restores the display is not built yet at this point, so this exit has to do
    // it by hand.
    displayModes.RestoreStartMode();
    return kExitFailed;
  }
  // A switch to 800x600 changes the picture size, so width and height must come from the mode
  // shown now. The start mode is kept apart from it for the depth kick below.
  const std::optional<platform::DisplayModeRecord> shown = displayModes.CurrentMode();
  const std::optional<platform::DisplayModeRecord> startMode = displayModes.StartMode();
  if (!shown || !startMode) {
    std::cerr << "showcast-cli: cannot read the display mode of screen " << screenName << "\n";
    return kExitFailed;
  }
  const auto width = static_cast<std::uint32_t>(shown->widthPx);
  const auto height = static_cast<std::uint32_t>(shown->heightPx);
  // Every way out from here puts the display back as it was found.
  struct RestoreDisplay {
    platform::DisplayModeController& modes;
    // The guard is declared before the projector, the client and the pipeline, so it runs after
    // their destructors. A destructor cannot change the exit code any more, so a failed restore is
    // only reported.
    ~RestoreDisplay() {
      if (!modes.RestoreStartMode()) std::cerr << "showcast-cli: cannot restore the display\n";
    }
  } restoreDisplay{displayModes};
  stream::ProjectorLibrary projector;
  if (const std::string error = projector.Load(); !error.empty()) {
    // dlerror clears the error it returns, so it is called once and kept. It returns null when the
    // dynamic loader recorded no error.
    const char* cause = dlerror();
    std::cerr << "showcast-cli: " << error << "(" << (cause != nullptr ? cause : "no reason given")
              << ")\n";
    return kExitFailed;
  }
  if (projector.Initialize() != 0) {
    std::cerr << "showcast-cli: Dll file initial fail ! \n";
    return kExitFailed;
  }

  stream::PresentationSettings presentation;
  presentation.highSpeed = present.mode == "high" ? 1 : 0;
  // A 0 here means change notices. The rest of the function tests it to decide on the drawing
  // hook, the window watch and the extra step after acceptance.
  presentation.timerPolling = present.capture == "timer" ? 1 : 0;
  Client client(options, settings->gatewayAddress);
  stream::StreamingState& state = client.State();
  state.resolutionCode = choice.codes.resolutionCode;
  // The code for the low-speed picture mode, kept because the later mode switch may return to it.
  // With --colour-code 16 it is 16 whatever the display offers.
  const std::uint8_t lowSpeedCode = present.colourCode != 0
                                        ? static_cast<std::uint8_t>(present.colourCode)
                                        : choice.codes.colourCode;
  // A forced code skips ApplyHighSpeed, so --mode has no influence on the colour code then.
  state.colourCode = present.colourCode != 0
                         ? lowSpeedCode
                         : stream::ApplyHighSpeed(lowSpeedCode, presentation.highSpeed);

  // The code is a std::uint8_t, which a stream would print as a character; widening it to int
  // prints the number.
  std::cout << "presenting " << width << "x" << height << " in colour code "
            << int{state.colourCode.load()} << "\n";
  // The hook is given this number together with the queue; the loop below compares against it to
  // pass drawing on to the pipeline.
  const std::uint32_t drawMessage = platform::RegisterMessage("Projector.Update.DrawRect");
  platform::MessageQueue& queue = client.Queue();
  // The hook is tied to the client's queue, so the later exits must call UnSetHook before client
  // is destroyed.
  if (presentation.timerPolling == 0 && SetHook(&queue, drawMessage, 0, 0) != 0) {
    std::cerr << "showcast-cli: change notices need a screen that reports drawing\n";
    return kExitFailed;
  }
  // Asks about the start mode rather than the current one, which ChoosePictureMode may already
  // have changed.
  stream::DepthKick depthKick(displaySwitch, startMode->bitsPerPixel == 8);
  stream::Pipeline pipeline(state, client.Session(), projector, queue, presentation,
                            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  // The pipeline gets only a pointer, so depthKick is declared ahead of it and outlives it.
  pipeline.UseDepthKick(&depthKick);
  // Windows that move draw nothing the hooks see, so on X the notices also watch the windows.
  std::unique_ptr<platform::X11TopLevelWindows> windows;
  if (presentation.timerPolling == 0 && screenName.starts_with("x11")) {
    std::string error;
    windows = platform::X11TopLevelWindows::Connect("", stream::kWindowPositionProperty, error);
    // A failed connection costs only the watching of windows; drawing notices still work, so
    // presenting goes on.
    if (!windows) std::cerr << "showcast-cli: not watching windows: " << error << "\n";
    pipeline.WatchWindows(windows.get());
  }
  // Started before the join, so a verdict other than accepted has to stop it again and remove the
  // hook before returning.
  pipeline.Start();
  const int joined = client.Join(*settings, options.password, options.waitMs);
  // Queued ends the command here too: it does not wait for its turn but returns 3, and the
  // client's destructor leaves the session.
  if (joined != kExitAccepted) {
    pipeline.Stop();
    if (presentation.timerPolling == 0) UnSetHook(&queue);
    return joined;
  }
  // From here on Ctrl-C only ends the loop, so the orderly leaving below it and the restoring of
  // the display still take place.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  using SteadyClock = std::chrono::steady_clock;
  const stream::CaptureTimers timers = stream::TimersFor(presentation);
  const auto tick = std::chrono::milliseconds(timers.captureTickMs);
  const auto arm = std::chrono::milliseconds(timers.armTickMs);
  // Taken after the join, so the time spent waiting for the gateway does not count towards
  // --seconds.
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(present.seconds));
  auto nextTick = start;
  auto nextArm = start;
  auto nextStatus = start + std::chrono::seconds(1);
  bool capturing = true;
  // Join has already taken the first acceptance out of the queue, so its effect is applied here.
  // The loop handles an acceptance that comes later in the same way.
  if (presentation.timerPolling == 0) pipeline.OnAcceptedInNoticeMode();
  // The other picture mode, announced midway as the picture-mode buttons do while presenting.
  std::thread modeChange;
  const auto switchAt = start + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(present.switchModeAfter));
  int exitCode = kExitAccepted;
  std::optional<std::uintptr_t> endedBy;
  while (!interrupted && !endedBy && SteadyClock::now() < end) {
    const auto now = SteadyClock::now();
    if (capturing && now >= nextTick) {
      pipeline.OnCaptureTick();
      // Advances by the period and not from the present time, so one late pass does not lower the
      // average rate. With a 50 ms tick due at 100 and noticed at 220, the due time moves to 150,
      // 200 and 250, and three captures follow in quick passes.
      nextTick += tick;
    }
    // A period of 0 means this capture mode has no arm timer; without the test nextArm would stand
    // still and the tick would fire on each pass.
    if (capturing && timers.armTickMs != 0 && now >= nextArm) {
      pipeline.OnArmTick();
      nextArm += arm;
    }
    // joinable() doubles as the mark that the switch was made: the thread is not joined before the
    // loop has ended, so the switch happens once.
    if (present.switchModeAfter > 0 && !modeChange.joinable() && now >= switchAt) {
      // Goes to the other mode's code: from 16 to 4, or from 4 to the low-speed code. The code and
      // the pending flag are stored before the thread starts, so RunModeChange finds both in
      // place.
      state.colourCode = state.colourCode.load() == 4 ? lowSpeedCode : std::uint8_t{4};
      state.modeChangePending = 1;
      std::fprintf(stderr, "\nswitching to colour code %d\n", int{state.colourCode.load()});
      // Runs on its own thread because the change waits for the gateway, and capture and status
      // must go on meanwhile. The lambda refers to locals of this function, so the thread must be
      // joined before they go.
      modeChange = std::thread(
          [&] { stream::RunModeChange(state, client.Session(), queue, platform::SystemClock()); });
    }
    if (now >= nextStatus) {
      // The rates are averages since the start, not over the last second. The first status is due
      // one second in, so the division never meets a zero.
      const double elapsed = std::chrono::duration<double>(now - start).count();
      std::fprintf(stderr, "\r%6.1f frames/s %8.1f kB/s  round trip %u ms   ",
                   static_cast<double>(pipeline.FramesSent()) / elapsed,
                   static_cast<double>(pipeline.BytesSent()) / 1024.0 / elapsed,
                   state.roundTripMs.load());
      nextStatus += std::chrono::seconds(1);
    }
    // The wait for a message is also the loop's pause until the next tick. The lower limit of 1 ms
    // replaces a negative wait when a tick is overdue; the upper limit of 100 ms lets an
    // interrupt, the end time and the status line be noticed soon.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now);
    if (auto message = queue.Take(
            std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(100)))) {
      if (message->number == stream::kSessionEndedMessage) {
        // wParam is the reason passed on to EndSession, while lParam tells a mode change that went
        // unanswered from other endings. Setting endedBy ends the loop at its next test.
        endedBy = message->wParam;
        std::cerr << "\nshowcast-cli: "
                  << (message->lParam == stream::kModeChangeUnansweredReason
                          ? std::string(stream::kModeChangeUnansweredText)
                          : std::string("the gateway ended the session"))
                  << "\n";
        exitCode = kExitFailed;
        continue;
      }
      // Only the capture and arm ticks stop; drawing notices, the status line and the wait for the
      // session's end go on.
      if (message->number == stream::kStopCaptureTimersMessage) capturing = false;
      if (message->number == drawMessage) {
        pipeline.OnDrawNotice(message->wParam, message->lParam);
      }
      if (message->number == stream::kPresentationAcceptedMessage &&
          presentation.timerPolling == 0) {
        pipeline.OnAcceptedInNoticeMode();
      }
    }
  }
  // Leaving: the pictures stop; the exit message goes if the gateway still reads, and the gateway
  // reads to its end before the socket is shut down, which also frees a sender stuck on a gateway
  // that stopped reading; the threads are joined; only then is the descriptor closed.
  state.goEvent.Reset();
  state.stopEvent.Set();
  // Leave would send the exit message, which is pointless on a session that has already ended, so
  // that case only shuts the socket down.
  if (endedBy) {
    client.Session().Shutdown();
  } else {
    client.Session().Leave();
  }
  pipeline.Stop();
  if (modeChange.joinable()) modeChange.join();
  client.Session().EndSession(endedBy.value_or(0));
  if (presentation.timerPolling == 0) UnSetHook(&queue);
  // The positions are dropped only now, when the pipeline that was watching these windows has
  // stopped.
  if (windows) stream::ForgetWindowPositions(*windows);
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::printf("\nsent %llu frames, %llu bytes in %.1f s, %.1f frames/s\n",
              static_cast<unsigned long long>(pipeline.FramesSent()),
              static_cast<unsigned long long>(pipeline.BytesSent()), elapsed,
              static_cast<double>(pipeline.FramesSent()) / elapsed);
  return exitCode;
}

// This is the type the language lets a handler write and ordinary code read. The wizard's loop
// polls it through StopWhen, so the handler itself does no clean-up.
volatile std::sig_atomic_t wizardLeaving = 0;

// The first SIGINT, SIGTERM or SIGHUP (the terminal or the session gone) makes the wizard leave by
// Exit's route, which puts the network back; a second one while it leaves ends it at once.
extern "C" void OnWizardSignal(int signalNumber) {
  // _exit may be called from a handler, while exit would run destructors and exit handlers in the
  // middle of whatever was interrupted. The status follows the shell's custom: SIGINT is 2, which
  // gives 130.
  if (wizardLeaving != 0) _exit(128 + signalNumber);
  wizardLeaving = 1;
}

// The whole program behind a text view: the start, then the window's controller driven by the
// commands of a script or of standard input.
int Wizard(const std::string& scriptPath, bool answerYes, bool withTray) {
  std::unique_ptr<app::LineSource> lines;
  if (scriptPath.empty()) {
    lines = std::make_unique<app::DescriptorLines>(STDIN_FILENO);
  } else {
    std::string error;
    std::optional<std::vector<std::string>> script = app::ReadScriptFile(scriptPath, error);
    if (!script) {
      std::fprintf(stderr, "showcast-cli: %s\n", error.c_str());
      return app::kWizardBadScript;
    }
    // A script is checked whole before the start changes anything on the PC.
    bool valid = true;
    // Goes through the whole script instead of stopping at the first error, so one run reports all
    // bad lines, numbered from 1. A line that yields neither a command nor an error is passed
    // over.
    for (std::size_t i = 0; i < script->size(); ++i) {
      const app::ParsedLine parsed = app::ParseWizardLine((*script)[i], static_cast<int>(i + 1));
      if (!parsed.command && !parsed.error.empty()) {
        std::printf("script error: %s\n", parsed.error.c_str());
        valid = false;
      }
    }
    if (!valid) return app::kWizardBadScript;
    lines = std::make_unique<app::ScriptLines>(std::move(*script));
  }

  // Refused settings would leave the system's own addresses in place, which reach beyond this
  // machine: the run does not start on them.
  std::string problems;
  app::ProgramSettings settings = app::ProgramSettingsFromEnvironment(problems);
  if (!problems.empty()) {
    std::fprintf(stderr, "showcast-cli: %s", problems.c_str());
    return app::kWizardBadScript;
  }
  // Value initialization leaves the flags at 0, so SA_RESTART is off and a blocked read of
  // standard input returns when a signal arrives. The handlers are set before the start, so a
  // signal during it is remembered until the loop asks.
  struct sigaction leave {};
  leave.sa_handler = OnWizardSignal;
  sigemptyset(&leave.sa_mask);
  sigaction(SIGINT, &leave, nullptr);
  sigaction(SIGTERM, &leave, nullptr);
  sigaction(SIGHUP, &leave, nullptr);
  std::string error;
  // Held by this local until Wizard returns, so the name stays taken for the whole run. It is
  // requested before the program's start, so a second copy gives up without having changed
  // anything.
  const std::unique_ptr<platform::NamedMutex> singleInstance =
      platform::NamedMutex::Create("KRV20MUTEX", error);
  if (!singleInstance) {
    std::fprintf(stderr, "showcast-cli: another copy of the program runs (%s)\n", error.c_str());
    return app::kWizardAlreadyRunning;
  }

  platform::RealClock clock;
  platform::MessageQueue queue;
  app::TextView view(stdout);
  view.SetQuestionAnswer(answerYes);
  app::NoTray noTray;
  app::TextTray textTray(view);
  // The two trays are different types, and the conditional operator needs a common one; the cast
  // supplies the base class.
  app::TrayPort& tray = withTray ? static_cast<app::TrayPort&>(textTray) : noTray;
  app::LoopTimers timers(clock);
  app::TextBusyNote busyNote(view);
  const std::string applicationName = "showcast";
  // The run works with the view, the tray, the timers, the busy note and the queue, so these are
  // declared before it and destroyed after it.
  app::ProgramRun run(
      {view, tray, timers, busyNote, queue, {}, {}, {}, [&busyNote] { busyNote.Start(); }},
      settings, applicationName);
  app::MainWindow& window = run.window();
  // The view has to exist before the run that owns the window, so the lamps are connected
  // afterwards, through a callback that asks the window for their present state.
  view.SetLampSource([&window] {
    return app::LampFlags{window.readyLampOn(), window.notReadyLampOn()};
  });
  const app::StartupOutcome outcome = run.Start();
  if (outcome.fatalMessage) {
    view.ShowMessage(*outcome.fatalMessage, applicationName, app::MessageIcon::kInformation);
    // The view shows the program's own message; the cause of a library that failed to load goes to
    // stderr, outside the text of the window.
    const std::string& cause = run.ports().loadFailureCause();
    if (!cause.empty()) std::fprintf(stderr, "showcast-cli: %s\n", cause.c_str());
    return app::kWizardStartFailed;
  }
  app::WizardLoop loop(window, view, timers, queue, clock);
  loop.StopWhen([] { return wizardLeaving != 0; });
  const int result = loop.Run(*lines);
  // Called however the loop ended, by the script, by quit or by a signal, and while the view,
  // queue and timers it may need still exist.
  run.Shutdown();
  return result;
}

}  // namespace

// Declares the commands and their options, parses, fills settings that were not given from the
// environment, and runs the one command that was named. The options write into the locals below
// through references, so these must be declared before parsing and live until the command returns.
int main(int argc, char** argv) {
  CLI::App app{"Finds KRV20 gateways and presents to one, from the command line."};
  app.require_subcommand(1);
  // A refused option is told on one line, as every other failure is.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("showcast-cli: ") + error.what() + "\n";
  });
  CommonOptions options;
  SettingOptions settings;

  int runs = 3;
  auto* search = app.add_subcommand("search", "Broadcast a search and list the gateways found.");
  auto* searchBroadcast = AddDiscoveryOptions(*search, options, settings);
  search->add_option("--runs", runs, "search runs until one finds a gateway")
      ->capture_default_str()
      ->check(CLI::Range(1, 100));

  auto* connect = app.add_subcommand(
      "connect", "Connect, answer the info request, report accepted, queued or refused, leave.");
  auto* connectBroadcast = AddSessionOptions(*connect, options, settings);

  PresentOptions present;
  auto* presentCommand = app.add_subcommand(
      "present", "Present a screen to a gateway until the time is up or Ctrl-C.");
  auto* presentBroadcast = AddDiscoveryOptions(*presentCommand, options, settings);
  // Not required here, unlike in connect: an empty gateway makes Present search and take the first
  // one found.
  presentCommand->add_option("--gateway", options.gateway,
                             "the gateway's session address, ADDR:PORT; searched for if absent");
  presentCommand->add_option("--password", options.password, "the gateway's password");
  presentCommand->add_option("--wait-ms", options.waitMs, "how long to wait for the gateway")
      ->capture_default_str()
      ->check(CLI::Range(1, 600'000));
  presentCommand->add_option("--screen", present.screen,
                             "x11, virtual:SCENE[@WxH] or slides:DIR[@WxH]; default from "
                             "SHOWCAST_SCREEN or DISPLAY");
  presentCommand
      ->add_option("--mode", present.mode,
                   "high: 8-bit pictures; low: 16- or 24-bit as the display allows")
      ->capture_default_str()
      ->check(CLI::IsMember({"high", "low"}));
  presentCommand
      ->add_option("--capture", present.capture,
                   "timer: every 50 ms; notices: on drawing, whole screen every 1.5 s")
      ->capture_default_str()
      ->check(CLI::IsMember({"timer", "notices"}));
  // The transformer replaces the word by its enum value before conversion, in upper or lower case
  // alike, and refuses words outside the map.
  presentCommand
      ->add_option("--display-change", present.displayChange,
                   "answer to switching a display the gateway cannot show to 800x600: ask, yes "
                   "or no")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, app::DisplayChangeAnswer>{{"ask", app::DisplayChangeAnswer::kAsk},
                                                          {"yes", app::DisplayChangeAnswer::kYes},
                                                          {"no", app::DisplayChangeAnswer::kNo}},
          CLI::ignore_case));
  // The default of 0 is not in the list and need not be, since a check sees only what the user
  // typed; 0 keeps the code that follows from the mode.
  presentCommand->add_option("--colour-code", present.colourCode, "force 4, 8 or 16")
      ->check(CLI::IsMember({4, 8, 16}));
  presentCommand
      ->add_option("--switch-mode-after", present.switchModeAfter,
                   "seconds after which to switch to the other picture mode")
      ->check(CLI::Range(0.0, 86'400.0));
  presentCommand->add_option("--seconds", present.seconds, "how long to present")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 86'400.0));

  auto* adaptersCommand =
      app.add_subcommand("adapters", "List the PC's network adapters with their IPv4 settings.");
  app::AdapterChange change;
  auto* adapterCommand = app.add_subcommand(
      "adapter", "Change one adapter's IPv4 settings as the program does when it joins a gateway.");
  adapterCommand
      ->add_option("--mac", change.mac,
                   "the adapter's MAC address: 12 hex digits, or six pairs joined by : or -")
      ->required()
      ->transform(CLI::Validator(
          [](std::string& text) {
            const std::optional<std::string> mac = platform::CanonicalMac(text);
            if (!mac) return std::string("not a MAC address, such as 00:02:2D:11:22:33");
            // Replaces what was typed by the canonical form. This is why the validator is added
            // with transform: CLI11 drops changes made to the text by a plain check.
            text = *mac;
            return std::string();
          },
          "MAC"));
  // Turns a function that returns a problem or nullopt into a validator, with nullopt becoming the
  // empty string that CLI11 takes as acceptance.
  const auto checked = [](std::optional<std::string> (*problem)(std::string_view)) {
    return CLI::Validator([problem](std::string& text) { return problem(text).value_or(""); },
                          "IPV4");
  };
  auto* address = adapterCommand->add_option("--address", change.address, "a fixed address")
                      ->check(checked(app::Ipv4AddressProblem));
  auto* mask = adapterCommand->add_option("--mask", change.mask, "its subnet mask")
                   ->check(checked(app::SubnetMaskProblem));
  // Each needs the other, so EnableStaticIP is not reached with an address but no mask, and a mask
  // alone is refused instead of being ignored.
  address->needs(mask);
  mask->needs(address);
  auto* gateway = adapterCommand->add_option("--gateway", change.gateway, "a default gateway")
                      ->check(checked(app::Ipv4AddressProblem));
  auto* dhcp = adapterCommand->add_flag("--dhcp", change.dhcp, "take the address from DHCP");
  auto* release = adapterCommand->add_flag("--release", change.release, "release the DHCP lease");
  auto* renew = adapterCommand->add_flag("--renew", change.renew, "renew the DHCP lease");
  // CLI11 records an exclusion on both options, so each pair is named once. The mask needs no
  // entry because it cannot be given without the address. An address and a gateway do not exclude
  // each other and may be set together.
  dhcp->excludes(address)->excludes(gateway)->excludes(release)->excludes(renew);
  release->excludes(address)->excludes(gateway)->excludes(renew);
  renew->excludes(address)->excludes(gateway);
  // Runs as part of parsing, so the exception is reported on one line like a refused option. The
  // mask is not tested, since it cannot come without an address.
  adapterCommand->callback([&] {
    if (change.address.empty() && change.gateway.empty() && !change.dhcp && !change.release &&
        !change.renew) {
      throw CLI::ValidationError("adapter",
                                 "say what to change: --address and --mask, "
                                 "--gateway, --dhcp, --release or --renew");
    }
  });

  std::string wizardScript;
  auto* wizardCommand = app.add_subcommand(
      "wizard",
      "Run the program's start and its window as text: screens, controls, list rows, messages; "
      "commands from a script or standard input (click NAME, select ROW, type TEXT, press "
      "Esc|HotKey, tray Open|Exit, close, wait MS, expect SCREEN [TIMEOUT_MS], quit).");
  wizardCommand->add_option("--script", wizardScript, "the commands, one a line; else stdin");
  std::string wizardAnswer = "no";
  wizardCommand
      ->add_option("--answer", wizardAnswer,
                   "the answer to every Yes/No question, such as switching a display the gateway "
                   "cannot show: yes or no")
      ->check(CLI::IsMember({"yes", "no"}))
      ->capture_default_str();
  bool wizardWithoutTray = false;
  wizardCommand->add_flag("--no-tray", wizardWithoutTray,
                          "run as on a desktop without a tray: hiding minimizes the window");

  // On an error, and after --help, the macro returns from main with CLI11's status, so the code
  // below can count on one parsed command.
  CLI11_PARSE(app, argc, argv);
  // Must follow the parse, since it depends on which command ran and which options were counted.
  if (const std::string problems = settings.ReadEnvironment(); !problems.empty()) {
    std::fprintf(stderr, "showcast-cli: %s", problems.c_str());
    // The same status as an option refused on the command line.
    return static_cast<int>(CLI::ExitCodes::ValidationError);
  }
  const char* broadcastVariable = std::getenv(app::kBroadcastSetting.variable);
  // A variable that is set but empty counts as not given.
  options.broadcastGiven = broadcastVariable != nullptr && *broadcastVariable != '\0';
  // Each of the three commands has its own --broadcast option bound to the same address, so all
  // are asked; those of commands that did not run have a count of 0.
  for (const CLI::Option* broadcast : {searchBroadcast, connectBroadcast, presentBroadcast}) {
    options.broadcastGiven = options.broadcastGiven || broadcast->count() > 0;
  }
  if (wizardCommand->parsed())
    return Wizard(wizardScript, wizardAnswer == "yes", !wizardWithoutTray);
  if (adaptersCommand->parsed()) return app::ListAdapters();
  if (adapterCommand->parsed()) return app::ChangeAdapter(change);
  if (search->parsed()) return Search(options, runs);
  if (connect->parsed()) return Connect(options);
  // One command is required and the others have been ruled out, so this one is present.
  return Present(options, present);
}

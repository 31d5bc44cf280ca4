// The whole presenting pipeline (capture library, delta, encode, session) against the gateway
// emulator, run as a separate process on loopback so that only the client's CPU is counted.
// For each virtual scene and picture mode, ticks the capture timer as the main window does and
// prints rates, CPU per frame, tick-to-ready latency and the stage times behind it, each set
// against a baseline from the same run: an idle session, the tick rate and the stage sum. Two
// more runs drive capture by the change notices of a virtual screen that paints on its own.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/hooks/hooks_api.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/registered_messages.h"
#include "showcast/stream/pipeline.h"
#include "showcast/stream/projector_library.h"
#include "showcast/stream/session.h"

// Main loads one capture library and passes it to Run again and again, first for the idle session
// and then for each scene and colour code. Run gives every session its own gateway process, waits
// for acceptance, and then plays the part of a message loop on its own thread until the time is
// up. TimedCapture sits between the pipeline and the library: a capture pushes the time that
// started it, and the loop pops that time when the round-trip message arrives. The loop, the
// capture wrapper and the pipeline's counters fill a RunFigures, which PrintRun shows at once and
// PrintGoals judges after the last run. Within a run the order matters: the screen is chosen
// before the library is initialised, and the clocks start only after acceptance.
extern char** environ;

namespace showcast::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The size goes into the virtual screen's name and the pipeline, so it has to agree with
// kResolutionCode and with a width in the gateway's --modes list.
constexpr std::uint32_t kWidthPx = 1024;
constexpr std::uint32_t kHeightPx = 768;
constexpr std::uint8_t kResolutionCode = 1;  // 1024x768
// Bounds two separate waits: for the gateway's ready line and for its acceptance of the
// presentation.
constexpr auto kStartWait = 5s;
constexpr auto kExitWait = 5s;
// The goals: prompt acknowledgement keeps the tick's rate, and a typing presenter costs little.
constexpr double kLatencyBudgetFactor = 1.5;
// At a 50 ms tick the rate is 20 messages a second, so 19 are enough.
constexpr double kRateShare = 0.95;
constexpr double kTypingCpuPercent = 15.0;

// A steady clock does not jump when the wall time is set, so differences between two calls are
// true durations.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

// Sums the CPU time of all threads in this process, so work done off the loop's thread counts too,
// while the gateway's, being another process, does not.
std::int64_t ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The capture library with each capture timed, and each successful one matched to the tick that
// asked for it, so that the gateway's ready record for it can be timed from that tick.
class TimedCapture final : public stream::CapturePort {
 public:
  // Keeps only a reference, so the wrapped library has to outlive this object.
  explicit TimedCapture(stream::CapturePort& inner) : inner_(inner) {}

  int GetScreenPixel(int fullHeight, int left, int top, int right, int bottom,
                     std::uint32_t* length, std::uint8_t* out, int incremental) override {
    // Read before the capture runs, so the time kept is the one that was current when this capture
    // began, however long the library takes.
    const std::int64_t tickNs = lastTickNs.load();
    const std::int64_t startNs = NowNs();
    const int result =
        inner_.GetScreenPixel(fullHeight, left, top, right, bottom, length, out, incremental);
    // A failed capture adds neither time nor a queue entry. That keeps the mean per capture honest
    // and stops a later acknowledgement from being matched to a capture that produced nothing.
    if (result != stream::kCaptureOk) return result;
    captureNs += static_cast<std::uint64_t>(NowNs() - startNs);
    ++captures;
    std::lock_guard lock(mutex_);
    // Pushed before returning: the caller has no picture to send until then, so the
    // acknowledgement cannot arrive ahead of its entry.
    ticksInFlight_.push_back(tickNs);
    return result;
  }
  int Initialize() override { return inner_.Initialize(); }
  void Close() override { inner_.Close(); }

  // The tick of the oldest capture not yet acknowledged; nullopt when none is in flight.
  std::optional<std::int64_t> TakeOldestTick() {
    // Matching is first in, first out and carries no identifier, so it holds as long as
    // acknowledgements come back in the order of the captures.
    std::lock_guard lock(mutex_);
    if (ticksInFlight_.empty()) return std::nullopt;
    const std::int64_t tickNs = ticksInFlight_.front();
    ticksInFlight_.pop_front();
    return tickNs;
  }

  // Set by the loop in Run through noteStart, and read when a capture begins; atomic because the
  // two may happen on different threads.
  std::atomic<std::int64_t> lastTickNs{0};
  std::atomic<std::uint64_t> captureNs{0};
  std::atomic<std::uint64_t> captures{0};

 private:
  stream::CapturePort& inner_;
  std::mutex mutex_;
  // Start times of successful captures, oldest first, guarded by mutex_.
  std::deque<std::int64_t> ticksInFlight_;
};

// The run's scratch folder, removed however the benchmark ends short of a signal.
class ScratchFolder {
 public:
  // The process id in the name keeps two benchmarks running at once out of each other's folder.
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("pipeline-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // The overload taking an error code does not throw on a file system error; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// krv20-gateway as a child process on a free loopback port; stopped by SIGTERM, its CPU kept.
class GatewayProcess {
 public:
  // Failure is not thrown: whatever goes wrong here leaves port_ at 0, which Run checks before
  // going on.
  GatewayProcess(const std::string& binary, const std::string& pngPath) {
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child. The duplicate made on its
    // standard output does not carry the flag, so that one survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    readFd_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Port 0 asks the system for a free port, so the real number has to be read back from the
    // child's output.
    std::vector<std::string> args{binary,     "--bind",         "127.0.0.1", "--tcp-port",
                                  "0",        "--no-discovery", "--quiet",   "--modes",
                                  "800,1024", "--png",          pngPath};
    // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number and may leave the pid unspecified on failure, so it is
    // reset to the value that means no child.
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that dies early gives end of file, and ReadPort
    // returns at once instead of waiting out kStartWait.
    close(fds[1]);
    if (pid_ > 0) port_ = ReadPort();
  }
  ~GatewayProcess() {
    // The child is stopped before the read end closes, since writing to a pipe without a reader
    // would raise SIGPIPE in it.
    Stop();
    if (readFd_ >= 0) close(readFd_);
  }
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // The session port from the gateway's ready line; 0 if it never started.
  std::uint16_t Port() const { return port_; }

  // Stops the gateway within a bounded wait; returns the CPU it used in nanoseconds.
  std::int64_t Stop() {
    // Run stops the gateway to get its CPU time and the destructor calls this again; the second
    // call only returns the stored figure.
    if (pid_ <= 0) return cpuNs_;
    kill(pid_, SIGTERM);
    const auto deadline = SteadyClock::now() + kExitWait;
    rusage usage{};
    int status = 0;
    // wait4 returns 0 while the child still runs, and fills in usage when it reaps it. The usage
    // is that of this one child, whereas RUSAGE_CHILDREN would add up the gateways of earlier
    // runs.
    while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
      if (SteadyClock::now() >= deadline) {
        // SIGKILL cannot be caught or ignored, so the wait that follows may block.
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    // Once reaped, the id may be given to another process, so it must not be signalled again.
    pid_ = -1;
    // User and system time together: 1.2 s and 0.3 s give 1 s of whole seconds plus 500,000
    // microseconds, which is 1,500,000,000 ns.
    cpuNs_ = (std::int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1'000'000'000 +
             (std::int64_t{usage.ru_utime.tv_usec} + usage.ru_stime.tv_usec) * 1000;
    return cpuNs_;
  }

 private:
  std::uint16_t ReadPort() {
    std::string text;
    const auto deadline = SteadyClock::now() + kStartWait;
    // The line may arrive in pieces, so text is gathered until a newline shows that the port
    // number is complete.
    while (text.find('\n') == std::string::npos && SteadyClock::now() < deadline) {
      pollfd readable{readFd_, POLLIN, 0};
      // Waits at most 100 ms at a time so that the deadline is checked even when the child prints
      // nothing; an interrupted poll is simply tried again.
      if (poll(&readable, 1, 100) <= 0) continue;
      char bytes[256];
      const ssize_t n = read(readFd_, bytes, sizeof bytes);
      // End of file or a read error before a full line means there is no port to wait for.
      if (n <= 0) return 0;
      text.append(bytes, static_cast<std::size_t>(n));
    }
    const auto at = text.find("sessions on 127.0.0.1:");
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::atoi(text.c_str() + at + 22));
  }

  pid_t pid_ = -1;
  int readFd_ = -1;
  std::uint16_t port_ = 0;
  std::int64_t cpuNs_ = 0;
};

// Main fills this by position, so a field added anywhere but at the end shifts the values in those
// lists.
struct RunSetup {
  std::string scene;
  std::uint8_t colourCode = 4;
  std::uint32_t tickMs = 50;  // 0: no ticks, the idle session
  double seconds = 4;
  // Change notices from a screen painting a frame every tickMs drive capture instead of the tick.
  bool notices = false;
};

// ok stays false until Run reaches its end with the session still alive; on every earlier return
// only problem is meaningful.
struct RunFigures {
  bool ok = false;
  std::string problem;
  double seconds = 0;
  // Counts are kept as doubles: every use of them is a rate or a mean.
  double dataFrames = 0;
  double noDataMessages = 0;
  double bytes = 0;
  double captures = 0;
  double captureMs = 0;  // per capture, as every stage below
  double deltaMs = 0;
  double encodeMs = 0;
  double sendMsPerDataFrame = 0;
  double stageSumMs = 0;  // per message: capture, delta, encode, and the send where one was made
  double cpuMs = 0;       // client CPU over the measured time
  double gatewayCpuMs = 0;
  // One sample per matched acknowledgement, in order of arrival; Percentile sorts its own copy.
  std::vector<double> tickToReadyMs;

  double Messages() const { return dataFrames + noDataMessages; }
  // Share of one core: 400 ms of CPU over 4 s is 10%. Several busy threads can take it above 100.
  double CpuPercent() const { return seconds > 0 ? 100.0 * cpuMs / 1000.0 / seconds : 0; }
};

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank, without interpolation: for 10 values a share of 0.5 gives index 4, the fifth
  // smallest, and 0.95 gives ceil(9.5) - 1 = 9, the largest.
  const auto index =
      static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// Waits for the gateway to accept the presentation; false on anything else or no answer.
bool AwaitAccepted(platform::MessageQueue& queue, std::string& problem) {
  const auto deadline = SteadyClock::now() + kStartWait;
  while (SteadyClock::now() < deadline) {
    // Messages of other kinds are taken off the queue here and dropped, so nothing sent before
    // acceptance reaches the measuring loop unless it is still queued.
    const auto message = queue.Take(platform::Milliseconds(100));
    if (!message) continue;
    if (message->number == stream::kPresentationAcceptedMessage) return true;
    if (message->number == stream::kSessionEndedMessage) {
      problem = "the gateway ended the session before accepting";
      return false;
    }
  }
  problem = "the gateway did not accept in time";
  return false;
}

RunFigures Run(const RunSetup& setup, stream::ProjectorLibrary& projector,
               const std::string& gatewayBinary, const std::filesystem::path& dir) {
  RunFigures figures;
  // Declared first and so destroyed last: on every early return the session goes away while its
  // gateway still runs.
  GatewayProcess gateway(gatewayBinary, (dir / "screen.png").string());
  if (gateway.Port() == 0) {
    figures.problem = "the gateway did not start";
    return figures;
  }
  // A notice run of typing with a 50 ms tick asks for "virtual:typing@1024x768,live=50"; a timer
  // run leaves out the last part.
  const std::string screen = "virtual:" + setup.scene + "@" + std::to_string(kWidthPx) + "x" +
                             std::to_string(kHeightPx) +
                             (setup.notices ? ",live=" + std::to_string(setup.tickMs) : "");
  setenv("SHOWCAST_SCREEN", screen.c_str(), 1);
  // The same loaded library serves all runs, so it is closed and initialised again after the
  // variable is set to move it to the new scene.
  projector.Close();
  if (projector.Initialize() != 0) {
    figures.problem = "the capture library cannot show " + screen;
    return figures;
  }

  stream::StreamingState state;
  state.resolutionCode = kResolutionCode;
  state.colourCode = setup.colourCode;
  platform::MessageQueue queue;
  stream::Session session(state, queue, platform::SystemClock(), nullptr);
  TimedCapture capture(projector);
  stream::PresentationSettings presentation;
  // Colour code 4 is the high-speed mode and 16 the other one, as ModeName prints them.
  presentation.highSpeed = setup.colourCode == 4 ? 1 : 0;
  presentation.pollIntervalMs = setup.tickMs;
  presentation.timerPolling = setup.notices ? 0 : 1;
  const std::uint32_t drawMessage = platform::RegisterMessage("Projector.Update.DrawRect");
  // The hook posts to this run's queue, under the message number that the loop compares with
  // below.
  if (setup.notices && SetHook(&queue, drawMessage, 0, 0) != 0) {
    figures.problem = "the virtual screen sends no change notices";
    return figures;
  }
  // The hook goes before the queue it posts to, however the run ends.
  struct Unhook {
    platform::MessageQueue* queue;
    ~Unhook() {
      if (queue != nullptr) UnSetHook(queue);
    }
  } unhook{setup.notices ? &queue : nullptr};
  // Built after the state, session, capture wrapper and queue it is given, so it is destroyed
  // before them.
  stream::Pipeline pipeline(state, session, capture, queue, presentation,
                            static_cast<std::int32_t>(kWidthPx),
                            static_cast<std::int32_t>(kHeightPx));
  pipeline.Start();
  stream::SessionSettings settings;
  settings.gatewayAddress = "127.0.0.1";
  settings.gatewayPort = gateway.Port();
  if (session.ConnectSession(false, settings, "") != stream::ConnectResult::Connected) {
    figures.problem = "cannot connect to the gateway";
    // The pipeline has been started by now, so each way out from here on stops it.
    pipeline.Stop();
    return figures;
  }
  if (!AwaitAccepted(queue, figures.problem)) {
    pipeline.Stop();
    session.EndSession(0);
    return figures;
  }

  // Only a call made while no capture is pending can start one, so the time of such a call is
  // the start of whichever capture follows.
  const auto noteStart = [&] {
    if (state.capturePending.load() == 0) capture.lastTickNs = NowNs();
  };
  if (setup.notices) {
    // The start is noted before the call because the call itself may begin the first capture.
    noteStart();
    pipeline.OnAcceptedInNoticeMode();
  }
  const stream::CaptureTimers timers = stream::TimersFor(presentation);
  const bool ticking = setup.tickMs != 0;
  // Both clocks are read after acceptance, so starting the gateway, connecting and the handshake
  // are left out of the figures.
  const std::int64_t cpuStartNs = ProcessCpuNs();
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(setup.seconds));
  auto nextTick = start;
  auto nextArm = start;
  std::uint64_t sends = 0;
  bool ended = false;
  while (!ended && SteadyClock::now() < end) {
    const auto now = SteadyClock::now();
    if (ticking && now >= nextTick) {
      noteStart();
      pipeline.OnCaptureTick();
      // Advancing from the due time and not from now keeps lateness from adding up: with a 50 ms
      // period, a tick due at 100 ms but run at 107 ms is followed by one due at 150 ms.
      nextTick += std::chrono::milliseconds(timers.captureTickMs);
    }
    // An arm period of 0 means this mode has no second timer.
    if (ticking && timers.armTickMs != 0 && now >= nextArm) {
      pipeline.OnArmTick();
      nextArm += std::chrono::milliseconds(timers.armTickMs);
    }
    // nextArm never advances without an arm timer, so including it then would make every wait look
    // overdue.
    const auto nextTimer = timers.armTickMs != 0 ? std::min(nextTick, nextArm) : nextTick;
    const auto wait =
        ticking
            ? std::chrono::duration_cast<std::chrono::milliseconds>(nextTimer - SteadyClock::now())
            : std::chrono::milliseconds(100);
    // An overdue timer gives a negative wait and 0.6 ms left truncates to 0; both become 1 ms, so
    // the queue is still served on every pass. The upper limit lets the loop notice the end of the
    // run when no message comes.
    const auto message = queue.Take(std::clamp(wait, 1ms, 100ms));
    if (!message) continue;
    if (message->number == drawMessage) {
      // Noted before the notice is handed on, since handling it may start the capture that this
      // time belongs to.
      noteStart();
      pipeline.OnDrawNotice(message->wParam, message->lParam);
    } else if (message->number == stream::kRoundTripMessage) {
      // An acknowledgement with no capture waiting adds no sample.
      if (const auto tickNs = capture.TakeOldestTick()) {
        figures.tickToReadyMs.push_back(static_cast<double>(NowNs() - *tickNs) / 1e6);
      }
    } else if (message->number == stream::kStatusTextMessage && message->text == "Sending ...") {
      // Counts sends of both kinds, with data or without, by matching the exact status text; the
      // pipeline's own frame count is taken off later to find those without data.
      ++sends;
    } else if (message->number == stream::kSessionEndedMessage) {
      figures.problem = "the gateway ended the session";
      ended = true;
    }
  }
  // The time really spent is used for the rates, because the last wait can run past the requested
  // end.
  figures.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  // Read before the shutdown below, so that closing the session is not charged to the frames.
  figures.cpuMs = static_cast<double>(ProcessCpuNs() - cpuStartNs) / 1e6;

  // The pipeline stops before the session it sends through is ended, and the gateway goes last so
  // that it is still there to receive the exit.
  pipeline.Stop();
  session.SendExit();
  session.EndSession(0);
  figures.gatewayCpuMs = static_cast<double>(gateway.Stop()) / 1e6;

  const std::uint64_t dataFrames = pipeline.FramesSent();
  figures.dataFrames = static_cast<double>(dataFrames);
  // The loop can end with a status text still queued, leaving fewer counted sends than frames. 78
  // sends and 60 frames give 18, but 59 and 60 give 0 where the unsigned subtraction would wrap to
  // a huge number.
  figures.noDataMessages = static_cast<double>(sends > dataFrames ? sends - dataFrames : 0);
  figures.bytes = static_cast<double>(pipeline.BytesSent());
  figures.captures = static_cast<double>(capture.captures.load());
  const stream::StageTimes& stages = pipeline.Stages();
  // Total nanoseconds to mean milliseconds: 160,000,000 ns over 80 captures is 2 ms. A run without
  // captures gives 0 instead of a division by zero.
  const auto perCapture = [&](std::uint64_t ns) {
    return figures.captures != 0 ? static_cast<double>(ns) / 1e6 / figures.captures : 0.0;
  };
  figures.captureMs = perCapture(capture.captureNs.load());
  figures.deltaMs = perCapture(stages.deltaNs.load());
  figures.encodeMs = perCapture(stages.encodeNs.load());
  figures.sendMsPerDataFrame =
      figures.dataFrames != 0 ? static_cast<double>(stages.sendNs.load()) / 1e6 / figures.dataFrames
                              : 0.0;
  // Send time is spread over all captures here, unlike sendMsPerDataFrame. With 30 ms of sending
  // in 5 data frames out of 10 captures, the send column shows 6 ms but the sum gains only 3 ms,
  // which makes it comparable with a latency taken over all messages.
  figures.stageSumMs =
      figures.captureMs + figures.deltaMs + figures.encodeMs + perCapture(stages.sendNs.load());
  figures.ok = !ended;
  return figures;
}

std::string RunName(const RunSetup& setup) {
  return setup.scene + (setup.notices ? "/notices" : "");
}

const char* ModeName(std::uint8_t colourCode) {
  return colourCode == 4 ? "high (4)" : "low (16)";
}

const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// A failed run still gets its row, with the reason in place of figures. An idleCpuPercent of 0
// means there is no baseline, and the ratio is then printed as 0.
void PrintRun(const RunSetup& setup, const RunFigures& f, double idleCpuPercent) {
  if (!f.ok) {
    std::printf("%-15s %-9s  failed: %s\n", RunName(setup).c_str(), ModeName(setup.colourCode),
                f.problem.c_str());
    return;
  }
  const double kBPerFrame = f.dataFrames != 0 ? f.bytes / 1024.0 / f.dataFrames : 0.0;
  const double cpuPerMessage = f.Messages() != 0 ? f.cpuMs / f.Messages() : 0.0;
  // The order and widths of these columns have to match the heading printed in Main.
  std::printf(
      "%-15s %-9s %6.1f %6.1f %8.1f %8.2f %6.1f %6.1fx %7.1f %7.1f | %6.2f %6.2f %6.2f %7.2f "
      "%6.2f %6.2fx %6.1f\n",
      RunName(setup).c_str(), ModeName(setup.colourCode), f.dataFrames / f.seconds,
      f.noDataMessages / f.seconds, kBPerFrame, cpuPerMessage, f.CpuPercent(),
      idleCpuPercent > 0 ? f.CpuPercent() / idleCpuPercent : 0.0, Percentile(f.tickToReadyMs, 0.5),
      Percentile(f.tickToReadyMs, 0.95), f.captureMs, f.deltaMs, f.encodeMs, f.sendMsPerDataFrame,
      f.stageSumMs, f.stageSumMs > 0 ? Percentile(f.tickToReadyMs, 0.5) / f.stageSumMs : 0.0,
      100.0 * f.gatewayCpuMs / 1000.0 / f.seconds);
}

void PrintGoals(const RunSetup& setup, const RunFigures& f) {
  if (!f.ok) return;
  const double p50 = Percentile(f.tickToReadyMs, 0.5);
  const double p95 = Percentile(f.tickToReadyMs, 0.95);
  const double budget = kLatencyBudgetFactor * f.stageSumMs;
  // The tick is never 0 here: the idle run is not among those judged, and the option check keeps
  // the period at 10 ms or more.
  const double tickRate = 1000.0 / setup.tickMs;
  const double rate = f.Messages() / f.seconds;
  // Both halves must hold: with a 50 ms tick, at least 19 messages a second and a 95th percentile
  // of no more than 50 ms.
  const bool keepsTick = rate >= kRateShare * tickRate && p95 <= setup.tickMs;
  // The text repeats the value of kLatencyBudgetFactor, so both change together. A stage sum of 12
  // ms allows a median of 18 ms.
  std::printf("%-15s %-9s tick->ready p50 %.2f ms vs 1.5 x stages %.2f ms: %s",
              RunName(setup).c_str(), ModeName(setup.colourCode), p50, budget,
              Verdict(p50 <= budget));
  // Notices capture at most once per arming, so the tick's rate is no goal for them.
  if (!setup.notices) {
    std::printf("; %.1f of %.0f messages/s, p95 %.1f ms of %u ms: %s", rate, tickRate, p95,
                setup.tickMs, Verdict(keepsTick));
  }
  // Applies to the timer runs and the notice runs of this scene alike, as both carry the same
  // scene name.
  if (setup.scene == "typing") {
    std::printf("; CPU %.1f%% of one core (< %.0f%%): %s", f.CpuPercent(), kTypingCpuPercent,
                Verdict(f.CpuPercent() < kTypingCpuPercent));
  }
  std::printf("\n");
}

int Main(int argc, char** argv) {
  CLI::App app{"Times the presenting pipeline against krv20-gateway on loopback."};
  double seconds = 4;
  std::uint32_t tickMs = 50;
  std::vector<std::string> scenes{"static", "typing", "moving", "video", "demo"};
  std::string gatewayBinary = SHOWCAST_GATEWAY_BINARY;
  std::string projectorLibrary = SHOWCAST_PROJECTOR_LIBRARY;
  app.add_option("--seconds", seconds, "measured time of each run")
      ->capture_default_str()
      ->check(CLI::Range(0.5, 600.0));
  app.add_option("--tick-ms", tickMs, "capture tick period")
      ->capture_default_str()
      ->check(CLI::Range(10, 1000));
  app.add_option("--scenes", scenes, "virtual scenes to run")
      ->delimiter(',')
      ->capture_default_str()
      ->check(CLI::IsMember({"static", "typing", "moving", "video", "demo"}));
  bool withNotices = true;
  // The leading exclamation mark makes the flag store false when given, so the notice runs are on
  // by default.
  app.add_flag("!--no-notices", withNotices,
               "skip the change-notice runs (typing, a screen painting a frame every tick)");
  app.add_option("--gateway-binary", gatewayBinary, "krv20-gateway to run")->capture_default_str();
  app.add_option("--projector-library", projectorLibrary, "capture library to load")
      ->capture_default_str();
  // On a bad option or a help request this macro returns from Main with CLI11's exit code, before
  // anything is loaded or started.
  CLI11_PARSE(app, argc, argv);

  stream::ProjectorLibrary projector;
  // Load reports failure through its text; an empty one means the library is ready to use.
  if (const std::string error = projector.Load(projectorLibrary); !error.empty()) {
    std::fprintf(stderr, "pipeline_bench: %s\n", error.c_str());
    return 1;
  }
  // Created only after the library has loaded, and kept until Main returns because every run's
  // gateway is given a path inside it.
  const ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();

  // The baseline: a session accepted and left without ticks, what presenting costs doing nothing.
  const RunFigures idle =
      Run({"static", 4, 0, std::min(seconds, 2.0)}, projector, gatewayBinary, dir);
  std::printf(
      "\nPipeline at %ux%u, timer mode, %u ms tick, %.1f s a run, emulator in its own "
      "process on 127.0.0.1, %u CPUs\n",
      kWidthPx, kHeightPx, tickMs, seconds, std::thread::hardware_concurrency());
  if (!idle.ok) {
    std::printf("idle session failed: %s\n", idle.problem.c_str());
  } else {
    std::printf(
        "baseline: idle accepted session, no ticks, %.1f s: client CPU %.1f%% of one "
        "core\n",
        idle.seconds, idle.CpuPercent());
  }
  std::printf("\n%-15s %-9s %6s %6s %8s %8s %6s %7s %7s %7s | %6s %6s %6s %7s %6s %7s %6s\n",
              "scene", "mode", "data/s", "none/s", "kB/frame", "cpu ms", "cpu %", "x idle",
              "t>r p50", "t>r p95", "captur", "delta", "encode", "send", "sum", "p50/sum", "gw %");
  // Results are kept with their setups so that the goals can be printed together below the
  // finished table.
  std::vector<std::pair<RunSetup, RunFigures>> runs;
  for (const std::string& scene : scenes) {
    for (const std::uint8_t colourCode : {std::uint8_t{4}, std::uint8_t{16}}) {
      const RunSetup setup{scene, colourCode, tickMs, seconds};
      runs.emplace_back(setup, Run(setup, projector, gatewayBinary, dir));
      PrintRun(setup, runs.back().second, idle.ok ? idle.CpuPercent() : 0.0);
      // Output to a file or pipe is normally buffered in full, so flushing shows each row as soon
      // as its run ends.
      std::fflush(stdout);
    }
  }
  if (withNotices) {
    for (const std::uint8_t colourCode : {std::uint8_t{4}, std::uint8_t{16}}) {
      // The last value turns on notices; tickMs then also sets how often the virtual screen
      // paints.
      const RunSetup setup{"typing", colourCode, tickMs, seconds, true};
      runs.emplace_back(setup, Run(setup, projector, gatewayBinary, dir));
      PrintRun(setup, runs.back().second, idle.ok ? idle.CpuPercent() : 0.0);
      std::fflush(stdout);
    }
  }
  std::printf(
      "\nStage times are per capture except send (per data frame, with its pauses).\n"
      "cpu ms is per message sent, data or none. t>r is from the tick (notice runs: the\n"
      "notice) that started a capture to the gateway's ready record for it.\n"
      "Notice runs' cpu includes the virtual screen painting a frame every tick.\n"
      "gw %% is the emulator's own CPU (whole run, outside the client's figures).\n\nGoals\n");
  for (const auto& [setup, figures] : runs) PrintGoals(setup, figures);
  projector.Close();
  // Failed runs and missed goals show only in the printed text; the exit status is still 0.
  return 0;
}

}  // namespace
}  // namespace showcast::bench

int main(int argc, char** argv) {
  return showcast::bench::Main(argc, argv);
}

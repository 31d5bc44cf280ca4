// The main window's start: what the program finds out about the PC and binds before the user sees
// the first screen, in a fixed order, and what it releases again at the end of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "showcast/startup/adapter_probe.h"
#include "showcast/window/main_window.h"

namespace showcast::app {

struct StartupSettings {
  // The gateway's address as it leaves the factory, probed at start.
  std::string factoryAddress = "192.168.1.253";
  int searchRuns = 3;
  // How long start-up looks for BusyNote's window before going on without it.
  int busyNoteWaitMs = 5000;
  int busyNotePollMs = 10;
  int releaseWaitMs = 1000;
};

// Everything outside the window that start-up calls, one method per call.
class StartupPorts {
 public:
  virtual ~StartupPorts() = default;
  // The Windows family code of the PC: 1 95/98, 2 2000, 3 XP, 4 ME.
  virtual std::int32_t WindowsVersionCode() = 0;
  // Loads the capture library, binds its entries and initialises it; the fatal text otherwise.
  virtual std::optional<std::string> LoadCaptureLibrary() = 0;
  // Chooses, loads and reads the card library; the fatal text when a library file is missing.
  // Where NetworkManager runs the card's device, the connection it runs goes into
  // `state.startConnection`.
  virtual std::optional<std::string> ProbeAdapter(std::int32_t versionCode,
                                                  AdapterState& state) = 0;
  // Prepares the settings hand-over library.
  virtual void InitSocket() = 0;
  // Prepares the echo library.
  virtual void PingInit() = 0;
  // Whether `address` answered an echo request within the library's own bound.
  virtual bool PingAnswers(const std::string& address) = 0;
  // Throws away stale discovery answers.
  virtual void DrainDiscovery() = 0;
  // Runs up to `maxRuns` searches, stopping at the first that finds a gateway; rows found.
  virtual std::size_t SearchGateways(int maxRuns) = 0;
  // Starts releasing the DHCP addresses (all adapters, or the one the program manages); the
  // program does not wait for it.
  virtual void ReleaseAddresses(bool allAdapters) = 0;
  // Stops the wireless configuration service when it runs; whether it was running, nothing when
  // its state cannot be read.
  virtual std::optional<bool> StopWirelessServiceIfRunning() = 0;
  // The card's WEP mode as the card library reports it now (0 off).
  virtual std::uint8_t ReadWepMode() = 0;
  // The PC's network name.
  virtual std::string ComputerName() = 0;
  // The primary display's width in pixels now.
  virtual int DisplayWidth() = 0;
  // Installs the drawing and keyboard hooks for the window.
  virtual void InstallHooks() = 0;
  // Creates the image component of the older capture path; false when it cannot.
  virtual bool CreateImageComponent() = 0;
  // Starts the BusyNote program; its result is not used.
  virtual void StartBusyNote() = 0;
  // Adds the global atom the window-move check names its property by; false when it cannot.
  virtual bool AddGlobalAtom() = 0;
  // Lets `waitMs` pass on the main thread, throwing away the window's queued messages.
  virtual void WaitPumping(int waitMs) = 0;
};

// What start-up found, kept for the run.
struct StartupState {
  std::int32_t windowsVersionCode = 0;
  bool onWin98 = false;  // ME counts as 98 once the network cards were checked
  bool onWinXP = false;
  bool onWinMe = false;
  AdapterState adapter;
  bool zeroConfigWasRunning = false;
  // Start-up released the PC's addresses (no card and no gateway found); leaving renews them.
  bool addressesReleased = false;
  bool dhcpInUse = false;
  int networkCardCount = 0;
  std::string computerName;
  bool imageComponent = false;
  bool busyNoteFound = false;
  bool atomAdded = false;
};

struct StartupOutcome {
  // Set when the program must end at once: the message to show with the program's name.
  std::optional<std::string> fatalMessage;
};

// Runs the start of the main window in its fixed order.
StartupOutcome RunStartup(MainWindow& window, StartupPorts& ports, const StartupSettings& settings,
                          StartupState& state);

}  // namespace showcast::app

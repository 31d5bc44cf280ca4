// The real surroundings of the main window's start and end: the capture and card libraries
// loaded by file name, the echo and settings hand-over libraries, discovery, the wireless
// service, the hooks, BusyNote and the global atom. Everything they need comes from the
// environment, with the system's own defaults.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "outside/imagecomponent/component_capture.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "showcast/join/discovery_client.h"
#include "showcast/startup/adapter_library.h"
#include "showcast/startup/adapter_probe.h"
#include "showcast/startup/nm_connections.h"
#include "showcast/startup/startup.h"
#include "showcast/stream/projector_library.h"

namespace showcast::app {

// The settings of a real start, read from the environment: SHOWCAST_FACTORY_ADDRESS,
// SHOWCAST_BROADCAST, SHOWCAST_DISCOVERY_PORT, SHOWCAST_BIND_PORT, SHOWCAST_BUSYNOTE_WAIT_MS,
// SHOWCAST_WIRELESS_SERVICE, SHOWCAST_RESTORE_JOURNAL; SHOWCAST_PING_TIMEOUT_MS and
// SHOWCAST_FREE_ADDRESS_TIMEOUT_MS are only checked. Problems (values that do not parse) are
// written to `problems`, one line each.
struct ProgramSettings {
  StartupSettings startup;
  join::DiscoverySettings discovery;
  std::string wirelessService;  // SHOWCAST_WIRELESS_SERVICE: a systemd unit, none by default
  // SHOWCAST_RESTORE_JOURNAL: the restore journal's file; empty when no state folder is known.
  std::string journalPath;
};
ProgramSettings ProgramSettingsFromEnvironment(std::string& problems);
// The variables ProgramSettingsFromEnvironment reads, one line each with what they mean.
std::string ProgramSettingsHelp();

// The changes start-up makes to the PC, told just before they are made.
enum class StartupChange { kReleaseAddresses, kStopWirelessService };

// What the program around the ports provides.
struct ProgramHost {
  MainWindow& window;
  platform::MessageQueue& queue;
  std::function<int()> displayWidth;
  // The folder the program's own files are in, for starting BusyNote beside it.
  std::string programFolder;
  // How the front end lets time pass while throwing away the window's queued input; when empty,
  // the thread sleeps and the window's message queue is emptied as it goes.
  std::function<void(int waitMs)> waitPumping;
  // Starts what stands in for BusyNote; when empty, the busynote program beside this one.
  std::function<void()> startBusyNote = {};
  // Called just before start-up changes the PC, so the change can be recorded first.
  std::function<void(StartupChange)> beforeChange = {};
  // Makes the client of the NetworkManager that runs the card's device; empty for the one on the
  // system bus (DBUS_SYSTEM_BUS_ADDRESS names another). Never used on a simulated PC.
  NetworkManagerConnector connectNetworkManager = {};
};

class ProgramPorts final : public StartupPorts {
 public:
  ProgramPorts(ProgramHost host, ProgramSettings settings);
  ~ProgramPorts() override;
  ProgramPorts(const ProgramPorts&) = delete;
  ProgramPorts& operator=(const ProgramPorts&) = delete;

  std::int32_t WindowsVersionCode() override;
  std::optional<std::string> LoadCaptureLibrary() override;
  std::optional<std::string> ProbeAdapter(std::int32_t versionCode, AdapterState& state) override;
  void InitSocket() override;
  void PingInit() override;
  bool PingAnswers(const std::string& address) override;
  void DrainDiscovery() override;
  std::size_t SearchGateways(int maxRuns) override;
  void ReleaseAddresses(bool allAdapters) override;
  std::optional<bool> StopWirelessServiceIfRunning() override;
  std::uint8_t ReadWepMode() override;
  std::string ComputerName() override;
  int DisplayWidth() override;
  void InstallHooks() override;
  bool CreateImageComponent() override;
  void StartBusyNote() override;
  bool AddGlobalAtom() override;
  void WaitPumping(int waitMs) override;

  // Binds the card library and opens the adapter as ProbeAdapter does, without the cautions and
  // the forced High-Speed Mode meant for the user at start: a restore only puts the card back.
  std::optional<std::string> ProbeAdapterToRestore(std::int32_t versionCode, AdapterState& state);
  // Starts the wireless configuration service again, as leaving does when start-up stopped it.
  void StartWirelessService();
  // Releases the hooks, as the exit sequence does first.
  void ReleaseHooks();
  // Ends what the start set up, in the order the main window's end gives: the discovery socket,
  // the capture library's Close, TerminateLucent for an ORiNOCO card, the card library, the
  // capture library and the global atom.
  void Shutdown();

  const ProgramSettings& settings() const { return settings_; }
  // The capture library loaded at start.
  stream::ProjectorLibrary& captureLibrary() { return capture_; }
  // The image component start-up created on Windows 95/98 and ME; null elsewhere.
  imagecomponent::ImageComponent* imageComponent() { return imageComponent_.get(); }
  // The bound card library; entries are null while none is bound.
  AdapterLibrary& adapterLibrary() { return adapterLibrary_; }
  // The program's discovery client, made on first use.
  join::DiscoveryClient& Discovery();
  // NetworkManager's side of the card's device; null on a simulated PC.
  join::ConnectionPort* Connections();
  // Why the last library load failed, as the system's loader told it; empty when none failed.
  const std::string& loadFailureCause() const { return loadFailureCause_; }

 private:
  // The first look at the card through `probeHost`, whose cautions and High-Speed Mode the caller
  // gave; the waits and the network cards are the program's own.
  std::optional<std::string> ProbeWith(std::int32_t versionCode, ProbeHost& probeHost,
                                       AdapterState& state);
  ProgramHost host_;
  ProgramSettings settings_;
  platform::RealClock clock_;
  std::unique_ptr<join::DiscoveryClient> discovery_;
  std::unique_ptr<NmConnections> connections_;
  stream::ProjectorLibrary capture_;
  bool captureLoaded_ = false;
  AdapterLibrary adapterLibrary_;
  const AdapterState* adapter_ = nullptr;
  std::unique_ptr<projector::CaptureBackend> componentScreen_;
  std::unique_ptr<imagecomponent::ImageComponent> imageComponent_;
  std::uint32_t drawMessage_ = 0;
  std::uint32_t keyMessage_ = 0;
  bool hooksInstalled_ = false;
  std::uint16_t atom_ = 0;
  bool shutDown_ = false;
  std::string loadFailureCause_;
};

}  // namespace showcast::app

#include "showcast/startup/program_libraries.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ipsetup/ipsetup_api.h"
#include "ipsetup/linux/child_process.h"
#include "ipsetup/linux/settings.h"
#include "ipsetup/nic_records.h"
#include "outside/echoprobe/echoprobe_api.h"
#include "outside/gatelink/gatelink_api.h"
#include "outside/hooks/hooks_api.h"
#include "platform/global_atoms.h"
#include "platform/mac_text.h"
#include "platform/registered_messages.h"
#include "showcast/restore/restore_journal.h"
#include "showcast/startup/address_command_runner.h"
#include "showcast/startup/discovery_problem.h"
#include "showcast/startup/network_cards.h"
#include "showcast/startup/settings.h"
#include "sim/wireless_service.h"
#include "sim/world_file.h"

extern char** environ;

namespace showcast::app {
namespace {

constexpr const char* kCaptureInitFailed = "Dll file initial fail !";
constexpr const char* kWindowPositionAtom = "VNCHooks.CopyRect.WindowPos";
constexpr const char* kBusyNoteProgram = "busynote";
constexpr const char* kSimulatedWirelessService = "WZCSVC";
constexpr int kServiceCommandTimeoutMs = 5000;
constexpr int kPumpStepMs = 10;

// The simulated PC keeps its services in the world file; a change of state is saved there.
// The wireless service's state text, or null when the world has no such service.
nlohmann::json* SimulatedService(sim::World& world) {
  auto services = world.others.find("services");
  if (services == world.others.end() || !services->is_object()) return nullptr;
  auto service = services->find(kSimulatedWirelessService);
  return service != services->end() && service->is_string() ? &*service : nullptr;
}

// Whether the service was running before, nothing when the world has no such service. A service
// that starts does what it does at start in the same update, so no reader sees it running with
// the cards where it found them.
std::optional<bool> SetSimulatedService(const std::string& worldPath, bool running) {
  sim::WorldFile file(worldPath);
  std::optional<bool> wasRunning;
  std::string error;
  file.Update(
      [&](sim::World& world) {
        nlohmann::json* service = SimulatedService(world);
        if (service == nullptr) return false;
        wasRunning = *service == "running";
        if (*wasRunning == running) return false;
        *service = running ? "running" : "stopped";
        if (running) sim::StartWirelessConfiguration(world);
        return true;
      },
      error);
  return wasRunning;
}

bool SimulatedServiceRunning(const std::string& worldPath) {
  sim::WorldFile file(worldPath);
  bool running = false;
  std::string error;
  file.Update(
      [&](sim::World& world) {
        const nlohmann::json* service = SimulatedService(world);
        running = service != nullptr && *service == "running";
        return false;
      },
      error);
  return running;
}

const char* SimulatedWorld() {
  const char* world = std::getenv("SHOWCAST_WORLD");
  return world != nullptr && *world != '\0' ? world : nullptr;
}

}  // namespace

ProgramSettings ProgramSettingsFromEnvironment(std::string& problems) {
  ProgramSettings settings;
  problems.clear();
  ReadFromEnvironment(kFactoryAddressSetting, settings.startup.factoryAddress, problems);
  ReadFromEnvironment(kBroadcastSetting, settings.discovery.destinationAddress, problems);
  ReadFromEnvironment(kDiscoveryPortSetting, settings.discovery.destinationPort, problems);
  ReadFromEnvironment(kBindPortSetting, settings.discovery.bindPort, problems);
  ReadFromEnvironment(kBusyNoteWaitSetting, settings.startup.busyNoteWaitMs, problems);
  ReadFromEnvironment(kWirelessServiceSetting, settings.wirelessService, problems);
  settings.journalPath = DefaultJournalPath();
  ReadFromEnvironment(kRestoreJournalSetting, settings.journalPath, problems);
  // The echo library reads its own waits and quietly keeps its defaults; they are checked here
  // only so that a refused one is reported like every other setting.
  int unused = 0;
  ReadFromEnvironment(kPingTimeoutSetting, unused, problems);
  ReadFromEnvironment(kFreeAddressTimeoutSetting, unused, problems);
  return settings;
}

std::string ProgramSettingsHelp() {
  std::string help;
  const auto line = [&help](const auto& setting) {
    help += "  " + std::string(setting.variable) + "\n      " + setting.description + "\n";
  };
  line(kFactoryAddressSetting);
  line(kBroadcastSetting);
  line(kDiscoveryPortSetting);
  line(kBindPortSetting);
  line(kBusyNoteWaitSetting);
  line(kWirelessServiceSetting);
  line(kRestoreJournalSetting);
  line(kPingTimeoutSetting);
  line(kFreeAddressTimeoutSetting);
  return help;
}

ProgramPorts::ProgramPorts(ProgramHost host, ProgramSettings settings)
    : host_(std::move(host)), settings_(std::move(settings)) {}

ProgramPorts::~ProgramPorts() {
  Shutdown();
}

std::int32_t ProgramPorts::WindowsVersionCode() {
  std::int32_t code = 0;
  NIC_GetWindowsVersion(&code);
  return code;
}

std::optional<std::string> ProgramPorts::LoadCaptureLibrary() {
  std::string failure = capture_.Load();
  if (!failure.empty()) {
    const char* cause = dlerror();
    loadFailureCause_ = cause != nullptr ? cause : "";
    return failure;
  }
  captureLoaded_ = true;
  if (capture_.Initialize() != 0) return std::string(kCaptureInitFailed);
  return std::nullopt;
}

std::optional<std::string> ProgramPorts::ProbeAdapter(std::int32_t versionCode,
                                                      AdapterState& state) {
  adapter_ = &state;
  ProbeHost probeHost;
  View& view = host_.window.shell().view;
  probeHost.showCaution = [&view](const std::string& text) {
    view.ShowMessage(text, "Caution", MessageIcon::kInformation);
  };
  probeHost.forceHighSpeedMode = [this] { host_.window.ForceHighSpeedMode(); };
  std::optional<std::string> fatal = ProbeWith(versionCode, probeHost, state);
  if (!fatal && state.adapterPresent && Connections() != nullptr) {
    state.startConnection = connections_->ReadStartConnection(join::DeviceOf(state));
  }
  return fatal;
}

std::optional<std::string> ProgramPorts::ProbeAdapterToRestore(std::int32_t versionCode,
                                                               AdapterState& state) {
  adapter_ = &state;
  ProbeHost probeHost;
  probeHost.showCaution = [](const std::string&) {};
  probeHost.forceHighSpeedMode = [] {};
  return ProbeWith(versionCode, probeHost, state);
}

std::optional<std::string> ProgramPorts::ProbeWith(std::int32_t versionCode, ProbeHost& probeHost,
                                                   AdapterState& state) {
  probeHost.waitPumping = [this](int waitMs) { WaitPumping(waitMs); };
  probeHost.networkCards = ReadNetworkCards;
  std::optional<std::string> fatal =
      app::ProbeAdapter(versionCode, adapterLibrary_, probeHost, state);
  if (fatal) loadFailureCause_ = adapterLibrary_.loadError();
  return fatal;
}

void ProgramPorts::InitSocket() {
  Init_Socket();
}

void ProgramPorts::PingInit() {
  ::PingInit();
}

bool ProgramPorts::PingAnswers(const std::string& address) {
  return StartPing(address.c_str()) == 0;
}

join::DiscoveryClient& ProgramPorts::Discovery() {
  if (!discovery_)
    discovery_ = std::make_unique<join::DiscoveryClient>(settings_.discovery, clock_);
  return *discovery_;
}

join::ConnectionPort* ProgramPorts::Connections() {
  if (!connections_ && SimulatedWorld() == nullptr) {
    NetworkManagerConnector connect = host_.connectNetworkManager;
    if (!connect) connect = [](nm::Outcome& outcome) { return nm::Connect(outcome); };
    connections_ = std::make_unique<NmConnections>(std::move(connect));
  }
  return connections_.get();
}

void ProgramPorts::DrainDiscovery() {
  Discovery().DrainDiscoverySocket();
}

std::size_t ProgramPorts::SearchGateways(int maxRuns) {
  const std::size_t found = Discovery().SearchGateways(maxRuns);
  if (found == 0 && discovery_->FinishRun() == join::DiscoveryResult::SocketFailure) {
    std::fprintf(stderr, "showcast: No KRV available: %s\n",
                 DiscoverySocketProblem(settings_.discovery).c_str());
  }
  return found;
}

void ProgramPorts::ReleaseAddresses(bool) {
  if (host_.beforeChange) host_.beforeChange(StartupChange::kReleaseAddresses);
  CarryAddressCommand(false, adapter_ != nullptr && adapter_->adapterPresent
                                 ? platform::MacText(adapter_->macRecord.mac)
                                 : std::string());
}

std::optional<bool> ProgramPorts::StopWirelessServiceIfRunning() {
  if (const char* world = SimulatedWorld()) {
    if (host_.beforeChange && SimulatedServiceRunning(world)) {
      host_.beforeChange(StartupChange::kStopWirelessService);
    }
    return SetSimulatedService(world, false);
  }
  if (settings_.wirelessService.empty()) return std::nullopt;
  const auto active =
      iplinux::RunChild({"/usr/bin/systemctl", "is-active", "--quiet", settings_.wirelessService},
                        kServiceCommandTimeoutMs);
  if (active.kind != iplinux::ChildOutcome::Kind::kExited) return std::nullopt;
  if (active.exitStatus != 0) return false;
  if (host_.beforeChange) host_.beforeChange(StartupChange::kStopWirelessService);
  iplinux::RunChild({"/usr/bin/systemctl", "stop", "--no-block", settings_.wirelessService},
                    kServiceCommandTimeoutMs);
  return true;
}

void ProgramPorts::StartWirelessService() {
  if (const char* world = SimulatedWorld()) {
    SetSimulatedService(world, true);
    return;
  }
  if (settings_.wirelessService.empty()) return;
  iplinux::RunChild({"/usr/bin/systemctl", "start", "--no-block", settings_.wirelessService},
                    kServiceCommandTimeoutMs);
}

std::uint8_t ProgramPorts::ReadWepMode() {
  cardlib::WepRecord wep{};
  return adapterLibrary_.GetWepInfo(wep) != 0 ? wep.wepMode : 0;
}

std::string ProgramPorts::ComputerName() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

int ProgramPorts::DisplayWidth() {
  return host_.displayWidth ? host_.displayWidth() : 0;
}

void ProgramPorts::InstallHooks() {
  drawMessage_ = platform::RegisterMessage(message::kDrawNoticeName);
  keyMessage_ = platform::RegisterMessage(message::kHotKeyName);
  SetHook(&host_.queue, drawMessage_, 0, 0);
  SetKeyboardFilterHook(1, keyMessage_);
  hooksInstalled_ = true;
}

void ProgramPorts::ReleaseHooks() {
  if (!hooksInstalled_) return;
  UnSetHook(&host_.queue);
  SetKeyboardFilterHook(0, keyMessage_);
  hooksInstalled_ = false;
}

bool ProgramPorts::CreateImageComponent() {
  projector::BackendChoice choice =
      projector::MakeCaptureBackend(projector::ScreenNameFromEnvironment());
  if (!choice.backend) return false;
  // The component reads the screen it was made for from the start; one it cannot open is none.
  std::string error;
  if (!choice.backend->Open(error)) return false;
  componentScreen_ = std::move(choice.backend);
  imageComponent_ = std::make_unique<imagecomponent::BackendImageComponent>(*componentScreen_);
  return true;
}

void ProgramPorts::StartBusyNote() {
  if (host_.startBusyNote) {
    host_.startBusyNote();
    return;
  }
  const std::string path = host_.programFolder.empty()
                               ? std::string(kBusyNoteProgram)
                               : host_.programFolder + "/" + kBusyNoteProgram;
  std::string argument0 = kBusyNoteProgram;
  char* argv[] = {argument0.data(), nullptr};
  pid_t pid = -1;
  const int started = host_.programFolder.empty()
                          ? posix_spawnp(&pid, path.c_str(), nullptr, nullptr, argv, environ)
                          : posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (started != 0) return;
  // BusyNote ends by itself once this program is gone; until then someone must reap it.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

bool ProgramPorts::AddGlobalAtom() {
  atom_ = platform::AddGlobalAtom(kWindowPositionAtom);
  return atom_ != 0;
}

void ProgramPorts::WaitPumping(int waitMs) {
  if (host_.waitPumping) {
    host_.waitPumping(waitMs);
    return;
  }
  const auto end = clock_.Now() + platform::Milliseconds(waitMs);
  host_.queue.DiscardAll();
  while (clock_.Now() < end) {
    clock_.Sleep(std::min(platform::Milliseconds(kPumpStepMs), end - clock_.Now()));
    host_.queue.DiscardAll();
  }
}

void ProgramPorts::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  ReleaseHooks();
  discovery_.reset();
  if (captureLoaded_) capture_.Close();
  if (adapter_ != nullptr && adapter_->adapterKind == kOrinocoAdapter &&
      adapterLibrary_.entries().terminateLucent != nullptr) {
    adapterLibrary_.entries().terminateLucent();
  }
  adapterLibrary_.Unload();
  imageComponent_.reset();
  componentScreen_.reset();
  if (atom_ != 0) platform::DeleteGlobalAtom(atom_);
  atom_ = 0;
}

}  // namespace showcast::app

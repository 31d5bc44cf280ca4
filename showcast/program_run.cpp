/*
 * Assembles one run of the program: it restores what an earlier run left behind, performs the
 * start-up, then builds the join flow, the leave sequence and presenting, and connects them to the
 * window's buttons, messages and timers. The window gets its handlers before those parts exist, so
 * each handler that needs one tests its pointer when called. Around steps that may change the PC a
 * restore journal is written, and leaving removes it. Start has to run before the buttons do
 * anything, and Shutdown takes the parts down in reverse.
 */
#include "showcast/program_run.h"

#include <cstdio>
#include <ctime>

#include "outside/projector/capture_backend.h"
#include "platform/registered_messages.h"

namespace showcast::app {

// Flows and Host run while the object is still under construction, so they may only gather
// references and handlers, not use the parts Start creates later. Both rely on frontEnd_ being in
// place already.
ProgramRun::ProgramRun(FrontEnd frontEnd, ProgramSettings settings, std::string applicationName)
    : frontEnd_(std::move(frontEnd)),
      window_(
          {frontEnd_.view, frontEnd_.tray, frontEnd_.timers, frontEnd_.busyNote, frontEnd_.queue},
          Flows(), std::move(applicationName)),
      ports_(Host(), std::move(settings)),
      prompts_(frontEnd_.view) {}

ProgramRun::~ProgramRun() {
  Shutdown();
}

ProgramHost ProgramRun::Host() {
  return {window_,
          frontEnd_.queue,
          frontEnd_.displayWidth,
          frontEnd_.programFolder,
          frontEnd_.waitPumping,
          frontEnd_.startBusyNote,
          [this](StartupChange change) { RecordBeforeStartupChange(change); },
          frontEnd_.connectNetworkManager};
}

FlowHandlers ProgramRun::Flows() {
  FlowHandlers flows;
  // Until the start has run there is no flow to answer a button with.
  flows.next = [this] {
    if (joinFlow_) JournalAround([this] { joinFlow_->OnNext(); });
  };
  flows.refresh = [this] {
    if (joinFlow_) JournalAround([this] { joinFlow_->OnRefresh(); });
  };
  flows.selectGateway = [this] {
    if (joinFlow_) joinFlow_->OnSelectionChange();
  };
  flows.leave = [this] {
    if (!leaveSequence_) return;
    // Run returns the names of what it could not put back, and an empty string when nothing was
    // missed.
    if (const std::string missed = leaveSequence_->Run(); !missed.empty()) {
      std::fprintf(stderr, "showcast: could not put back %s\n", missed.c_str());
    }
    if (!journalKept_) return;
    // Cleared before the file is removed, so a later KeepJournal does nothing. Without that, a
    // flow that leaves from inside JournalAround would have its closing WriteJournal create the
    // journal again.
    journalKept_ = false;
    std::string error;
    if (!JournalFile(ports_.settings().journalPath).Remove(error)) {
      std::fprintf(stderr, "showcast: %s\n", error.c_str());
    }
  };
  // Send may find and join the gateway again before it presents.
  flows.send = [this] {
    if (presenting_) JournalAround([this] { presenting_->OnSend(); });
  };
  flows.stop = [this] {
    if (presenting_) presenting_->OnStop();
  };
  flows.presentingMessage = [this](const platform::Message& message) {
    return presenting_ && presenting_->OnMessage(message);
  };
  flows.presentingTimer = [this](int id) { return presenting_ && presenting_->OnTimer(id); };
  flows.pictureModeWhilePresenting = [this](bool high) {
    return presenting_ && presenting_->OnPictureMode(high);
  };
  flows.stopPresenting = [this] {
    if (presenting_) presenting_->StopForExit();
  };
  flows.releaseHooks = [this] { ports_.ReleaseHooks(); };
  flows.waitPumping = [this](int waitMs) { ports_.WaitPumping(waitMs); };
  return flows;
}

RestoreOutcome ProgramRun::RestoreLeftNetwork() {
  ProgramHost host = Host();
  // A restore changes the PC before this run has found anything to record.
  host.beforeChange = {};
  return app::RestoreLeftNetwork(ports_.settings().journalPath, std::move(host), ports_.settings());
}

// Called before the change is made, so the journal records it as already done: with
// kReleaseAddresses, addressesReleased is written as true although the start-up state still says
// false. A crash during the change is then covered. The channel is -1 because there is no join
// flow yet to have chosen one.
void ProgramRun::RecordBeforeStartupChange(StartupChange change) {
  join::PcNetwork pc;
  pc.onWin98 = startupState_.onWin98 || startupState_.onWinMe;
  pc.onWinXP = startupState_.onWinXP;
  pc.zeroConfigWasRunning =
      startupState_.zeroConfigWasRunning || change == StartupChange::kStopWirelessService;
  pc.addressesReleased =
      startupState_.addressesReleased || change == StartupChange::kReleaseAddresses;
  pc.dhcpInUse = startupState_.dhcpInUse;
  // Decided here as well as at the end of Start, since start-up changes come before that point and
  // KeepJournal writes nothing while this is false.
  journalKept_ = !journalRefused_ && !ports_.settings().journalPath.empty();
  KeepJournal(JournalOf(startupState_.adapter, pc, window_.HighSpeedMode(), -1, false));
}

// Needs joinFlow_, which is read even when no journal is kept. The handlers test joinFlow_ or
// presenting_ first, and Start creates the flow before calling this.
void ProgramRun::WriteJournal(bool flowInProgress) {
  KeepJournal(JournalOf(startupState_.adapter, pcNetwork_, window_.HighSpeedMode(),
                        joinFlow_->selection().chosenChannel, flowInProgress));
}

void ProgramRun::KeepJournal(RestoreJournal journal) {
  if (!journalKept_) return;
  // The switched display is added on every write, so a journal built afresh from the network state
  // does not lose it. The result is remembered for the display callback in Start, which rewrites
  // it.
  journal.display = switchedDisplay_;
  lastJournal_ = journal;
  std::string error;
  const bool written = JournalFile(ports_.settings().journalPath).Write(journal, error);
  // Said once: the run goes on, only a crash would now leave the PC as it is.
  if (!written && !journalWriteFailed_) {
    journalWriteFailed_ = true;
    std::fprintf(stderr, "showcast: cannot keep the restore journal: %s\n", error.c_str());
  }
}

// A crash inside the flow leaves a journal marked as in progress. The second write clears the mark
// and picks up the channel the flow has chosen.
void ProgramRun::JournalAround(const std::function<void()>& flow) {
  WriteJournal(true);
  flow();
  // A flow that failed fatally has already left, and its journal is gone with it.
  WriteJournal(false);
}

StartupOutcome ProgramRun::Start() {
  // Comes before RunStartup, whose first recorded change would write over the journal of the
  // earlier run.
  RestoreOutcome restored = RestoreLeftNetwork();
  // This run's own journal would take the place of one it cannot use, and with it the only
  // record of the PC as it was.
  if (restored.kind == RestoreOutcome::Kind::kUnreadable &&
      !KeepUnusableJournalAside(ports_.settings().journalPath, std::time(nullptr), restored)) {
    journalRefused_ = true;
  }
  if (const std::string line = RestoreOutcomeLine(restored); !line.empty()) {
    std::FILE* out = restored.kind == RestoreOutcome::Kind::kUnreadable ? stderr : stdout;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  }
  StartupOutcome outcome = RunStartup(window_, ports_, ports_.settings().startup, startupState_);
  // After a fatal start the pointers below stay null: the buttons do nothing, and the leave
  // handler returns before it reaches the journal.
  if (outcome.fatalMessage) return outcome;
  pcNetwork_.onWin98 = startupState_.onWin98 || startupState_.onWinMe;
  pcNetwork_.onWinXP = startupState_.onWinXP;
  pcNetwork_.zeroConfigWasRunning = startupState_.zeroConfigWasRunning;
  pcNetwork_.addressesReleased = startupState_.addressesReleased;
  pcNetwork_.dhcpInUse = startupState_.dhcpInUse;
  // Each part from here on holds references to ones made before it, so this order cannot be
  // changed freely.
  joinPorts_ = std::make_unique<LibraryJoinPorts>(ports_, startupState_.adapter);
  join::JoinSettings settings;
  settings.factoryAddress = ports_.settings().startup.factoryAddress;
  joinFlow_ = std::make_unique<join::JoinFlow>(
      join::JoinPorts{window_, joinPorts_->Card(), *joinPorts_, *joinPorts_, ports_.Connections()},
      startupState_.adapter, pcNetwork_, settings);
  leaveSequence_ = std::make_unique<join::LeaveSequence>(
      join::JoinPorts{window_, joinPorts_->Card(), *joinPorts_, *joinPorts_, ports_.Connections()},
      static_cast<join::LeavePorts&>(*this), startupState_.adapter, pcNetwork_,
      joinFlow_->selection());
  // Palette pictures on the older Windows come through the image component start-up created.
  presentation_ = std::make_unique<PresentationWiring>(
      PresentationSources{frontEnd_.queue, ports_.captureLibrary(),
                          pcNetwork_.onWin98 ? ports_.imageComponent() : nullptr,
                          [this] { return window_.options().settings; }, prompts_},
      PresentationChoices{projector::ScreenNameFromEnvironment(),
                          SessionTarget{ports_.settings().discovery},
                          [this](const std::string& name, const platform::DisplayModeRecord& mode) {
                            // Runs just before the display is first switched, so its old mode is
                            // on disk before it changes. The last journal is written again as it
                            // was, including its in-progress mark, with the display added.
                            switchedDisplay_ = JournalDisplay{name, mode};
                            KeepJournal(lastJournal_);
                          }});
  presenting_ = std::make_unique<Presenting>(
      PresentingPorts{window_, *joinPorts_, *joinPorts_, presentation_->stream(),
                      presentation_->screen(), platform::RegisterMessage(message::kHotKeyName),
                      platform::RegisterMessage(message::kDrawNoticeName)},
      *joinFlow_, startupState_.adapter);
  // Worked out again because a start-up that changed nothing never called
  // RecordBeforeStartupChange.
  journalKept_ = !journalRefused_ && !ports_.settings().journalPath.empty();
  WriteJournal(false);
  return outcome;
}

void ProgramRun::SendLeavingNotice() {
  ports_.Discovery().SendNotice(join::RequestKind::Leaving);
}

void ProgramRun::RestoreDisplayMode() {
  // The display is known only once Start has built the presentation, and no longer after Shutdown.
  if (presentation_) presentation_->screen().RestoreStartMode();
}

void ProgramRun::HideMainWindow() {
  frontEnd_.view.HideWindow();
}

void ProgramRun::StartWirelessService() {
  ports_.StartWirelessService();
}

// Users go before what they use: presenting refers to the presentation, the join flow and the join
// ports, the leave sequence to the flow's selection, and all of them rest on ports_. Handlers
// called afterwards find null pointers and do nothing.
void ProgramRun::Shutdown() {
  presenting_.reset();
  presentation_.reset();
  leaveSequence_.reset();
  joinFlow_.reset();
  joinPorts_.reset();
  ports_.Shutdown();
}

}  // namespace showcast::app

// One run of the program behind any front end: the main window's controller over the view and
// desktop ports the front end gives, start-up over the real libraries, and the flows behind the
// window's buttons, wired once so that the desktop window and the headless wizard run the same
// code.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/message_queue.h"
#include "showcast/join/join_flow.h"
#include "showcast/join/leave_sequence.h"
#include "showcast/present/presentation_wiring.h"
#include "showcast/present/presenting.h"
#include "showcast/present/session_stream.h"
#include "showcast/restore/network_restore.h"
#include "showcast/startup/join_libraries.h"
#include "showcast/startup/program_libraries.h"
#include "showcast/startup/startup.h"
#include "showcast/window/desktop_ports.h"
#include "showcast/window/main_window.h"
#include "showcast/window/view.h"

namespace showcast::app {

struct FrontEnd {
  View& view;
  TrayPort& tray;
  TimerPort& timers;
  BusyNoteLink& busyNote;
  platform::MessageQueue& queue;
  std::function<int()> displayWidth;
  // The folder the program's own files are in, for starting BusyNote beside it.
  std::string programFolder;
  // How time passes on the main thread while queued input is thrown away; empty for a plain
  // sleep that empties the window's message queue.
  std::function<void(int waitMs)> waitPumping;
  // Starts what stands in for BusyNote; empty to start the busynote program.
  std::function<void()> startBusyNote = {};
  // Makes the client of the NetworkManager that runs the card's device; empty for the one on the
  // system bus.
  NetworkManagerConnector connectNetworkManager = {};
};

class ProgramRun final : private join::LeavePorts {
 public:
  ProgramRun(FrontEnd frontEnd, ProgramSettings settings, std::string applicationName);
  ~ProgramRun() override;
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Runs the window's start; the flows answer the buttons from its end on. A journal left by a
  // run that ended without leaving is restored first, with one line on standard output (or
  // standard error when it cannot be used: it is then kept aside, or this run keeps none).
  StartupOutcome Start();
  // Puts back what the journal of a run that ended without leaving recorded, and removes it.
  RestoreOutcome RestoreLeftNetwork();
  // Ends what the start set up.
  void Shutdown();

  MainWindow& window() { return window_; }
  ProgramPorts& ports() { return ports_; }
  const StartupState& startupState() const { return startupState_; }
  // The join flow, once the start has run.
  join::JoinFlow* joinFlow() { return joinFlow_.get(); }
  // Send, Stop and the session, once the start has run.
  Presenting* presenting() { return presenting_.get(); }

 private:
  FlowHandlers Flows();
  void SendLeavingNotice() override;
  void RestoreDisplayMode() override;
  void HideMainWindow() override;
  void StartWirelessService() override;
  // Keeps what start-up has found so far in the journal, with the change it is about to make.
  void RecordBeforeStartupChange(StartupChange change);
  // Keeps what the PC looked like in the journal; `flowInProgress` while a flow may change it.
  void WriteJournal(bool flowInProgress);
  // Writes `journal` with the display the run has switched, if it has.
  void KeepJournal(RestoreJournal journal);
  // Runs a flow that may change the PC between two journal writes.
  void JournalAround(const std::function<void()>& flow);
  // The surroundings of the ports, for this run's own and for a restore's.
  ProgramHost Host();

  FrontEnd frontEnd_;
  MainWindow window_;
  ProgramPorts ports_;
  StartupState startupState_;
  join::PcNetwork pcNetwork_;
  std::unique_ptr<LibraryJoinPorts> joinPorts_;
  std::unique_ptr<join::JoinFlow> joinFlow_;
  std::unique_ptr<join::LeaveSequence> leaveSequence_;
  // Set while this run keeps a journal: from start-up's first change of the PC, or the end of
  // the start, until leaving has run.
  bool journalKept_ = false;
  // Set when an unusable journal could not be moved aside: this run keeps none, so as not to
  // overwrite it.
  bool journalRefused_ = false;
  bool journalWriteFailed_ = false;
  RestoreJournal lastJournal_;
  // The X display and its mode, from just before presenting first switched it.
  std::optional<JournalDisplay> switchedDisplay_;
  WindowPrompts prompts_;
  std::unique_ptr<PresentationWiring> presentation_;
  std::unique_ptr<Presenting> presenting_;
};

}  // namespace showcast::app

/*
 * Undoes what a dead run left behind by running the ordinary leave sequence over state rebuilt
 * from its journal. RestoreLeftNetwork reads the journal, passes it to RestoreFromJournal and then
 * removes the file; that order means a restore which is itself cut short finds the journal again.
 * RestoreFromJournal probes the card, fills the adapter, PC and selection records, and gives the
 * sequence a window and leave ports adapted to a restore. Whatever could not be put back is
 * gathered in one string, which becomes the outcome's detail and part of the line for the user.
 */
#include "showcast/restore/network_restore.h"

#include <cstring>

#include "showcast/join/leave_sequence.h"
#include "showcast/restore/display_restore.h"
#include "showcast/startup/join_libraries.h"

namespace showcast::app {
namespace {

// The window as leaving sees it during a restore: the window that is about to start, with the
// High-Speed Mode the dead run had.
class RecordedWindow final : public join::JoinWindow {
 public:
  RecordedWindow(join::JoinWindow& window, int highSpeedMode)
      : window_(window), highSpeedMode_(highSpeedMode) {}

  void BusyStart() override { window_.BusyStart(); }
  void BusyEnd() override { window_.BusyEnd(); }
  void WaitPumping(int waitMs) override { window_.WaitPumping(waitMs); }
  int WizardState() const override { return window_.WizardState(); }
  void SetWizardState(int state) override { window_.SetWizardState(state); }
  void ShowGatewaySelection(bool passwordNeeded) override {
    window_.ShowGatewaySelection(passwordNeeded);
  }
  void ShowPresentationOptions() override { window_.ShowPresentationOptions(); }
  void ShowGatewayNotFound() override { window_.ShowGatewayNotFound(); }
  bool RefreshVisible() const override { return window_.RefreshVisible(); }
  void SuspendPresenting() override { window_.SuspendPresenting(); }
  void ResumePresenting() override { window_.ResumePresenting(); }
  void EndRefreshHover() override { window_.EndRefreshHover(); }
  void HideLamps() override { window_.HideLamps(); }
  void LockHighSpeedChoice() override { window_.LockHighSpeedChoice(); }
  // Answered from the journal, because the new window's own setting says nothing about the mode
  // the dead run was in.
  int HighSpeedMode() const override { return highSpeedMode_; }
  // Changes only this copy, so the window about to start keeps its own setting.
  void SetHighSpeedModeOn() override { highSpeedMode_ = 1; }
  void ClearGatewayList() override { window_.ClearGatewayList(); }
  void AddGatewayListRow(const std::string& text) override { window_.AddGatewayListRow(text); }
  void SelectGatewayListRow(std::size_t row) override { window_.SelectGatewayListRow(row); }
  std::size_t SelectedGatewayListRow() const override { return window_.SelectedGatewayListRow(); }
  void ShowPasswordField(bool visible) override { window_.ShowPasswordField(visible); }
  void FocusPasswordField() override { window_.FocusPasswordField(); }
  void FocusWindow() override { window_.FocusWindow(); }
  std::string PasswordText() const override { return window_.PasswordText(); }
  void RedrawWindow() override { window_.RedrawWindow(); }
  void SetStatus(const std::string& text) override { window_.SetStatus(text); }
  void RefuseJoinPassword() override { window_.RefuseJoinPassword(); }
  void RefuseChange(const std::string& text) override { window_.RefuseChange(text); }
  void FailAndExit(const std::string& text) override { window_.FailAndExit(text); }

 private:
  join::JoinWindow& window_;
  int highSpeedMode_;
};

// Joins the failures into one phrase and skips empty ones: adding "a", then nothing, then "b"
// gives "a; b".
void AddMissed(std::string& missed, const std::string& what) {
  if (what.empty()) return;
  missed += (missed.empty() ? "" : "; ") + what;
}

// Leaving's own needs during a restore: no window is up to hide yet, and the display mode to put
// back is the journal's.
class RestoreLeavePorts final : public join::LeavePorts {
 public:
  RestoreLeavePorts(ProgramPorts& ports, const std::optional<JournalDisplay>& display,
                    std::string& missed)
      : ports_(ports), display_(display), missed_(missed) {}
  void SendLeavingNotice() override { ports_.Discovery().SendNotice(join::RequestKind::Leaving); }
  // A display that cannot be reached is named; the network is put back all the same.
  void RestoreDisplayMode() override {
    // Without a display in the journal there is no mode to put back, and nothing counts as missed.
    if (display_) AddMissed(missed_, RestoreJournalDisplay(*display_));
  }
  void HideMainWindow() override {}
  void StartWirelessService() override { ports_.StartWirelessService(); }

 private:
  ProgramPorts& ports_;
  // Both references are to objects RestoreFromJournal works with, so these ports must not outlive
  // that call; missed_ may already hold a card failure when leaving starts.
  const std::optional<JournalDisplay>& display_;
  std::string& missed_;
};

}  // namespace

std::string RestoreFromJournal(const RestoreJournal& journal, ProgramHost host,
                               const ProgramSettings& settings) {
  // Bound before host is moved into the ports on the next line; host must not be read after that.
  MainWindow& window = host.window;
  ProgramPorts ports(std::move(host), settings);
  std::string missed;
  AdapterState adapter;
  if (journal.adapterPresent) {
    // A true result counts as a failed probe: the adapter is marked absent whatever was filled in,
    // and the code below then treats the card as missing.
    if (ports.ProbeAdapterToRestore(ports.WindowsVersionCode(), adapter)) {
      adapter.adapterPresent = false;
    }
  }
  // The address decides whether the card now present is the one the journal describes; another
  // card must not be given the old card's settings.
  const bool sameCard = adapter.adapterPresent &&
                        std::memcmp(adapter.macRecord.mac, journal.mac, sizeof journal.mac) == 0;
  std::optional<cardlib::WepRecord> wep;
  if (sameCard) {
    wep = OpenSealedWep(journal, adapter.macRecord);
    // The rest of the restore still goes on; only the WEP settings are named as missed, and a
    // zeroed record takes their place below.
    if (!wep) missed = "the card's WEP settings (they do not open on this card)";
  } else {
    if (journal.adapterPresent) missed = "the card's settings (the card is not there)";
    // Drops whatever a probe of a different card filled in, then keeps just the journal's address.
    adapter = {};
    std::memcpy(adapter.macRecord.mac, journal.mac, sizeof journal.mac);
  }
  adapter.savedInfo = journal.savedInfo;
  adapter.savedWepInfo = wep.value_or(cardlib::WepRecord{});
  adapter.startConnection = journal.startConnection;

  join::PcNetwork pc = journal.pc;
  join::GatewaySelection selection;
  selection.chosenChannel = journal.chosenChannel;
  if (journal.flowInProgress) {
    // The run died inside a flow that may have moved the card or made a DHCP address static
    // before it could record so; putting back what start found is right either way.
    if (selection.chosenChannel == -1) selection.chosenChannel = 0;
    if (pc.dhcpInUse) pc.dhcpTurnedOff = true;
  }

  RecordedWindow recorded(window, journal.highSpeedMode);
  RestoreLeavePorts leave(ports, journal.display, missed);
  {
    // The inner block destroys the sequence and its join ports before ports, which they work
    // through, is shut down.
    LibraryJoinPorts joinPorts(ports, adapter);
    join::LeaveSequence sequence(
        join::JoinPorts{recorded, joinPorts.Card(), joinPorts, joinPorts, ports.Connections()},
        leave, adapter, pc, selection);
    // Run finishes before its text is appended, so a display failure noted during leaving comes
    // ahead of the sequence's own.
    AddMissed(missed, sequence.Run());
  }
  ports.Shutdown();
  return missed;
}

RestoreOutcome RestoreLeftNetwork(const std::string& journalPath, ProgramHost host,
                                  const ProgramSettings& settings) {
  // An empty path means no journal is kept, as when DefaultJournalPath finds no folder; the
  // outcome is then kNothing.
  if (journalPath.empty()) return {};
  const JournalFile file(journalPath);
  RestoreJournal journal;
  std::string error;
  RestoreOutcome outcome;
  switch (file.Read(journal, error)) {
    case JournalFile::ReadStatus::kNone:
      return outcome;
    case JournalFile::ReadStatus::kUnreadable:
      outcome.kind = RestoreOutcome::Kind::kUnreadable;
      outcome.detail = error;
      return outcome;
    case JournalFile::ReadStatus::kFound:
      break;
  }
  // Restored means that leaving ran, not that all of it worked; the exceptions are in detail.
  outcome.kind = RestoreOutcome::Kind::kRestored;
  outcome.detail = RestoreFromJournal(journal, std::move(host), settings);
  // The journal goes even when detail names something missed, so the next start does not try
  // again. A failed removal is added to the same text.
  if (!file.Remove(error)) {
    outcome.detail += (outcome.detail.empty() ? "" : "; ") + error;
  }
  return outcome;
}

bool KeepUnusableJournalAside(const std::string& journalPath, std::time_t now,
                              RestoreOutcome& outcome) {
  std::string error;
  // One of keptAs and notKeptAsideBecause is filled, and RestoreOutcomeLine chooses its ending by
  // which one it finds.
  if (const std::optional<std::string> aside = JournalFile(journalPath).SetAside(now, error)) {
    outcome.keptAs = *aside;
    return true;
  }
  outcome.notKeptAsideBecause = error;
  return false;
}

std::string RestoreOutcomeLine(const RestoreOutcome& outcome) {
  switch (outcome.kind) {
    case RestoreOutcome::Kind::kNothing:
      return {};
    case RestoreOutcome::Kind::kRestored:
      // With a missing card this ends in ", except the card's settings (the card is not there)".
      return "showcast: restored the PC's network left by a run that ended without leaving" +
             (outcome.detail.empty() ? std::string() : ", except " + outcome.detail);
    case RestoreOutcome::Kind::kUnreadable: {
      std::string line =
          "showcast: cannot restore the PC's network from the restore journal: " + outcome.detail;
      // When KeepUnusableJournalAside has not run, both texts are empty and the line ends after
      // the reason.
      if (!outcome.keptAs.empty()) {
        line += "; it is kept as " + outcome.keptAs +
                ", which no run overwrites: once it can be read, SHOWCAST_RESTORE_JOURNAL='" +
                outcome.keptAs + "' showcast --restore puts the PC back from it";
      } else if (!outcome.notKeptAsideBecause.empty()) {
        line += "; it stays where it is (" + outcome.notKeptAsideBecause +
                "), and this run keeps no journal";
      }
      return line;
    }
  }
  return {};
}

}  // namespace showcast::app

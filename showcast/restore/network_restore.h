// Putting the PC back after a run that ended without leaving: the card library is probed and the
// adapter opened as start-up does, then the exit's own leaving runs over what the run's journal
// recorded.
#pragma once

#include <ctime>
#include <string>

#include "showcast/restore/restore_journal.h"
#include "showcast/startup/program_libraries.h"

namespace showcast::app {

// How a restore at the start went.
struct RestoreOutcome {
  enum class Kind { kNothing, kRestored, kUnreadable };
  Kind kind = Kind::kNothing;
  // For kRestored, what could not be put back (empty when everything was); for kUnreadable, why.
  std::string detail;
  // For kUnreadable at a start: where the journal was kept aside, or why it could not be.
  std::string keptAs;
  std::string notKeptAsideBecause;
};

// Runs leaving over `journal` with ports of its own, ended before it returns; what could not be
// put back, empty when everything was.
std::string RestoreFromJournal(const RestoreJournal& journal, ProgramHost host,
                               const ProgramSettings& settings);

// Restores the PC from the journal at `journalPath` when there is one, then removes it; an
// unreadable journal is left in place.
RestoreOutcome RestoreLeftNetwork(const std::string& journalPath, ProgramHost host,
                                  const ProgramSettings& settings);

// For a start that found the journal unusable: keeps it aside, where no run overwrites it, and
// notes in `outcome` where it went or why it stays; false when it stays in the way, and then the
// run must keep no journal of its own there.
bool KeepUnusableJournalAside(const std::string& journalPath, std::time_t now,
                              RestoreOutcome& outcome);

// The line that tells the user what the restore did; empty for kNothing.
std::string RestoreOutcomeLine(const RestoreOutcome& outcome);

}  // namespace showcast::app

// Putting an X display back in the mode a run that ended without leaving had found it in.
#pragma once

#include <string>

#include "showcast/restore/restore_journal.h"

namespace showcast::app {

// Switches the journal's X display back to its start mode when it shows another size or depth;
// what could not be put back, naming the display and why, or empty when it shows that mode now.
std::string RestoreJournalDisplay(const JournalDisplay& display);

}  // namespace showcast::app

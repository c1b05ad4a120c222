// The overwrite question of a batch run, with the answers that hold for the
// rest of the run.
#pragma once

#include <string>

#include "dialogs/dialogs.h"

namespace kelvane {

// Owned by the run: Yes to All and No to All are cleared when a run starts
// and passed to every question of it; Cancel is set by each question.
struct TOverwriteAnswers {
    bool yesToAll = false;
    bool noToAll = false;
    bool cancel = false;
};

// True to go ahead and write `fileName`. Asks only when the file exists and
// neither No to All (tested first) nor Yes to All decides it, with the five
// answers "&Yes", "&No", "Cancel", "N&o to All", "Yes to &All"; Esc or
// closing the box is Cancel, which returns true with `cancel` set.
bool ConfirmOverwrite(TDialogs& dialogs, const std::string& fileName, TOverwriteAnswers& answers);

}  // namespace kelvane

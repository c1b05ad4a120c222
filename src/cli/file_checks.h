// Which files tovik-cli agrees to read and write, decided before any of them
// is opened: opening a named pipe or a terminal may block for ever, so every
// check here looks with stat only.
//
// Each check returns why a name is refused, as the rest of a "tovik-cli: "
// line, or nothing when the name may be used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace kelvane::cli {

using Refusal = std::optional<std::string>;

// The damaged file must be a regular file or a block device (read as one),
// the output a regular file or a name not taken yet. A damaged file that
// cannot be looked at is left to the repair to report.
Refusal RepairRefusal(const RepairJob& job);

// In a batch, an output must not be a damaged file of the same batch: it
// would be overwritten before its own repair reads it.
Refusal BatchTargetRefusal(const RepairJob& job, const std::vector<RepairJob>& batch);

// The --log file must be a regular file or a new name, and none of the
// run's damaged files or outputs.
Refusal LogRefusal(const std::string& log, const std::vector<RepairJob>& jobs);

}  // namespace kelvane::cli

// Which files tovik-cli agrees to read and write, decided before any of them
// is opened: opening a named pipe or a terminal may block for ever, so every
// check here looks with stat only.
//
// Each check returns why a name is refused, as the rest of a "tovik-cli: "
// line, or nothing when the name may be used.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"

namespace kelvane::cli {

using TRefusal = std::optional<std::string>;

// One file under both names: the same device and inode (hard and symbolic
// links included), or, while a name is not taken, the same resolved path.
bool SameFile(const std::string& a, const std::string& b);

// The damaged file must be a regular file or a block device (read as one),
// or "-" (standard input). One that cannot be looked at is left to the
// repair to report.
TRefusal SourceRefusal(const std::string& source);

// SourceRefusal, and the output must be a regular file or a name not taken
// yet, or "-" (standard output).
TRefusal RepairRefusal(const TRepairJob& job);

// The damaged files of a batch as they stand when it starts, looked up by
// any name with `SameFile`'s rule at the cost of one stat, however long the
// batch.
class TBatchSources {
public:
    explicit TBatchSources(const std::vector<TRepairJob>& batch);
    bool Holds(const std::string& name) const;

private:
    std::set<std::pair<dev_t, ino_t>> files_;         // those that exist
    std::set<std::filesystem::path> paths_;           // all, resolved
    std::set<std::filesystem::path> pathsOfMissing_;  // those not there
};

// In a batch, an output must not be a damaged file of the same batch: it
// would be overwritten before its own repair reads it.
TRefusal BatchTargetRefusal(const TRepairJob& job, const TBatchSources& sources);

// A folder the run writes into (the temporary folder, the output folder)
// must be a folder this user may write in; with `create`, a missing one is
// made first. `role` says what it is for: "the temporary folder".
TRefusal FolderRefusal(const std::string& name, const std::string& role, bool create);

// A file the run saves beside its repairs (--log, --report) must be a
// regular file, a new name, a character device or a pipe ("-" is standard
// output), and none of the run's damaged files or outputs. `role` says what it is for: "the log", "the report".
TRefusal SideFileRefusal(const std::string& name, const std::string& role, const std::vector<TRepairJob>& jobs);

}  // namespace kelvane::cli

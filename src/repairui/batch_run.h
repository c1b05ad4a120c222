// A batch run over the rows of the batch list: each damaged file repaired
// into its fixed name, after the overwrite question whose Yes to All and No
// to All hold for the rest of the run.
#pragma once

#include <memory>
#include <string>

#include "engine/repair_host.h"
#include "repairui/repair_result.h"

namespace kelvane {

class TDialogs;

// What a row's status column shows.
inline constexpr const char* kStatusNotRepaired = "Not Repaired";
inline constexpr const char* kStatusSuccessful = "Successful";
inline constexpr const char* kStatusFailed = "Failed";
inline constexpr const char* kStatusAborted = "Aborted";

// The rows as the run sees them. The run walks the rows counted when it
// starts, so the list must not change while it runs.
class TBatchRows {
public:
    virtual ~TBatchRows() = default;
    virtual int RowCount() const = 0;
    virtual std::string Source(int row) const = 0;
    virtual void SetTarget(int row, const std::string& target) = 0;
    virtual void SetStatus(int row, const std::string& status) = 0;
    // What the last pass over the row did to each entry.
    virtual void SetResult(int row, std::shared_ptr<const TRepairResult> result) = 0;
};

// Repairs the rows in order until all are done, RepairRunning is found
// false, or the overwrite question is cancelled; returns how many were
// repaired. A row whose output the user chose to keep keeps its status.
// The caller sets RepairRunning before and clears it after; the run writes
// nothing to the log of its own. `results` hears of each pass (it is the
// host's report) and gives each row that was repaired its result.
int RunBatch(TBatchRows& rows, TDialogs& dialogs, TRepairHost& host, TResultCollector& results,
             const TProgressProc& progress);

}  // namespace kelvane

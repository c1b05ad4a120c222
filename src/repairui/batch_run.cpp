#include "repairui/batch_run.h"

#include "engine/file_name_rules.h"
#include "engine/repair_command.h"
#include "platform/events.h"
#include "repairui/overwrite_prompt.h"

namespace kelvane {

int RunBatch(TBatchRows& rows, TDialogs& dialogs, TRepairHost& host, TResultCollector& results,
             const TProgressProc& progress) {
    TOverwriteAnswers answers;
    int repaired = 0;
    // A pass over a small file may end before it ever lets the window's
    // events through; between rows the window gets its turn as often as
    // within one pass, so a Stop click is seen between any two files.
    TEventsPacer pacer;
    const int count = rows.RowCount();
    for (int row = 0; row < count; ++row) {
        pacer.Tick();
        if (!host.RepairRunning.load()) break;
        const std::string source = rows.Source(row);
        const std::string target = GetFixedFileName(source);
        rows.SetTarget(row, target);
        const bool mayWrite = ConfirmOverwrite(dialogs, target, answers);
        if (answers.cancel) break;
        if (!mayWrite) continue;
        results.Begin(source, target);
        const bool salvaged = SalvageToFile(host, source, target, progress);
        rows.SetResult(row, results.End(salvaged));
        if (salvaged) {
            rows.SetStatus(row, kStatusSuccessful);
            ++repaired;
        } else {
            rows.SetStatus(row, host.RepairRunning.load() ? kStatusFailed : kStatusAborted);
        }
    }
    return repaired;
}

}  // namespace kelvane

/*
 * Frames a repair with log lines and timing around a callback, and separately runs the salvage
 * pass and sets the mode of its output.
 */
#include "engine/repair_command.h"

#include <sys/stat.h>

#include <chrono>

#include "engine/file_name_rules.h"
#include "engine/repair_report.h"
#include "engine/salvage_pass.h"

namespace kelvane {

TFramedOutcome RunFramedRepair(TRepairLog& log, const std::string& source, const std::string& target,
                               const std::function<bool()>& mayOverwrite, const std::function<bool()>& salvage) {
    log.Append("Start repairing file '" + source + "'");
    log.Append(kLogSeparator);
    struct stat st {};
    // The question is put before salvage runs, so declining leaves the target as it was.
    if (stat(target.c_str(), &st) == 0 && !mayOverwrite()) {
        log.Append(kLogSeparator);
        log.Append("Repair process is aborted.");
        return TFramedOutcome::kDeclined;
    }
    // The clock starts after the question, so the wait for an answer is not counted; a steady
    // clock ignores changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const bool repaired = salvage();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    log.Append(kLogSeparator);
    log.Append(ConsumedTimeLine(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    log.Append(kLogSeparator);
    return repaired ? TFramedOutcome::kRepaired : TFramedOutcome::kFailed;
}

bool SalvageToFile(TRepairHost& host, const std::string& source, const std::string& target,
                   const TProgressProc& progress) {
    const bool repaired = SalvagePass(host, source, target, progress);
    // A trial or a streamed output does not take the target's name, so chmod would change a file
    // this pass did not write.
    const bool named = !host.Output.trial && host.Output.streamTo < 0;
    if (repaired && named && IsFileExt(target, ".EXE")) chmod(target.c_str(), 0755);
    return repaired;
}

}  // namespace kelvane

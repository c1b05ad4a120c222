/*
 * Sets up a host, runs SalvagePass on it and gathers what comes back through its callbacks.
 * Entries, errors and progress go straight into the RepairRun during the pass; the result and log
 * lines are added once it returns.
 */
#include "support/repair_run.h"

#include "engine/salvage_pass.h"
#include "platform/exceptions.h"

namespace kelvane::test {
namespace {

class TReportCollector : public TRepairReport {
public:
    explicit TReportCollector(std::vector<TEntryReport>& entries) : entries_(entries) {}
    void Entry(const TEntryReport& entry) override { entries_.push_back(entry); }

private:
    // Refers to the caller's vector, which must outlive the collector.
    std::vector<TEntryReport>& entries_;
};

}  // namespace

TSetting BareOptions() {
    TSetting options;
    options.CrossRef = false;
    options.FixCRC = false;
    options.RepairGap = false;
    options.TempDir = "/tmp/";
    return options;
}

TSetting DefaultOptions(const std::string& tempDir) {
    TSetting options;
    // The other settings keep the defaults TSetting gives them.
    options.TempDir = tempDir;
    return options;
}

RepairRun RunRepair(const std::string& source, const std::string& target, const TSetting& options,
                    const std::function<void(TRepairHost&, int value, int kind)>& onProgress,
                    size_t spillMemoryLimit) {
    RepairRun run;
    TRepairLogLines log;
    TRepairHost host;
    host.Options = options;
    host.RepairLog = &log;
    // Set before the pass starts, since clearing this flag is how onProgress stops it.
    host.RepairRunning.store(true);
    host.SpillMemoryLimit = spillMemoryLimit;
    // The host holds plain pointers to this and to the log, so both must live until SalvagePass
    // returns.
    TReportCollector reports(run.entries);
    host.Report = &reports;
    host.ShowError = [&run](const Exception& e) { run.errors.push_back(e.Message()); };
    const TProgressProc progress = [&](uint8_t value, uint8_t kind) {
        run.progress.emplace_back(value, kind);
        // Called after the value is recorded, so the call that stops the pass is in the list too.
        if (onProgress) onProgress(host, value, kind);
    };
    run.result = SalvagePass(host, source, target, progress);
    run.log = log.Lines();
    return run;
}

}  // namespace kelvane::test

// tovik-cli: the repair engine without a window. It prints the repair log as
// the pass writes it, shows a gauge on a terminal, and turns Ctrl-C, SIGTERM
// and SIGHUP into the window's Stop: the pass winds up and still writes its
// central directory.
//
// Every file is checked before anything is opened or written, and every text
// reaches the terminal through TerminalText: names come from damaged files.
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/damage_summary.h"
#include "cli/file_checks.h"
#include "cli/saved_file.h"
#include "cli/terminal_gauge.h"
#include "engine/repair_command.h"
#include "engine/repair_report.h"
#include "platform/exceptions.h"
#include "platform/stop_signals.h"
#include "platform/terminal_text.h"
#include "version.h"

namespace kelvane::cli {

namespace {

// A stop by signal N exits with kSignalBase + N: 130 for Ctrl-C. A script
// tells by kSomeInDoubt that the output was written but not every entry in
// it came through whole (damaged, cut off or not verifiable).
enum TExitStatus { kAllRepaired = 0, kSomeFailed = 1, kUsageError = 2, kSomeInDoubt = 3, kSignalBase = 128 };

// The status of a run from what happened to its files.
TExitStatus StatusOf(bool allRepaired, bool allCameThrough) {
    if (!allRepaired) return kSomeFailed;
    return allCameThrough ? kAllRepaired : kSomeInDoubt;
}

void SayError(const std::string& text) { std::cerr << TerminalText("tovik-cli: " + text) << '\n'; }

void ShowError(const Exception& e) {
    SayError(e.Cause().empty() ? e.Message() : e.Message() + " (" + e.Cause() + ")");
}

// Prints each log line as it comes, and hands it to the --log copy as it is.
class TPrintedLog : public TRepairLog {
public:
    TPrintedLog(bool quiet, TTerminalGauge& gauge, TSavedFile* copy) : quiet_(quiet), gauge_(gauge), copy_(copy) {}

    void Append(const std::string& line) override {
        if (!quiet_) {
            gauge_.Erase();
            std::cout << TerminalText(line) << '\n' << std::flush;
        }
        if (copy_ != nullptr) copy_->Append(line);
    }

private:
    bool quiet_;
    TTerminalGauge& gauge_;
    TSavedFile* copy_;
};

bool FileExists(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0;
}

// May the existing output be replaced? Asks on a terminal; refuses without one.
bool MayOverwrite(const std::string& target, TOverwrite rule, TTerminalGauge& gauge) {
    if (!FileExists(target) || rule == TOverwrite::kForce) return true;
    if (rule == TOverwrite::kNever) {
        SayError("'" + target + "' exists; not overwritten (-n)");
        return false;
    }
    if (!isatty(STDIN_FILENO)) {
        SayError("'" + target + "' exists; use -f to overwrite it");
        return false;
    }
    gauge.Erase();
    std::cerr << TerminalText("The file '" + target + "' has already existed. Overwrite it? [y/N] ") << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

class TRepairer {
public:
    TRepairer(const TCliOptions& options, TRepairHost& host, TPrintedLog& log, TTerminalGauge& gauge,
             TDamageSummary& summary)
        : options_(options), host_(host), log_(log), gauge_(gauge), summary_(summary) {}

    // One damaged file with the single-file command's framing lines.
    TExitStatus RepairOne(const TRepairJob& job) {
        const auto outcome = RunFramedRepair(
            log_, job.source, job.target, [&] { return MayOverwrite(job.target, options_.overwrite, gauge_); },
            [&] {
                summary_.Begin(job);
                return Salvage(job);
            });
        if (outcome == TFramedOutcome::kDeclined) return kSomeFailed;
        const bool repaired = outcome == TFramedOutcome::kRepaired;
        const bool stopped = !host_.RepairRunning.load();
        for (const auto& line : RepairResultLines(job.source, job.target, repaired, stopped)) log_.Append(line);
        summary_.End(repaired, options_.quiet ? nullptr : &std::cout);
        return StatusOf(repaired && !stopped, summary_.AllCameThrough());
    }

    // Each damaged file to its fixed name; the log gets the passes' lines only.
    TExitStatus RepairBatch() {
        int repairedCount = 0;
        bool allRepaired = true;
        bool allCameThrough = true;
        const TBatchSources sources(options_.jobs);
        for (const auto& job : options_.jobs) {
            if (!host_.RepairRunning.load()) break;
            const bool repaired = RepairInBatch(job, sources);
            repairedCount += repaired ? 1 : 0;
            allRepaired = allRepaired && repaired;
            allCameThrough = allCameThrough && (!repaired || summary_.AllCameThrough());
        }
        std::cerr << repairedCount << " file(s) repaired successfully\n";
        return StatusOf(allRepaired, allCameThrough);
    }

private:
    // One file of a batch, its result told on one line. A refused file does
    // not hold up the others.
    bool RepairInBatch(const TRepairJob& job, const TBatchSources& sources) {
        auto refusal = RepairRefusal(job);
        if (!refusal) refusal = BatchTargetRefusal(job, sources);
        if (refusal) {
            SayError(*refusal);
            return false;
        }
        if (!MayOverwrite(job.target, options_.overwrite, gauge_)) return false;
        summary_.Begin(job);
        const bool repaired = Salvage(job);
        summary_.End(repaired, nullptr);
        const char* status = repaired ? "Successful" : host_.RepairRunning.load() ? "Failed" : "Aborted";
        SayError(job.source + " -> " + job.target + ": " + status + (repaired ? " (" + summary_.TotalsLine() + ")" : ""));
        return repaired;
    }

    bool Salvage(const TRepairJob& job) {
        const TProgressProc progress = [this](uint8_t value, uint8_t kind) { gauge_.Progress(value, kind); };
        const bool repaired = SalvageToFile(host_, job.source, job.target, progress);
        gauge_.Erase();
        return repaired;
    }

    const TCliOptions& options_;
    TRepairHost& host_;
    TPrintedLog& log_;
    TTerminalGauge& gauge_;
    TDamageSummary& summary_;
};

// What can be refused before the run starts: a single file's source and
// target, and the names of the log and the report against every file of the
// run and each other.
TRefusal RunRefusal(const TCliOptions& options) {
    if (!options.batch) {
        if (auto refusal = RepairRefusal(options.jobs.front())) return refusal;
    }
    if (const std::string& folder = options.setting.RescueFolder; !folder.empty()) {
        struct stat st;
        if (mkdir(folder.c_str(), 0777) != 0 && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            return "cannot rescue into '" + folder + "': it is no folder";
        }
    }
    if (options.logFile) {
        if (auto refusal = SideFileRefusal(*options.logFile, "the log", options.jobs)) return refusal;
    }
    if (options.reportFile) {
        if (auto refusal = SideFileRefusal(*options.reportFile, "the report", options.jobs)) return refusal;
        if (options.logFile && SameFile(*options.logFile, *options.reportFile)) {
            return "cannot save the report to '" + *options.reportFile + "': it is the log";
        }
    }
    return std::nullopt;
}

int Run(const TCliOptions& options) {
    if (const auto refusal = RunRefusal(options)) {
        SayError(*refusal);
        return kSomeFailed;
    }
    std::optional<TSavedFile> savedLog;
    std::optional<TSavedFile> savedReport;
    try {
        if (options.logFile) savedLog.emplace(*options.logFile, "\r\n");
        if (options.reportFile) savedReport.emplace(*options.reportFile, "\n");
    } catch (const Exception& e) {
        ShowError(e);
        return kSomeFailed;
    }
    TDamageSummary summary(savedReport ? &*savedReport : nullptr);
    TTerminalGauge gauge(isatty(STDERR_FILENO) != 0);
    TPrintedLog log(options.quiet, gauge, savedLog ? &*savedLog : nullptr);
    TRepairHost host;
    host.Options = options.setting;
    host.RescueOptions = options.rescue;
    host.RepairLog = &log;
    host.Report = &summary;
    host.ShowError = [&gauge](const Exception& e) {
        gauge.Erase();
        ShowError(e);
    };
    host.RepairRunning.store(true);
    const TStopSignals signals(host.RepairRunning);

    TRepairer repairer(options, host, log, gauge, summary);
    int status = options.batch ? repairer.RepairBatch() : repairer.RepairOne(options.jobs.front());
    summary.Finish();
    try {
        if (savedLog) savedLog->Save();
        if (savedReport) savedReport->Save();
    } catch (const Exception& e) {
        ShowError(e);
        status = kSomeFailed;
    }
    return signals.Caught() != 0 ? kSignalBase + signals.Caught() : status;
}

}  // namespace

}  // namespace kelvane::cli

int main(int argc, char** argv) {
    using namespace kelvane::cli;
    std::string error;
    const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        SayError(error);
        std::cerr << '\n' << kUsage;
        return kUsageError;
    }
    if (options->help) {
        std::cout << kUsage;
        return kAllRepaired;
    }
    if (options->version) {
        std::cout << "tovik-cli (Kelvane) " << kelvane::kVersion << '\n';
        return kAllRepaired;
    }
    return Run(*options);
}

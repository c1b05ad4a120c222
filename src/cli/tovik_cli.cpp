// tovik-cli: the repair engine without a window. It prints the repair log as
// the pass writes it, shows a gauge on a terminal, and turns Ctrl-C, SIGTERM
// and SIGHUP into the window's Stop: the pass winds up and still writes its
// central directory.
//
// Standard output carries data when it is asked for (the repaired archive,
// the report) and the log otherwise; a reader that goes away never costs the
// repair, only the text, and the status says so.
//
// Every file is checked before anything is opened or written, and every text
// reaches the terminal through TerminalText: names come from damaged files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_workers.h"
#include "cli/cli_options.h"
#include "cli/console_channel.h"
#include "cli/damage_summary.h"
#include "cli/file_checks.h"
#include "cli/recorded_repair.h"
#include "cli/saved_file.h"
#include "cli/standard_input.h"
#include "cli/terminal_gauge.h"
#include "engine/file_name_rules.h"
#include "engine/repair_command.h"
#include "engine/repair_report.h"
#include "engine/verify_ahead.h"
#include "platform/exceptions.h"
#include "platform/program_arguments.h"
#include "platform/stop_signals.h"
#include "platform/terminal_text.h"
#include "version.h"

namespace kelvane::cli {

namespace {

// A stop by signal N exits with kSignalBase + N: 130 for Ctrl-C. A script
// tells by kSomeInDoubt that the output was written but not every entry in
// it came through whole (damaged, cut off or not verifiable), and by
// kTextLost that the repairs are done but the log or the report is not
// whole. A test (--test) exits kAllRepaired for a sound archive,
// kSomeInDoubt for one a repair would mend, kSomeFailed for a hopeless one.
enum TExitStatus {
    kAllRepaired = 0, kSomeFailed = 1, kUsageError = 2, kSomeInDoubt = 3, kTextLost = 4, kSignalBase = 128
};

TConsoleChannel gStandardError(STDERR_FILENO);

void SayError(const std::string& text) { gStandardError.WriteLine(TerminalText("tovik-cli: " + text)); }

// Prints each log line as it comes, and hands it to the --log copy as it is.
class TPrintedLog : public TRepairLog {
public:
    TPrintedLog(TConsoleChannel* out, TTerminalGauge& gauge, TSavedFile* copy) : out_(out), gauge_(gauge), copy_(copy) {}

    void Append(const std::string& line) override {
        if (out_ != nullptr) {
            gauge_.Erase();
            out_->WriteLine(TerminalText(line));
        }
        if (copy_ != nullptr) copy_->Append(line);
    }
    // Where the lines are printed; null with -q.
    TConsoleChannel* Channel() const { return out_; }

private:
    TConsoleChannel* out_;
    TTerminalGauge& gauge_;
    TSavedFile* copy_;
};

bool FileExists(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0;
}

// Where a notice for the user goes: at once, or held for a file's turn.
using TSay = std::function<void(const std::string& text)>;

// Whether a file may ever be asked about: only on a terminal, without -f or -n.
bool MayAsk(const TCliOptions& options) {
    return !options.test && options.overwrite == TOverwrite::kAsk && isatty(STDIN_FILENO);
}

// May the existing output be replaced? Asks on a terminal; refuses without
// one, telling `say` why.
bool MayOverwrite(const std::string& target, TOverwrite rule, TTerminalGauge& gauge, const TSay& say) {
    if (target == kStandardStream || !FileExists(target) || rule == TOverwrite::kForce) return true;
    if (rule == TOverwrite::kNever) {
        say("'" + target + "' exists; not overwritten (-n)");
        return false;
    }
    if (!isatty(STDIN_FILENO)) {
        say("'" + target + "' exists; use -f to overwrite it");
        return false;
    }
    gauge.Erase();
    gStandardError.Write(TerminalText("The file '" + target + "' has already existed. Overwrite it? [y/N] "));
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// What a test tells of a file, as the log's last line.
std::string TestResultLine(const std::string& source, const TFileOutcome& outcome) {
    if (outcome.outcome == "sound") return "The file '" + source + "' is sound: a repair would find nothing to mend.";
    if (outcome.outcome == "repairable") {
        return "The file '" + source + "' is damaged: a repair would salvage what the summary lists.";
    }
    if (outcome.outcome == "stopped") return "User aborts the repair process";
    return "The file '" + source + "' cannot be repaired: nothing could be salvaged.";
}

TExitStatus StatusOf(const TFileOutcome& outcome) {
    const std::string& o = outcome.outcome;
    if (o == "repaired" || o == "sound") return kAllRepaired;
    if (o == "damaged" || o == "repairable") return kSomeInDoubt;
    return kSomeFailed;
}

// The status of a run of several files: the gravest of theirs.
TExitStatus Graver(TExitStatus a, TExitStatus b) {
    const auto rank = [](TExitStatus s) { return s == kSomeFailed ? 2 : s == kSomeInDoubt ? 1 : 0; };
    return rank(a) >= rank(b) ? a : b;
}

// The counts of a batch's last line.
struct TBatchCounts {
    int good = 0;     // repaired whole, or sound
    int doubt = 0;    // repaired with damage, or repairable
    int failed = 0;   // failed, refused, stopped, or hopeless

    void Add(const TFileOutcome& outcome) {
        const TExitStatus status = StatusOf(outcome);
        (status == kAllRepaired ? good : status == kSomeInDoubt ? doubt : failed) += 1;
    }
    std::string Line(bool test) const {
        if (test) {
            return std::to_string(good) + " sound, " + std::to_string(doubt) + " repairable, " +
                   std::to_string(failed) + " hopeless";
        }
        return std::to_string(good) + " repaired, " + std::to_string(doubt) + " damaged, " + std::to_string(failed) +
               " failed";
    }
};

class TRepairer {
public:
    TRepairer(const TCliOptions& options, TRepairHost& host, TPrintedLog& log, TTerminalGauge& gauge,
              TDamageSummary& summary, TConsoleChannel& lines)
        : options_(options), host_(host), log_(log), gauge_(gauge), summary_(summary), lines_(lines) {
        host_.ShowError = [this](const Exception& e) { ShowErrorText(ErrorText(e)); };
    }

    // One damaged file with the single-file command's framing lines.
    TExitStatus RepairOne(const TRepairJob& job) {
        lastError_.clear();
        std::optional<TStandardInput> input;
        std::string sourceName = job.source;
        if (job.source == kStandardStream) {
            try {
                input.emplace(options_.setting.TempDir);
            } catch (const Exception& e) {
                SayError(ErrorText(e));
                return kSomeFailed;
            }
            sourceName = input->Name();
        }
        TFileOutcome outcome;
        bool repaired = false;
        host_.Output.keepExisting = options_.overwrite != TOverwrite::kForce;
        const auto framed = RunFramedRepair(
            log_, job.source, job.target,
            [&] {
                const std::optional<bool> keep = KeepsExisting(job.target, SayError);
                if (keep) host_.Output.keepExisting = *keep;
                return keep.has_value();
            },
            [&] {
                outcome = Salvage(job, sourceName, 1, 1, repaired);
                return repaired;
            });
        if (framed == TFramedOutcome::kDeclined) return kSomeFailed;
        if (options_.test) {
            log_.Append(TestResultLine(job.source, outcome));
        } else {
            for (const auto& line : RepairResultLines(job.source, job.target, repaired, outcome.outcome == "stopped")) {
                log_.Append(line);
            }
        }
        if (!EndSummary(outcome, log_.Channel())) return kSomeFailed;
        return StatusOf(outcome);
    }

    // Each damaged file to its fixed name; the log gets the passes' lines
    // only, a line per file tells what became of it, the last the counts.
    TExitStatus RepairBatch() {
        TBatchCounts counts;
        for (const auto& name : options_.alreadyFixed) {
            const TFileOutcome skipped{"skipped", "its name already ends in _fixed; name it alone to repair it"};
            SayError("skipping '" + name + "': " + skipped.reason);
            summary_.Begin({name, ""});
            EndSummary(skipped, nullptr);
        }
        TExitStatus status = kAllRepaired;
        // A skipped file is still one the user named: no output may replace it.
        std::vector<TRepairJob> named = options_.jobs;
        for (const auto& name : options_.alreadyFixed) named.push_back({name, ""});
        const TBatchSources sources(named);
        const int32_t threads = VerifyingThreads(options_.setting.Threads);
        if (threads > 1 && options_.jobs.size() > 1 && !MayAsk(options_)) return RepairBatchInParallel(sources, threads);
        for (size_t i = 0; i < options_.jobs.size() && host_.RepairRunning.load(); ++i) {
            const TRepairJob& job = options_.jobs[i];
            const TFileOutcome outcome = RepairInBatch(job, sources, i + 1);
            counts.Add(outcome);
            status = Graver(status, StatusOf(outcome));
            lines_.WriteLine(TerminalText(BatchLine(job, outcome)));
        }
        lines_.WriteLine(counts.Line(options_.test));
        return status;
    }

private:
    // The batch with the passes of several files running at once: every
    // question is settled first (none may be asked: see MayAsk), what each
    // check said waits for its file's turn, and the turns go in order. After
    // a Stop, the files whose passes had begun still take their turns.
    TExitStatus RepairBatchInParallel(const TBatchSources& sources, int32_t threads) {
        std::vector<TBatchDecision> decisions;
        std::vector<TBatchWorkers::TFile> files;
        for (const TRepairJob& job : options_.jobs) {
            TBatchDecision decision;
            const auto hold = [&decision](const std::string& text) { decision.said.push_back(text); };
            decision.keepExisting = DecideBatchFile(job, sources, hold);
            files.push_back({job, decision.keepExisting});
            decisions.push_back(std::move(decision));
        }
        TBatchWorkers workers(std::move(files), options_.setting, options_.rescue, options_.test, host_.RepairRunning,
                              threads);
        TBatchCounts counts;
        TExitStatus status = kAllRepaired;
        for (size_t i = 0; i < options_.jobs.size() && (host_.RepairRunning.load() || workers.Started(i)); ++i) {
            const TRepairJob& job = options_.jobs[i];
            lastError_.clear();
            for (const std::string& text : decisions[i].said) SayError(text);
            TFileOutcome outcome;
            if (!decisions[i].keepExisting) {
                outcome = Refuse(job, decisions[i].said.back());
            } else {
                summary_.Begin(job);
                StartGauge(job.source, i + 1, options_.jobs.size());
                const TFileSinks sinks{&log_, &summary_, [this](const std::string& text) { ShowErrorText(text); },
                                       [this](uint8_t value, uint8_t kind) { gauge_.Progress(value, kind); }};
                const bool repaired = workers.Finish(i, sinks);
                gauge_.Erase();
                outcome = Concluded(OutcomeOf(repaired));
            }
            counts.Add(outcome);
            status = Graver(status, StatusOf(outcome));
            lines_.WriteLine(TerminalText(BatchLine(job, outcome)));
        }
        lines_.WriteLine(counts.Line(options_.test));
        return status;
    }

    // What the checks before a batch file's pass said, and what they decided.
    struct TBatchDecision {
        std::vector<std::string> said;     // the refusal's reason last
        std::optional<bool> keepExisting;  // nothing: refused
    };

    // The checks before a batch file's pass, telling `say` of a refusal;
    // nothing when refused, else whether the repair keeps what takes the
    // target's name meanwhile (KeepsExisting).
    std::optional<bool> DecideBatchFile(const TRepairJob& job, const TBatchSources& sources, const TSay& say) {
        auto refusal = options_.test ? SourceRefusal(job.source) : RepairRefusal(job);
        if (!refusal && !options_.test) refusal = BatchTargetRefusal(job, sources);
        std::optional<bool> keep;
        if (!refusal) keep = KeepsExisting(job.target, say);
        if (!refusal && !keep) refusal = "'" + job.target + "' exists";
        if (refusal) say(*refusal);
        return refusal ? std::nullopt : keep;
    }

    TFileOutcome Refuse(const TRepairJob& job, const std::string& reason) {
        summary_.Begin(job);
        EndSummary({"refused", reason}, nullptr);
        return {"refused", reason};
    }

    // Closes a batch file's summary; a file whose lines were lost failed.
    TFileOutcome Concluded(const TFileOutcome& outcome) {
        return EndSummary(outcome, nullptr) ? outcome : TFileOutcome{"failed", lastError_};
    }

    void ShowErrorText(const std::string& text) {
        gauge_.Erase();
        lastError_ = text;
        SayError(text);
    }

    // The overwrite question, answered once: nothing when declined (`say`
    // told why); otherwise whether the repair must keep what takes the
    // target's name meanwhile. A Yes (or -f) lets it replace what has the
    // name; otherwise the name must still be free when the repair is linked
    // into place.
    std::optional<bool> KeepsExisting(const std::string& target, const TSay& say) {
        const bool keep = options_.overwrite != TOverwrite::kForce;
        if (options_.test) return keep;
        const bool existed = target != kStandardStream && FileExists(target);
        if (!MayOverwrite(target, options_.overwrite, gauge_, say)) return std::nullopt;
        return keep && !existed;
    }

    // One file of a batch. A refused file does not hold up the others.
    TFileOutcome RepairInBatch(const TRepairJob& job, const TBatchSources& sources, size_t number) {
        lastError_.clear();
        TRefusal refusal;
        const std::optional<bool> keep =
            DecideBatchFile(job, sources, [&refusal](const std::string& text) {
                SayError(text);
                refusal = text;
            });
        if (!keep) return Refuse(job, *refusal);
        host_.Output.keepExisting = *keep;
        bool repaired = false;
        return Concluded(Salvage(job, job.source, number, options_.jobs.size(), repaired));
    }

    std::string BatchLine(const TRepairJob& job, const TFileOutcome& outcome) const {
        const std::string head = options_.test ? job.source : job.source + " -> " + job.target;
        const std::string totals = " (" + summary_.Totals().Line() + ")";
        const TExitStatus status = StatusOf(outcome);
        if (status == kSomeFailed) {
            return head + ": " + outcome.outcome + (outcome.reason.empty() ? "" : ": " + outcome.reason);
        }
        return head + ": " + outcome.outcome + totals;
    }

    // The pass on one file, and what became of it.
    // `repaired` tells whether an output was made (also after a Stop).
    TFileOutcome Salvage(const TRepairJob& job, const std::string& sourceName, size_t number, size_t count,
                         bool& repaired) {
        summary_.Begin(job);
        StartGauge(sourceName, number, count);
        const TProgressProc progress = [this](uint8_t value, uint8_t kind) { gauge_.Progress(value, kind); };
        host_.Output.streamTo = job.target == kStandardStream ? STDOUT_FILENO : -1;
        repaired = SalvageToFile(host_, sourceName, job.target, progress);
        gauge_.Erase();
        return OutcomeOf(repaired);
    }

    // The gauge for file `number` of `count`.
    void StartGauge(const std::string& sourceName, size_t number, size_t count) {
        struct stat st {};
        gauge_.StartFile(stat(sourceName.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0, number, count);
    }

    TFileOutcome OutcomeOf(bool repaired) const {
        if (!host_.RepairRunning.load()) return {"stopped", "stopped by a signal", repaired};
        TFileOutcome outcome = RepairOutcome(repaired, summary_.Totals(), lastError_);
        if (!options_.test) return outcome;
        if (!repaired) return {"hopeless", outcome.reason};
        if (summary_.Sound()) return {"sound", "", true};
        if (summary_.Totals().AllCameThrough()) return {"repairable", "the archive's structure needs mending", true};
        outcome.outcome = "repairable";
        return outcome;
    }

    // Closes the file's summary; false (and told) when its lines were lost.
    bool EndSummary(const TFileOutcome& outcome, TConsoleChannel* out) {
        try {
            summary_.End(outcome, out);
            return true;
        } catch (const Exception& e) {
            host_.ShowError(e);
            return false;
        }
    }

    const TCliOptions& options_;
    TRepairHost& host_;
    TPrintedLog& log_;
    TTerminalGauge& gauge_;
    TDamageSummary& summary_;
    TConsoleChannel& lines_;
    std::string lastError_;  // what ended the last pass
};

// What can be refused before the run starts: the folders it writes in, a
// single file's source and target, and the names of the log and the report
// against every file of the run and each other.
TRefusal RunRefusal(const TCliOptions& options) {
    if (auto refusal = FolderRefusal(options.setting.TempDir, "the temporary folder", false)) return refusal;
    if (options.outDir) {
        if (auto refusal = FolderRefusal(*options.outDir, "the output folder", true)) return refusal;
    }
    if (!options.batch && !options.test && options.jobs.front().target == kStandardStream && isatty(STDOUT_FILENO)) {
        return "the repaired archive would go to a terminal; send standard output to a file or a pipe";
    }
    if (!options.batch) {
        // A test writes no output: only what it reads is checked.
        const TRepairJob& job = options.jobs.front();
        if (auto refusal = options.test ? SourceRefusal(job.source) : RepairRefusal(job)) return refusal;
    }
    if (const std::string& folder = options.setting.RescueFolder; !folder.empty()) {
        if (auto refusal = FolderRefusal(folder, "the rescue folder", true)) return refusal;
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

// Whether standard output carries data (the archive or the report), which
// sends the log and the batch's lines to standard error.
bool StandardOutputCarriesData(const TCliOptions& options) {
    const bool archive = !options.batch && options.jobs.front().target == kStandardStream && !options.test;
    return archive || options.reportFile == kStandardStream;
}

int Run(const TCliOptions& options) {
    if (const auto refusal = RunRefusal(options)) {
        SayError(*refusal);
        return kSomeFailed;
    }
    TConsoleChannel standardOutput(STDOUT_FILENO);
    TConsoleChannel& text = StandardOutputCarriesData(options) ? gStandardError : standardOutput;
    std::optional<TSavedFile> savedLog;
    std::optional<TSavedFile> savedReport;
    try {
        if (options.logFile) savedLog.emplace(*options.logFile, "\r\n", standardOutput);
        if (options.reportFile) savedReport.emplace(*options.reportFile, "\n", standardOutput);
    } catch (const Exception& e) {
        SayError(ErrorText(e));
        return kSomeFailed;
    }
    TDamageSummary summary(savedReport ? &*savedReport : nullptr, options.setting.TempDir, options.test,
                           !options.quiet);
    TTerminalGauge gauge(isatty(STDERR_FILENO) != 0);
    TPrintedLog log(options.quiet ? nullptr : &text, gauge, savedLog ? &*savedLog : nullptr);
    TRepairHost host;
    host.Options = options.setting;
    host.RescueOptions = options.rescue;
    host.RepairLog = &log;
    host.Report = &summary;
    host.Output.trial = options.test;
    host.RepairRunning.store(true);
    const TStopSignals signals(host.RepairRunning);

    TRepairer repairer(options, host, log, gauge, summary, text);
    int status = options.batch ? repairer.RepairBatch() : repairer.RepairOne(options.jobs.front());
    summary.Finish();
    try {
        if (savedLog) savedLog->Save();
        if (savedReport) savedReport->Save();
    } catch (const Exception& e) {
        SayError(ErrorText(e));
        if (status != kSomeFailed) status = kTextLost;
    }
    if (standardOutput.Error() != 0) {
        SayError(std::string("cannot write to standard output (") + std::strerror(standardOutput.Error()) +
                 "); the repairs are complete");
        if (status != kSomeFailed) status = kTextLost;
    }
    return signals.Caught() != 0 ? kSignalBase + signals.Caught() : status;
}

}  // namespace

}  // namespace kelvane::cli

int main(int argc, char** argv) {
    using namespace kelvane::cli;
    // A reader that goes away must not end the run before its repair is in
    // place: writes to it fail with EPIPE instead, and are told.
    kelvane::KeepRunningWithoutReader();
    std::string error;
    const auto options = ParseCommandLine(kelvane::ProgramArguments(argc, argv), error);
    if (!options) {
        SayError(error);
        std::cerr << kUsageHint << '\n';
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

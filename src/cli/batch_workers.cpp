#include "cli/batch_workers.h"

#include <chrono>
#include <utility>

#include "engine/repair_command.h"
#include "platform/exceptions.h"

namespace kelvane::cli {

namespace {

// How often a file's turn looks at the run's Stop flag, which a signal sets.
constexpr auto kStopPoll = std::chrono::milliseconds(20);
// Files started ahead of the one whose turn it is, per thread: enough to keep
// every thread busy, few enough that the lines they hold stay small.
constexpr size_t kLeadPerThread = 2;

}  // namespace

struct TBatchWorkers::TRun {
    TRun(TFile f, std::mutex& outputLock) : file(std::move(f)), record(outputLock) {}

    TFile file;
    TRepairHost host;
    TRecordedRepair record;
    // Under the lock:
    bool started = false;
    bool finished = false;
    bool repaired = false;
};

TBatchWorkers::TBatchWorkers(std::vector<TFile> files, const TSetting& setting, const TRescueOptions& rescue,
                             bool trial, const std::atomic<bool>& running, int32_t threads)
    : running_(running), lead_(kLeadPerThread * static_cast<size_t>(threads)) {
    for (TFile& file : files) {
        auto run = std::make_unique<TRun>(std::move(file), outputLock_);
        TRepairHost& host = run->host;
        host.Options = setting;
        host.Options.Threads = 1;
        host.RescueOptions = rescue;
        host.Output.trial = trial;
        host.Output.keepExisting = run->file.keepExisting.value_or(true);
        host.RepairLog = &run->record.Log();
        host.Report = &run->record.Report();
        host.ShowError = [&record = run->record](const Exception& e) { record.Error(ErrorText(e)); };
        host.RepairRunning.store(true);
        runs_.push_back(std::move(run));
    }
    for (int32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

TBatchWorkers::~TBatchWorkers() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        StopAll();
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool TBatchWorkers::Started(size_t i) {
    const std::lock_guard lock(mutex_);
    return runs_[i]->started;
}

bool TBatchWorkers::Finish(size_t i, TFileSinks sinks) {
    {
        const std::lock_guard lock(mutex_);
        turn_ = i;
    }
    changed_.notify_all();
    TRun& run = *runs_[i];
    run.record.GoLive(std::move(sinks));
    std::unique_lock lock(mutex_);
    while (!run.finished) {
        changed_.wait_for(lock, kStopPoll);
        if (running_.load()) continue;
        StopAll();
        changed_.notify_all();
        // A Stop before its pass began: the file is stopped with no output.
        if (!run.started) return false;
    }
    return run.repaired;
}

// Takes the files in order; a refused one has no pass, and none starts
// after a Stop.
void TBatchWorkers::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(
            lock, [this] { return closing_ || !running_.load() || next_ >= runs_.size() || next_ < turn_ + lead_; });
        if (closing_ || !running_.load() || next_ >= runs_.size()) return;
        TRun& run = *runs_[next_++];
        if (!run.file.keepExisting) continue;
        run.started = true;
        lock.unlock();
        Salvage(run);
        lock.lock();
        run.finished = true;
        changed_.notify_all();
    }
}

void TBatchWorkers::Salvage(TRun& run) {
    const TProgressProc progress = [&record = run.record](uint8_t value, uint8_t kind) {
        record.Progress(value, kind);
    };
    const bool repaired = SalvageToFile(run.host, run.file.job.source, run.file.job.target, progress);
    const std::lock_guard lock(mutex_);
    run.repaired = repaired;
}

void TBatchWorkers::StopAll() {
    for (const auto& run : runs_) run->host.RepairRunning.store(false);
}

}  // namespace kelvane::cli

// The passes of a batch on several threads. Files start in the command
// line's order, at most a few ahead of the one whose turn it is, each with a
// host of its own whose lines wait in a TRecordedRepair until its turn. The
// run's own thread takes the files' turns one by one, so everything printed
// and saved keeps the command line's order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/recorded_repair.h"
#include "engine/repair_host.h"

namespace kelvane::cli {

class TBatchWorkers {
public:
    struct TFile {
        TRepairJob job;
        // Whether the repair keeps what takes the target's name meanwhile;
        // nothing for a file refused before its pass: it gets none.
        std::optional<bool> keepExisting;
    };

    // Starts `threads` threads. Each pass gets `setting` with one verifying
    // thread (the batch's threads are its files), `rescue`, and writes
    // nothing when `trial`. `running` is the run's Stop flag.
    TBatchWorkers(std::vector<TFile> files, const TSetting& setting, const TRescueOptions& rescue, bool trial,
                  const std::atomic<bool>& running, int32_t threads);
    // Stops the passes still running and joins the threads.
    ~TBatchWorkers();
    TBatchWorkers(const TBatchWorkers&) = delete;
    TBatchWorkers& operator=(const TBatchWorkers&) = delete;

    // Whether file `i`'s pass has begun (a Stop keeps later ones from
    // beginning).
    bool Started(size_t i);
    // File `i`'s turn: what its pass told goes to `sinks`, and the rest as
    // it comes; waits for the pass to end, handing on a Stop of the run.
    // True when the pass made an output; false also when a Stop came before
    // the pass began.
    bool Finish(size_t i, TFileSinks sinks);

private:
    struct TRun;

    void Work();
    void Salvage(TRun& run);
    void StopAll();  // under the lock

    const std::atomic<bool>& running_;
    const size_t lead_;  // files that may start ahead of the one whose turn it is
    std::mutex outputLock_;
    std::vector<std::unique_ptr<TRun>> runs_;

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;  // the next file to start
    size_t turn_ = 0;  // the file whose turn it is
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kelvane::cli

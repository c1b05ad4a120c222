// Verifying entries ahead of the salvage pass on worker threads.
//
// The pass stays one thread that reads, logs and writes in file order. Ahead
// of it a scout walks the local headers that follow the entry being
// salvaged and queues the decoding of each entry's data for the workers,
// which read the damaged file by offset themselves: no compressed bytes are
// held in memory, so a large entry costs a worker time, not space. When the
// pass reaches an entry it takes the worker's decoding if one was made for
// exactly that data (same place, sizes, method and flags); in every other
// case it decodes the entry itself, as it would with one thread. A guess
// that proves wrong therefore costs only the work spent on it, never a
// difference in the output, the log or the report.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/crc_verification.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TFileBufferedStream64;

// What a decoding of an entry's data depends on, besides the file's bytes.
struct TVerifyKey {
    int64_t dataStart = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t flag = 0;
    uint16_t method = 0;

    bool operator==(const TVerifyKey&) const = default;
};

TVerifyKey VerifyKeyOf(const THeaderImage& h, int64_t dataStart);

// The number of threads that verify entries for a setting of `threads`:
// 0 means one per core; the pass's own thread is one of them.
int32_t VerifyingThreads(int32_t threads);

// Whether a worker may decode an entry of method `method`: the methods our
// own decoders (and bzip2's) handle in a few MiB. The library methods whose
// dictionaries run to hundreds of MiB stay on the pass's thread, so memory
// grows by a bounded amount per thread.
bool WorkerDecodes(uint16_t method);

class TVerifyAhead {
public:
    // Starts `workers` threads (at least 1) reading `source`, of
    // `sourceSize` bytes, by offset. The source must outlive this object.
    TVerifyAhead(const TFileBufferedStream64& source, int64_t sourceSize, const std::atomic<bool>& running,
                 int32_t workers);
    // Gives up every job and joins the workers.
    ~TVerifyAhead();
    TVerifyAhead(const TVerifyAhead&) = delete;
    TVerifyAhead& operator=(const TVerifyAhead&) = delete;

    // The pass has settled an entry whose data ends at `dataEnd`: the next
    // local header is looked for there, and the queue is topped up with
    // the entries that follow. When the walk so far did not expect an entry
    // to end there, it starts again from there.
    void Foresee(int64_t dataEnd);

    // A worker's decoding of exactly the data of `key`, waited for (keeping
    // the window's events flowing, and decoding on this thread the queued
    // jobs of later entries meanwhile); nothing when no worker made one: not
    // foreseen, not yet started (the caller is then as quick), or a Stop
    // came first. Jobs for data before `key` are given up.
    std::optional<TDecodedCrc> Take(const TVerifyKey& key);

private:
    struct TJob;
    // Jobs foreseen but not yet taken, per verifying thread (the pass's own
    // among them: it decodes queued jobs while it waits).
    static constexpr size_t kJobsPerThread = 4;

    void Work();
    // Takes the first job of the queue (there must be one) and decodes it,
    // the lock released meanwhile; on the pass's thread the window's events
    // keep flowing.
    void RunFrontJob(std::unique_lock<std::mutex>& lock, bool onPassThread);
    void WalkOneHeader();
    void Submit(const TVerifyKey& key);
    void GiveUp(const std::shared_ptr<TJob>& job);  // under the lock
    void DropAll();                                 // under the lock
    std::optional<TDecodedCrc> Decode(const TJob& job, bool onPassThread) const;

    const TFileBufferedStream64& source_;
    const std::atomic<bool>& running_;
    const int64_t sourceSize_;
    const size_t jobLimit_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<TJob>> ahead_;  // in file order, not yet taken
    std::deque<std::shared_ptr<TJob>> queue_;  // not yet started
    bool closing_ = false;

    // The scout (the pass's thread only): where each walked entry's data
    // ends, and where the walk goes on.
    std::deque<int64_t> walkedEnds_;
    int64_t cursor_ = -1;
    bool walkEnded_ = true;

    std::vector<std::thread> workers_;
};

}  // namespace kelvane

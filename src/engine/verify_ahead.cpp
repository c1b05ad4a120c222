#include "engine/verify_ahead.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/events.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "streams/buffered_stream64.h"
#include "zipcore/zip_methods.h"

namespace kelvane {

namespace {

// A worker's view of an entry's compressed bytes, read from the file by
// offset through a buffer of its own (the decompressor asks for 4 KiB at a
// time). Like the pass's view it delivers its full size, as zeros past the
// file's end. A failed read ends the decoding and marks the result unusable:
// the pass then reads those bytes itself and tells of them in its log.
class TOffsetReader : public TStream {
public:
    TOffsetReader(const TFileBufferedStream64& file, int64_t fileSize, int64_t start, uint64_t size)
        : file_(file),
          fileSize_(fileSize),
          start_(start),
          size_(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX))),
          buffer_(new uint8_t[kBufferSize]) {}

    int32_t Read(void* buffer, int32_t count) override {
        const int64_t n = std::clamp<int64_t>(size_ - position_, 0, count);
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t done = 0; done < n;) {
            if (position_ < bufferStart_ || position_ >= bufferStart_ + buffered_) Fill();
            const int64_t step = std::min(n - done, bufferStart_ + buffered_ - position_);
            std::memcpy(out + done, buffer_.get() + (position_ - bufferStart_), static_cast<size_t>(step));
            done += step;
            position_ += step;
        }
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { throw EAbstractError(); }
    int64_t Seek(int64_t offset, uint16_t origin) override {
        position_ = SeekedPosition(position_, size_, offset, origin);
        return position_;
    }
    bool Failed() const { return failed_; }

private:
    static constexpr int64_t kBufferSize = 256 << 10;

    // Loads the buffer from the position: file bytes, then zeros past the
    // file's end.
    void Fill() {
        bufferStart_ = position_;
        buffered_ = std::min(kBufferSize, size_ - position_);
        const int64_t at = start_ + position_;
        const int64_t inFile = std::clamp<int64_t>(fileSize_ - at, 0, buffered_);
        for (int64_t got = 0; got < inFile;) {
            const int64_t n = file_.ReadAtDirect(buffer_.get() + got, inFile - got, at + got);
            if (n <= 0) {
                failed_ = true;
                throw EReadError();
            }
            got += n;
        }
        std::memset(buffer_.get() + inFile, 0, static_cast<size_t>(buffered_ - inFile));
    }

    const TFileBufferedStream64& file_;
    const int64_t fileSize_;
    const int64_t start_;
    const int64_t size_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t position_ = 0;
    int64_t bufferStart_ = 0;
    int64_t buffered_ = 0;
    bool failed_ = false;
};

// A data descriptor (at most 24 bytes) may stand between an entry's data and
// the next local header.
constexpr int64_t kHeaderSearchSpan = 24 + 4 + THeaderImage::kSize;
constexpr auto kWaitSlice = std::chrono::milliseconds(5);
// The scout reads this many headers at most per entry the pass settles, and
// keeps at most kWalkedPerJob of them per job ahead: a run of entries no
// worker takes costs no long walk.
constexpr size_t kWalkPerStep = 64;
constexpr size_t kWalkedPerJob = 8;

}  // namespace

struct TVerifyAhead::TJob {
    TVerifyKey key;
    std::atomic<bool> cancelled{false};
    // Under the lock:
    bool started = false;
    bool done = false;
    std::optional<TDecodedCrc> result;  // with done; nothing when the data could not be read
};

TVerifyKey VerifyKeyOf(const THeaderImage& h, int64_t dataStart) {
    return {dataStart, h.compressedSize, h.uncompressedSize, h.flag, h.method};
}

int32_t VerifyingThreads(int32_t threads) {
    if (threads > 0) return threads;
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

bool WorkerDecodes(uint16_t method) {
    return (method <= 6 || method == 8 || method == 9 || method == 12) && MethodDecodes(method);
}

TVerifyAhead::TVerifyAhead(const TFileBufferedStream64& source, int64_t sourceSize, const std::atomic<bool>& running,
                           int32_t workers)
    : source_(source),
      running_(running),
      sourceSize_(sourceSize),
      jobLimit_(kJobsPerThread * static_cast<size_t>(std::max(workers, 1) + 1)) {
    for (int32_t i = 0; i < std::max(workers, 1); ++i) workers_.emplace_back([this] { Work(); });
}

TVerifyAhead::~TVerifyAhead() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        DropAll();
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void TVerifyAhead::Foresee(int64_t dataEnd) {
    while (!walkedEnds_.empty() && walkedEnds_.front() < dataEnd) walkedEnds_.pop_front();
    if (!walkedEnds_.empty() && walkedEnds_.front() == dataEnd) {
        walkedEnds_.pop_front();
    } else {
        const std::lock_guard lock(mutex_);
        DropAll();
        walkedEnds_.clear();
        cursor_ = dataEnd;
        walkEnded_ = false;
    }
    for (size_t walked = 0; !walkEnded_ && ahead_.size() < jobLimit_ && walked < kWalkPerStep &&
                            walkedEnds_.size() < kWalkedPerJob * jobLimit_;
         ++walked) {
        WalkOneHeader();
    }
}

// Reads the local header the last walked entry's data should be followed
// by, and queues its data. The walk ends where no header follows, or where
// a header does not say where its data ends (sizes in a descriptor only);
// the pass finds its own way on from there.
void TVerifyAhead::WalkOneHeader() {
    std::array<uint8_t, kHeaderSearchSpan> near{};
    const int64_t got = std::max<int64_t>(source_.ReadAtDirect(near.data(), near.size(), cursor_), 0);
    const uint8_t signature[] = {'P', 'K', 3, 4};
    const uint8_t* begin = near.data();
    const uint8_t* end = begin + got;
    const uint8_t* found = std::search(begin, end, std::begin(signature), std::end(signature));
    if (end - found < 4 + static_cast<int64_t>(THeaderImage::kSize)) {
        walkEnded_ = true;
        return;
    }
    THeaderImage h = THeaderImage::Parse(std::span<const uint8_t, THeaderImage::kSize>(found + 4, THeaderImage::kSize));
    const int64_t headerStart = cursor_ + (found - begin);
    const int64_t extraStart = headerStart + 4 + THeaderImage::kSize + h.fileNameLength;
    ByteBuffer extra(h.extraFieldLength);
    if (!extra.empty() && source_.ReadAtDirect(extra.data(), static_cast<int64_t>(extra.size()), extraStart) !=
                              static_cast<int64_t>(extra.size())) {
        walkEnded_ = true;
        return;
    }
    ApplyZip64Field(extra, h);
    const int64_t dataStart = extraStart + h.extraFieldLength;
    const bool sizesKnown = !((h.flag & kFlagDataDescriptor) && h.compressedSize == 0);
    if (!sizesKnown || h.compressedSize > static_cast<uint64_t>(std::max<int64_t>(sourceSize_ - dataStart, 0))) {
        walkEnded_ = true;
        return;
    }
    if (h.compressedSize > 0 && !(h.flag & kFlagEncrypted) && WorkerDecodes(h.method)) {
        Submit(VerifyKeyOf(h, dataStart));
    }
    cursor_ = dataStart + static_cast<int64_t>(h.compressedSize);
    walkedEnds_.push_back(cursor_);
}

void TVerifyAhead::Submit(const TVerifyKey& key) {
    auto job = std::make_shared<TJob>();
    job->key = key;
    {
        const std::lock_guard lock(mutex_);
        ahead_.push_back(job);
        queue_.push_back(job);
    }
    changed_.notify_all();
}

std::optional<TDecodedCrc> TVerifyAhead::Take(const TVerifyKey& key) {
    std::unique_lock lock(mutex_);
    while (!ahead_.empty() && ahead_.front()->key.dataStart < key.dataStart) {
        GiveUp(ahead_.front());
        ahead_.pop_front();
    }
    if (ahead_.empty() || ahead_.front()->key.dataStart != key.dataStart) return std::nullopt;
    const std::shared_ptr<TJob> job = ahead_.front();
    ahead_.pop_front();
    // Not started yet: decoding it here is as quick as waiting for a worker.
    // After a Stop the pass decodes it itself, so that it sees the Stop
    // exactly where it would alone.
    if (job->key != key || !job->started) {
        GiveUp(job);
        return std::nullopt;
    }
    TEventsPacer events;
    while (!job->done && running_.load()) {
        // Waiting idle would leave the pass's core unused for as long as
        // the worker decodes: it takes on the next job no worker started.
        if (!queue_.empty()) {
            RunFrontJob(lock, true);
            continue;
        }
        changed_.wait_for(lock, kWaitSlice);
        lock.unlock();
        events.Tick();
        lock.lock();
    }
    if (!running_.load()) {
        GiveUp(job);
        return std::nullopt;
    }
    return job->result;
}

void TVerifyAhead::GiveUp(const std::shared_ptr<TJob>& job) {
    job->cancelled = true;
    if (!job->started) queue_.erase(std::find(queue_.begin(), queue_.end(), job));
}

void TVerifyAhead::DropAll() {
    for (const auto& job : ahead_) job->cancelled = true;
    ahead_.clear();
    queue_.clear();
}

void TVerifyAhead::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        RunFrontJob(lock, false);
    }
}

void TVerifyAhead::RunFrontJob(std::unique_lock<std::mutex>& lock, bool onPassThread) {
    const std::shared_ptr<TJob> job = queue_.front();
    queue_.pop_front();
    job->started = true;
    lock.unlock();
    std::optional<TDecodedCrc> result = Decode(*job, onPassThread);
    lock.lock();
    job->result = result;
    job->done = true;
    changed_.notify_all();
}

std::optional<TDecodedCrc> TVerifyAhead::Decode(const TJob& job, bool onPassThread) const {
    if (job.cancelled.load()) return std::nullopt;
    THeaderImage h;
    h.flag = job.key.flag;
    h.method = job.key.method;
    h.compressedSize = job.key.compressedSize;
    h.uncompressedSize = job.key.uncompressedSize;
    try {
        TOffsetReader data(source_, sourceSize_, job.key.dataStart, job.key.compressedSize);
        const TDecodedCrc decoded = DecodeEntryCrc(h, data, {&running_, &job.cancelled, onPassThread});
        if (data.Failed() || decoded.decoding == TDecoding::kStopped) return std::nullopt;
        return decoded;
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // the pass tries it itself, and tells of it
    }
}

}  // namespace kelvane

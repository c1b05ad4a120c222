// Copies of any length in 1 MiB chunks, in constant memory. They report
// failure by their result; the destination stream remembers a short write on
// its own (THandleStream64::WriteError).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/events.h"
#include "platform/exceptions.h"

namespace kelvane {

class TFileBufferedStream64;
class TFileStream64;

inline constexpr int32_t kCopyChunkSize = 1 << 20;

// What a copy watches between its chunks, so that a copy of gigabytes still
// lets the window handle its events and ends soon after a Stop. Both are
// optional; the default watches nothing.
struct TCopyWatch {
    const std::atomic<bool>* running = nullptr;  // cleared by a Stop
    TEventsPacer* events = nullptr;              // ticked after each chunk

    bool Stopped() const { return running != nullptr && !running->load(); }
    void Tick() const {
        if (events != nullptr) events->Tick();
    }
};

// Runs `step(n)` for each whole chunk of `count` and then for the rest.
// False when a step raised or the watch saw a Stop before a chunk; true
// otherwise. Out of memory and programming errors go on up.
template <typename ChunkStep>
bool ForEachChunk(int64_t count, const TCopyWatch& watch, ChunkStep step) {
    try {
        for (int64_t left = count; left > 0;) {
            if (watch.Stopped()) return false;
            const auto n = static_cast<int32_t>(std::min<int64_t>(left, kCopyChunkSize));
            step(n);
            left -= n;
            watch.Tick();
        }
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// Writes `count` zero bytes. True at the end; false when a write raised or
// the copy was stopped.
bool WriteZeros(TFileStream64& destination, int64_t count, const TCopyWatch& watch = {});

// Writes up to `count` bytes from the source's position, fewer where the
// source ends; returns how many. Large counts are copied file to file where
// the system can, the rest straight from the source's buffer. The source's
// position does not move. Raises what reading the source raises.
int32_t WriteFromSource(TFileBufferedStream64& source, TFileStream64& destination, int32_t count);

// Copies `count` bytes from the source's current position and moves it past
// them. True at the end; false after an exception such as "Stream read
// error", or when the copy was stopped.
bool CopyStreamPrefix(TFileBufferedStream64& source, TFileStream64& destination, int64_t count,
                      const TCopyWatch& watch = {});

}  // namespace kelvane

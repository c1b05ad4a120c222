// What the file handles of both systems share: the meaning of a mode word,
// and the loop that moves a whole count through calls that may move less.
// Each system's file_handle source turns these into its own calls.
#pragma once

#include <cstdint>

namespace kelvane {

enum : unsigned { kAccessRead = 1, kAccessWrite = 2 };

// What an opener with `mode` does to the file: kAccessRead | kAccessWrite.
// kCreateMode reads and writes.
unsigned AccessOfMode(uint16_t mode);

// What an opener with `mode` lets other openers do at the same time;
// kCreateMode, the compatibility and the exclusive modes let them do nothing.
unsigned ShareOfMode(uint16_t mode);

// Moves `count` bytes in as many calls as it takes. `step(done, remaining)`
// makes one call for the bytes from `done` on and returns how many it moved:
// 0 when no more will move (with errno set when that is a failure). Returns
// the bytes moved in all.
template <class Step>
int64_t TransferWhole(int64_t count, Step step) {
    int64_t done = 0;
    while (done < count) {
        const int64_t moved = step(done, count - done);
        if (moved <= 0) break;
        done += moved;
    }
    return done;
}

}  // namespace kelvane

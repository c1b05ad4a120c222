// The loop that feeds a library's streaming decoder from the frame. Used by
// the .cpp files of library_methods.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zipcore/exceptions.h"
#include "zipcore/unzip_frame.h"

namespace kelvane {

// What one call of a library's decoder did.
struct TCodecStep {
    size_t consumed = 0;     // input bytes it took
    size_t produced = 0;     // output bytes it wrote
    bool streamEnd = false;  // it reached the end of its stream
};

// Calls `step(input, output)` with the frame's unread input and the room
// left before the next flush point, until the step reports the end of its
// stream (true) or the input is gone and the step has nothing more to give
// (false). Each call's output is handed to the frame, which flushes it, and
// reports progress, exactly at its flush points. A step that takes no input
// and gives no output while input is there would loop for ever; that is the
// library's refusal of the data.
template <class Step>
bool RunLibraryDecoder(TUnzipFrame& frame, const char* method, Step&& step) {
    for (;;) {
        const std::span<const uint8_t> input = frame.PendingInput();
        uint8_t* const out = frame.OutputNext();
        const TCodecStep done = step(input, std::span<uint8_t>(out, static_cast<size_t>(frame.OutputLimit() - out)));
        frame.SkipInput(static_cast<int32_t>(done.consumed));
        frame.SetOutputNext(out + done.produced);
        if (done.streamEnd) return true;
        if (done.consumed == 0 && done.produced == 0) {
            if (input.empty()) return false;
            throw EKzZipMethodData(method, "the decoder makes no progress on it");
        }
    }
}

}  // namespace kelvane

// Ctrl-C (SIGINT), SIGTERM and SIGHUP turned into a window's Stop button:
// the first of them asks the running work to stop (a repair winds up and
// still writes its central directory; an extraction cleans up the entry at
// hand), and the program then tells what was done. The handlers are then
// back to the defaults, so a second signal ends the program the usual way.
#pragma once

#include <atomic>

namespace kelvane {

class TStopSignals {
public:
    // Catches the signals until destroyed, clearing `running` on the first.
    explicit TStopSignals(std::atomic<bool>& running);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The number of the first signal caught, 0 while none was.
    int Caught() const;
};

}  // namespace kelvane

// What a front end gives the salvage pass: the options, the stop flag, the
// log and the error display. The window and tovik-cli each own one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvane {

class Exception;

// The stored option set, with the defaults a first run starts with.
struct TSetting {
    bool ChkText = false;
    bool TovikStub = true;
    bool AddPadding = false;
    bool FixCRC = true;
    bool OpenFixed = true;
    bool CrossRef = true;
    bool RepairGap = false;
    std::string TempDir;
    int32_t OpenFilterIndex = 1;
    int32_t SaveFilterIndex = 1;
};

// The ordered lines of a repair, one Append per line.
class TRepairLog {
public:
    virtual ~TRepairLog() = default;
    virtual void Append(const std::string& line) = 0;
};

// A log that keeps every line.
class TRepairLogLines : public TRepairLog {
public:
    void Append(const std::string& line) override { lines_.push_back(line); }
    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

// ProgressProc(value, kind): kind 0 resets the gauge to value, 1 announces
// value phases, 2 reports value percent of the current phase, 3 closes it.
using TProgressProc = std::function<void(uint8_t value, uint8_t kind)>;

enum ProgressKind : uint8_t { kProgressReset = 0, kProgressPhases = 1, kProgressPercent = 2, kProgressPhaseDone = 3 };

struct TRepairHost {
    // Read at the moment each is used, so a change during a pass counts from
    // its next use.
    TSetting Options;
    // Cleared by a Stop click or Ctrl-C at any time; the pass winds up at its
    // next check and still writes its central directory.
    std::atomic<bool> RepairRunning{false};
    TRepairLog* RepairLog = nullptr;
    // Shows an error that ended a pass (the window's error box, the CLI's stderr).
    std::function<void(const Exception&)> ShowError;
};

// The line of 56 hyphen-minus characters that separates the log's sections.
inline const std::string kLogSeparator(56, '-');

}  // namespace kelvane

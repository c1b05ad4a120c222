// What a front end gives the salvage pass: the options, the stop flag, the
// log and the error display. The window and tovik-cli each own one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/entry_rescue.h"
#include "streams/range_set.h"
#include "streams/spill_log.h"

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
    // Damaged entries' content goes below this folder; empty: no rescue.
    std::string RescueFolder;
    // Worker threads for verifying entries; 0: one per core.
    int32_t Threads = 0;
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

// Where an entry's compressed size came from.
enum class TSizeSource { kLocalHeader, kCentralRecord, kDescriptor, kDistance };

// What the check of an entry's data found.
enum class TCrcOutcome {
    kNotChecked,    // no data, or the check is off
    kMatched,       // the data decodes to its stored CRC-32
    kFixed,         // it decodes to another; the stored copies disagreed, or there was one: replaced
    kDamaged,       // it decodes to another, and two stored copies agree: the data changed, the CRC stays
    kUndecodable,   // the decompressor refused the data: damaged, the CRC stays
    kUnverifiable,  // encrypted, a method not decoded here, or a Stop: the CRC stays
};

// What the repair did to one entry, for the summary after the log.
struct TEntryReport {
    std::string name;                 // as the log shows it
    int64_t sourceOffset = -1;        // its local header in the damaged file; for a rebuilt entry, where it stood
    uint64_t targetOffset = 0;        // its local header in the output
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    TSizeSource sizesFrom = TSizeSource::kLocalHeader;
    uint64_t zeroFilled = 0;          // bytes of a cut-off tail written as zeros
    uint64_t dropped = 0;             // its sizes were cut to the bytes present, by this many
    bool unreadable = false;          // its bytes touched a range the disk could not read
    TCrcOutcome crc = TCrcOutcome::kNotChecked;
    std::string unverifiedReason;     // with kUnverifiable: "encrypted", "method 98 (PPMd) is not decoded here"
    bool storedCrcsAgreed = false;    // two stored copies (local header, central record, descriptor) agreed
    bool rebuilt = false;             // made from a central record where its local header was lost
    std::string rescuedTo;            // the file its rescued content went to; empty: none
    std::vector<TByteRange> holes;    // the bytes of that file not known, in the entry's offsets
    bool corrected = false;           // a flipped bit of its data was put right: the entry is exact
    bool listed = false;              // the damaged file's own directory names it at its place
    friend bool operator==(const TEntryReport&, const TEntryReport&) = default;
};

// Receives one report per entry written, in output order.
class TRepairReport {
public:
    virtual ~TRepairReport() = default;
    virtual void Entry(const TEntryReport& entry) = 0;
    // What the damaged file's own directory held, once it was read (with
    // cross-reference only): its central records, and whether an end record
    // closes it.
    virtual void Directory(uint64_t /*centralRecords*/, bool /*endRecordFound*/) {}
};

// Where the repaired archive goes once the pass is over.
struct TOutputRules {
    // Nothing is written: the pass runs in full and its output is dropped.
    bool trial = false;
    // The finished archive is copied to this open descriptor (a pipe, a
    // terminal) instead of taking the target's name; -1: none.
    int streamTo = -1;
    // A file that takes the target's name while the pass runs is kept, and
    // the repair is linked in beside it under a free name.
    bool keepExisting = false;
};

// ProgressProc(value, kind): kind 0 resets the gauge to value, 1 announces
// value phases, 2 reports value percent of the current phase, 3 closes it.
using TProgressProc = std::function<void(uint8_t value, uint8_t kind)>;

enum TProgressKind : uint8_t { kProgressReset = 0, kProgressPhases = 1, kProgressPercent = 2, kProgressPhaseDone = 3 };

struct TRepairHost {
    // Read at the moment each is used, so a change during a pass counts from
    // its next use.
    TSetting Options;
    // Cleared by a Stop click or Ctrl-C at any time; the pass winds up at its
    // next check and still writes its central directory.
    std::atomic<bool> RepairRunning{false};
    TRepairLog* RepairLog = nullptr;
    // Optional: one report per entry written.
    TRepairReport* Report = nullptr;
    // Shows an error that ended a pass (the window's error box, the CLI's stderr).
    std::function<void(const Exception&)> ShowError;
    // Bytes of per-entry records (the damaged file's directory, the new one)
    // kept in memory, per log, before the rest goes to unnamed files.
    size_t SpillMemoryLimit = kSpillMemoryLimit;
    // How hard a rescue tries to correct a flipped bit, and when it trusts a
    // resynchronisation.
    TRescueOptions RescueOptions;
    TOutputRules Output;
};

// The line of 56 hyphen-minus characters that separates the log's sections.
inline const std::string kLogSeparator(56, '-');

}  // namespace kelvane

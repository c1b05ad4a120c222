// The summary that follows a repair's log: what the repair found and did for
// each entry, and the totals, so that a header fixed can be told from data
// damaged. One line per entry for people, one JSON object for programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/repair_host.h"

namespace kelvane {

// Whether the check decoded the data in full (whatever it then did).
bool IsVerified(TCrcOutcome outcome);

// Whether the entry came through whole: nothing cut off or unreadable, and
// no doubt left about its data (damaged, undecodable or unverifiable).
bool CameThrough(const TEntryReport& entry);

// What a front end's summary after the log starts with, and puts before
// each entry's line; the totals line ends it.
inline constexpr const char* kSummaryHeading = "Summary of the entries:";
inline constexpr const char* kSummaryIndent = "  ";

// The gravest thing that happened to an entry; each entry has one.
enum class TEntryGrade { kIntact, kCrcFixed, kNotVerified, kDamaged, kUnreadable, kCutOff, kRebuilt };

TEntryGrade GradeOf(const TEntryReport& entry);

// What the repair found and did: "CRC rewritten; rescued to ... with 1 hole".
std::string DamageFindings(const TEntryReport& entry);

// "notes.txt at 120 -> 0, 5120/17780 bytes, sizes from a descriptor: CRC fixed ..."
std::string DamageLine(const TEntryReport& entry);

// {"name": ..., "sourceOffset": ..., ...} on one line.
std::string DamageJson(const TEntryReport& entry);

class TDamageTotals {
public:
    void Add(const TEntryReport& entry);
    // "42 entries: 38 intact, 2 CRC fixed, 1 cut off (1.2 MB zero-filled), 1 rebuilt"
    std::string Line() const;
    std::string Json() const;
    // Whether every entry added came through (CameThrough).
    bool AllCameThrough() const { return inDoubt_ == 0; }
    // Whether every entry added is intact: nothing found to mend. An entry
    // whose flipped bit was put right is intact in the repair, not as found.
    bool AllIntact() const { return intact_ == entries_ && corrected_ == 0; }
    uint64_t Entries() const { return entries_; }

private:
    uint64_t entries_ = 0;
    uint64_t intact_ = 0;
    uint64_t crcFixed_ = 0;
    uint64_t cutOff_ = 0;
    uint64_t zeroFilled_ = 0;
    uint64_t dropped_ = 0;
    uint64_t unreadable_ = 0;
    uint64_t damaged_ = 0;     // data that decodes to another CRC-32 than it agreed on, or not at all
    uint64_t unverified_ = 0;
    uint64_t rebuilt_ = 0;
    uint64_t inDoubt_ = 0;     // entries that did not come through, whatever they count under
    uint64_t corrected_ = 0;   // entries a flipped bit was put right in, counted as intact
};

// The report's schema version: raised whenever a field changes meaning or
// goes away (new fields keep it).
inline constexpr int kReportVersion = 1;

// What became of one file of a run, and why, for the report.
struct TFileOutcome {
    std::string outcome;  // "repaired", "damaged", "failed", "stopped", "refused", "skipped";
                          // for a check that writes nothing "sound", "repairable", "hopeless"
    std::string reason;   // empty for "repaired" and "sound"
    bool salvaged = false;  // the pass wrote an output (or would have, in a check), also when stopped
};

// The outcome of a repair that ran to its end: "repaired" when every entry
// came through, "damaged" when some did not, "failed" (with `error`, the
// reason the pass gave) when nothing was salvaged.
TFileOutcome RepairOutcome(bool repaired, const TDamageTotals& totals, const std::string& error);

// The report of repairs as JSON, handed out line by line:
// {"version": 1, "test": false, "files": [ one object per file ]}, each
// object holding the source, the target, one object per entry, the outcome,
// its reason and the totals. The fields are described in docs/report.md.
class TReportJsonLines {
public:
    // Writes the opening line; `test` says the run wrote nothing.
    TReportJsonLines(std::function<void(const std::string& line)> write, bool test);

    void BeginFile(const std::string& source, const std::string& target);
    void Entry(const TEntryReport& entry);
    void EndFile(const TFileOutcome& outcome, const TDamageTotals& totals);
    // Writes the closing line.
    void Finish();

private:
    std::function<void(const std::string&)> write_;
    bool test_;
    bool firstFile_ = true;
    bool firstEntry_ = true;
};

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

// "812 bytes", "4.1 KB", "1.2 MB", "3.0 GB": decimal units, one decimal.
std::string ByteCountText(uint64_t bytes);

}  // namespace kelvane

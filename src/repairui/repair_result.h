// What one repair did to each entry, kept for the window's results view,
// its log and its saved report. The engine grades the entries; the window
// only keeps and shows what it reports.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/damage_report.h"
#include "engine/repair_host.h"

namespace kelvane {

struct TRepairResult {
    std::string source;
    std::string target;
    bool repaired = false;
    std::vector<TEntryReport> entries;  // in output order
    TDamageTotals totals;
    std::string error;                  // why the pass ended early; empty when it did not
};

// Receives the entries of the passes it is told about, one result a pass.
class TResultCollector : public TRepairReport {
public:
    void Begin(const std::string& source, const std::string& target);
    void Entry(const TEntryReport& entry) override;
    void Error(const std::string& sentence);
    // The result of the pass begun last; the collector starts afresh.
    std::shared_ptr<const TRepairResult> End(bool repaired);

private:
    std::shared_ptr<TRepairResult> current_ = std::make_shared<TRepairResult>();
};

// What the results view says happened to an entry: its grade in words,
// ", rescued" added when its content was rescued.
std::string OutcomeText(const TEntryReport& entry);

// An entry the "only problems" filter keeps: anything but intact.
bool IsProblem(const TEntryReport& entry);

// The summary that follows a repaired file's log, as tovik-cli prints it:
// the heading, a line per entry, the totals. Nothing for a failed repair.
std::vector<std::string> SummaryLines(const TRepairResult& result);

// "2 entries rescued into FOLDER.": how many entries' content a repair with
// a rescue folder wrote below it; nothing when it rescued none.
std::optional<std::string> RescuedLine(const TRepairResult& result, const std::string& folder);

// The report tovik-cli's --report writes for the same repair, line by line.
std::vector<std::string> ReportLines(const TRepairResult& result);

// Writes ReportLines to `fileName`; raises EFCreateError when it cannot.
void SaveReport(const TRepairResult& result, const std::string& fileName);

}  // namespace kelvane

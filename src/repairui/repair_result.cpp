/*
 * Gathers what a repair reports into one result and turns that result into text for the window,
 * the log and the JSON report. A pass runs Begin, then Entry for each entry and Error if it ends
 * early, then End, which hands the finished result out as shared and read-only. The free functions
 * work from such a result alone and change nothing in it.
 */
#include "repairui/repair_result.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <utility>

#include "platform/exceptions.h"

namespace kelvane {

void TResultCollector::Begin(const std::string& source, const std::string& target) {
    // A new object each time: whatever an unfinished pass had gathered is dropped.
    current_ = std::make_shared<TRepairResult>();
    current_->source = source;
    current_->target = target;
}

void TResultCollector::Entry(const TEntryReport& entry) {
    current_->entries.push_back(entry);
    // Added together with the entry, so the totals always cover exactly the entries listed.
    current_->totals.Add(entry);
}

// Keeps one sentence; a later call replaces the earlier one.
void TResultCollector::Error(const std::string& sentence) { current_->error = sentence; }

std::shared_ptr<const TRepairResult> TResultCollector::End(bool repaired) {
    current_->repaired = repaired;
    // Leaves an empty result in place of the one handed out, so current_ is never null and a later
    // Entry cannot alter what the caller holds.
    return std::exchange(current_, std::make_shared<TRepairResult>());
}

std::string OutcomeText(const TEntryReport& entry) {
    const char* grade = "";
    switch (GradeOf(entry)) {
    case TEntryGrade::kIntact: grade = "intact"; break;
    case TEntryGrade::kCrcFixed: grade = "CRC fixed"; break;
    case TEntryGrade::kNotVerified: grade = "not verified"; break;
    case TEntryGrade::kDamaged: grade = "data damaged"; break;
    case TEntryGrade::kUnreadable: grade = "unreadable bytes"; break;
    case TEntryGrade::kCutOff: grade = "cut off"; break;
    case TEntryGrade::kRebuilt: grade = "rebuilt"; break;
    }
    // A damaged entry with rescued content reads "data damaged, rescued".
    return entry.rescuedTo.empty() ? grade : std::string(grade) + ", rescued";
}

bool IsProblem(const TEntryReport& entry) { return GradeOf(entry) != TEntryGrade::kIntact; }

std::vector<std::string> SummaryLines(const TRepairResult& result) {
    if (!result.repaired) return {};
    // Three entries give five lines: the heading, one line each, and the totals.
    std::vector<std::string> lines{kSummaryHeading};
    for (const TEntryReport& entry : result.entries) lines.push_back(kSummaryIndent + DamageLine(entry));
    lines.push_back(result.totals.Line());
    return lines;
}

std::optional<std::string> RescuedLine(const TRepairResult& result, const std::string& folder) {
    const auto rescued = std::count_if(result.entries.begin(), result.entries.end(),
                                       [](const TEntryReport& entry) { return !entry.rescuedTo.empty(); });
    // No line at all rather than "0 entries"; one gives "1 entry rescued into", more give
    // "entries".
    if (rescued == 0) return std::nullopt;
    return std::to_string(rescued) + (rescued == 1 ? " entry" : " entries") + " rescued into " + folder + ".";
}

std::vector<std::string> ReportLines(const TRepairResult& result) {
    std::vector<std::string> lines;
    // The callback appends to lines by reference, so the report has to be finished before lines is
    // returned. The calls keep the order file start, entries, file end, finish.
    TReportJsonLines report([&lines](const std::string& line) { lines.push_back(line); }, false);
    report.BeginFile(result.source, result.target);
    for (const TEntryReport& entry : result.entries) report.Entry(entry);
    report.EndFile(RepairOutcome(result.repaired, result.totals, result.error), result.totals);
    report.Finish();
    return lines;
}

void SaveReport(const TRepairResult& result, const std::string& fileName) {
    // Binary mode keeps the line ends a bare '\n' on every platform.
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    for (const std::string& line : ReportLines(result)) file << line << '\n';
    // Flushed before the test so that a failure in the last buffered write also raises.
    file.flush();
    if (!file) throw EFCreateError(fileName, errno);
}

}  // namespace kelvane

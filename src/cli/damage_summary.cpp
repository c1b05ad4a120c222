/*
 * Counts a pass's entry reports as they come in and shows them when the pass is over. Begin clears
 * what belongs to one file, Entry and Directory fill it, and End closes the JSON part and then
 * prints the lines; Finish closes the JSON after the last file. The JSON side gets an entry at
 * once, while the printed lines wait in a spool that Begin makes anew.
 */
#include "cli/damage_summary.h"

#include <utility>

#include "platform/exceptions.h"
#include "platform/terminal_text.h"

namespace kelvane::cli {

TDamageSummary::TDamageSummary(TSavedFile* report, std::string spoolFolder, bool test, bool printed)
    : spoolFolder_(std::move(spoolFolder)), printed_(printed) {
    if (report != nullptr) report_.emplace([report](const std::string& line) { report->Append(line); }, test);
}

void TDamageSummary::Begin(const TRepairJob& job) {
    entries_.reset();
    if (printed_) entries_.emplace(spoolFolder_, kSpillMemoryLimit);
    spoolFailure_ = nullptr;
    totals_ = TDamageTotals();
    listed_ = centralRecords_ = 0;
    endRecordFound_ = false;
    if (report_) report_->BeginFile(job.source, job.target);
}

void TDamageSummary::Entry(const TEntryReport& entry) {
    totals_.Add(entry);
    listed_ += entry.listed ? 1 : 0;
    Keep(entry);
    if (report_) report_->Entry(entry);
}

void TDamageSummary::Directory(uint64_t centralRecords, bool endRecordFound) {
    centralRecords_ = centralRecords;
    endRecordFound_ = endRecordFound;
}

bool TDamageSummary::Sound() const {
    // A pass that found nothing is not sound. With 3 intact entries, all listed, but 4 directory
    // records, the counts differ and the answer is false.
    return totals_.Entries() > 0 && totals_.AllIntact() && listed_ == totals_.Entries() &&
           centralRecords_ == totals_.Entries() && endRecordFound_;
}

// The pass goes on when the reports find no room; End tells.
void TDamageSummary::Keep(const TEntryReport& entry) {
    // After the first failure nothing more is kept, so the spool gets no gap in its middle.
    if (!entries_ || spoolFailure_) return;
    try {
        entries_->Append(entry);
    } catch (const Exception&) {
        spoolFailure_ = std::current_exception();
    }
}

void TDamageSummary::End(const TFileOutcome& outcome, TConsoleChannel* out) {
    // The JSON part ends before a spool failure is raised, so its totals are handed over even when
    // the lines cannot be printed.
    if (report_) report_->EndFile(outcome, totals_);
    if (spoolFailure_) std::rethrow_exception(spoolFailure_);
    if (out == nullptr || !outcome.salvaged) return;
    out->WriteLine(kSummaryHeading);
    PrintLines(*out);
    out->WriteLine(TerminalText(totals_.Line()));
}

void TDamageSummary::PrintLines(TConsoleChannel& out) {
    if (!entries_) return;
    entries_->ForEach(
        [&out](const TEntryReport& entry) { out.WriteLine(kSummaryIndent + TerminalText(DamageLine(entry))); });
}

void TDamageSummary::Finish() {
    if (report_) report_->Finish();
}

}  // namespace kelvane::cli

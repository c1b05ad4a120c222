#include "cli/damage_summary.h"

#include <cstdint>
#include <span>
#include <utility>

#include "platform/exceptions.h"
#include "platform/terminal_text.h"

namespace kelvane::cli {

TDamageSummary::TDamageSummary(TSavedFile* report, std::string spoolFolder, bool test, bool printed)
    : spoolFolder_(std::move(spoolFolder)), printed_(printed) {
    if (report != nullptr) report_.emplace([report](const std::string& line) { report->Append(line); }, test);
}

void TDamageSummary::Begin(const TRepairJob& job) {
    lines_.reset();
    if (printed_) lines_.emplace(spoolFolder_, kSpillMemoryLimit);
    spoolFailure_ = nullptr;
    totals_ = TDamageTotals();
    listed_ = centralRecords_ = 0;
    endRecordFound_ = false;
    if (report_) report_->BeginFile(job.source, job.target);
}

void TDamageSummary::Entry(const TEntryReport& entry) {
    totals_.Add(entry);
    listed_ += entry.listed ? 1 : 0;
    KeepLine(DamageLine(entry));
    if (report_) report_->Entry(entry);
}

void TDamageSummary::Directory(uint64_t centralRecords, bool endRecordFound) {
    centralRecords_ = centralRecords;
    endRecordFound_ = endRecordFound;
}

bool TDamageSummary::Sound() const {
    return totals_.Entries() > 0 && totals_.AllIntact() && listed_ == totals_.Entries() &&
           centralRecords_ == totals_.Entries() && endRecordFound_;
}

// Each line is kept with its length before it, so that no byte of a name
// can end it early. The pass goes on when the lines find no room; End tells.
void TDamageSummary::KeepLine(const std::string& line) {
    if (!lines_ || spoolFailure_) return;
    const auto size = static_cast<uint32_t>(line.size());
    try {
        lines_->Append(std::span(reinterpret_cast<const uint8_t*>(&size), sizeof size));
        lines_->Append(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    } catch (const Exception&) {
        spoolFailure_ = std::current_exception();
    }
}

void TDamageSummary::End(const TFileOutcome& outcome, TConsoleChannel* out) {
    if (report_) report_->EndFile(outcome, totals_);
    if (spoolFailure_) std::rethrow_exception(spoolFailure_);
    if (out == nullptr || !outcome.salvaged) return;
    out->WriteLine(kSummaryHeading);
    PrintLines(*out);
    out->WriteLine(TerminalText(totals_.Line()));
}

void TDamageSummary::PrintLines(TConsoleChannel& out) {
    if (!lines_) return;
    std::string line;
    for (uint64_t at = 0; at < lines_->Size();) {
        uint32_t size = 0;
        lines_->Read(at, std::span(reinterpret_cast<uint8_t*>(&size), sizeof size));
        line.resize(size);
        lines_->Read(at + sizeof size, std::span(reinterpret_cast<uint8_t*>(line.data()), size));
        out.WriteLine(kSummaryIndent + TerminalText(line));
        at += sizeof size + size;
    }
}

void TDamageSummary::Finish() {
    if (report_) report_->Finish();
}

}  // namespace kelvane::cli

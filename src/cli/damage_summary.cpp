#include "cli/damage_summary.h"

#include <cstdint>
#include <span>

#include "platform/exceptions.h"
#include "platform/terminal_text.h"

namespace kelvane::cli {

namespace {

std::string JsonReason(const std::string& reason) { return reason.empty() ? "null" : JsonString(reason); }

}  // namespace

TDamageSummary::TDamageSummary(TSavedFile* report, std::string spoolFolder, bool test)
    : report_(report), test_(test), spoolFolder_(std::move(spoolFolder)) {
    if (report_ != nullptr) {
        report_->Append("{\"version\": " + std::to_string(kReportVersion) +
                        ", \"test\": " + (test ? "true" : "false") + ", \"files\": [");
    }
}

void TDamageSummary::Begin(const TRepairJob& job) {
    lines_.emplace(spoolFolder_, kSpillMemoryLimit);
    spoolFailure_ = nullptr;
    totals_ = TDamageTotals();
    listed_ = centralRecords_ = 0;
    endRecordFound_ = false;
    firstEntry_ = true;
    if (report_ != nullptr) {
        report_->Append(std::string(firstFile_ ? "" : ",") + "{\"source\": " + JsonString(job.source) +
                        ", \"target\": " + JsonString(job.target) + ", \"entries\": [");
    }
    firstFile_ = false;
}

void TDamageSummary::Entry(const TEntryReport& entry) {
    totals_.Add(entry);
    listed_ += entry.listed ? 1 : 0;
    KeepLine(DamageLine(entry));
    if (report_ != nullptr) report_->Append(std::string(firstEntry_ ? "" : ",") + DamageJson(entry));
    firstEntry_ = false;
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
    if (spoolFailure_) return;
    const auto size = static_cast<uint32_t>(line.size());
    try {
        lines_->Append(std::span(reinterpret_cast<const uint8_t*>(&size), sizeof size));
        lines_->Append(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    } catch (const Exception&) {
        spoolFailure_ = std::current_exception();
    }
}

void TDamageSummary::End(const TFileOutcome& outcome, TConsoleChannel* out) {
    if (report_ != nullptr) {
        report_->Append("], \"outcome\": " + JsonString(outcome.outcome) + ", \"reason\": " +
                        JsonReason(outcome.reason) + ", \"repaired\": " +
                        (outcome.salvaged && !test_ ? "true" : "false") +
                        ", \"totals\": " + totals_.Json() + "}");
    }
    if (spoolFailure_) std::rethrow_exception(spoolFailure_);
    if (out == nullptr || !outcome.salvaged) return;
    out->WriteLine("Summary of the entries:");
    PrintLines(*out);
    out->WriteLine(TerminalText(totals_.Line()));
}

void TDamageSummary::PrintLines(TConsoleChannel& out) {
    std::string line;
    for (uint64_t at = 0; at < lines_->Size();) {
        uint32_t size = 0;
        lines_->Read(at, std::span(reinterpret_cast<uint8_t*>(&size), sizeof size));
        line.resize(size);
        lines_->Read(at + sizeof size, std::span(reinterpret_cast<uint8_t*>(line.data()), size));
        out.WriteLine("  " + TerminalText(line));
        at += sizeof size + size;
    }
}

void TDamageSummary::Finish() {
    if (report_ != nullptr) report_->Append("]}");
}

}  // namespace kelvane::cli

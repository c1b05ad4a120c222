#include "cli/damage_summary.h"

#include <ostream>

#include "platform/terminal_text.h"

namespace kelvane::cli {

TDamageSummary::TDamageSummary(TSavedFile* report) {
    if (report != nullptr) report_.emplace([report](const std::string& line) { report->Append(line); });
}

TDamageSummary::~TDamageSummary() {
    if (lines_ != nullptr) std::fclose(lines_);
}

void TDamageSummary::Begin(const TRepairJob& job) {
    if (lines_ != nullptr) std::fclose(lines_);
    lines_ = std::tmpfile();  // without one, the lines are not kept: the totals still are
    totals_ = TDamageTotals();
    if (report_) report_->BeginFile(job.source, job.target);
}

void TDamageSummary::Entry(const TEntryReport& entry) {
    totals_.Add(entry);
    if (lines_ != nullptr) {
        const std::string line = DamageLine(entry) + "\n";
        std::fwrite(line.data(), 1, line.size(), lines_);
    }
    if (report_) report_->Entry(entry);
}

void TDamageSummary::End(bool repaired, std::ostream* out) {
    if (report_) report_->EndFile(repaired, totals_);
    if (out == nullptr || !repaired) return;
    *out << kSummaryHeading << '\n';
    if (lines_ != nullptr) {
        std::rewind(lines_);
        char buffer[4096];
        std::string line;
        while (std::fgets(buffer, sizeof buffer, lines_) != nullptr) {
            line += buffer;
            if (line.back() != '\n') continue;
            line.pop_back();
            *out << kSummaryIndent << TerminalText(line) << '\n';
            line.clear();
        }
    }
    *out << TerminalText(totals_.Line()) << '\n' << std::flush;
}

void TDamageSummary::Finish() {
    if (report_) report_->Finish();
}

}  // namespace kelvane::cli

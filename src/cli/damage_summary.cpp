#include "cli/damage_summary.h"

#include <ostream>

#include "platform/terminal_text.h"

namespace kelvane::cli {

TDamageSummary::TDamageSummary(TSavedFile* report) : report_(report) {
    if (report_ != nullptr) report_->Append("{\"files\": [");
}

TDamageSummary::~TDamageSummary() {
    if (lines_ != nullptr) std::fclose(lines_);
}

void TDamageSummary::Begin(const TRepairJob& job) {
    if (lines_ != nullptr) std::fclose(lines_);
    lines_ = std::tmpfile();  // without one, the lines are not kept: the totals still are
    totals_ = TDamageTotals();
    firstEntry_ = true;
    if (report_ != nullptr) {
        report_->Append(std::string(firstFile_ ? "" : ",") + "{\"source\": " + JsonString(job.source) +
                        ", \"target\": " + JsonString(job.target) + ", \"entries\": [");
    }
    firstFile_ = false;
}

void TDamageSummary::Entry(const TEntryReport& entry) {
    totals_.Add(entry);
    if (lines_ != nullptr) {
        const std::string line = DamageLine(entry) + "\n";
        std::fwrite(line.data(), 1, line.size(), lines_);
    }
    if (report_ != nullptr) report_->Append(std::string(firstEntry_ ? "" : ",") + DamageJson(entry));
    firstEntry_ = false;
}

void TDamageSummary::End(bool repaired, std::ostream* out) {
    if (report_ != nullptr) {
        report_->Append(std::string("], \"repaired\": ") + (repaired ? "true" : "false") +
                        ", \"totals\": " + totals_.Json() + "}");
    }
    if (out == nullptr || !repaired) return;
    *out << "Summary of the entries:\n";
    if (lines_ != nullptr) {
        std::rewind(lines_);
        char buffer[4096];
        std::string line;
        while (std::fgets(buffer, sizeof buffer, lines_) != nullptr) {
            line += buffer;
            if (line.back() != '\n') continue;
            line.pop_back();
            *out << "  " << TerminalText(line) << '\n';
            line.clear();
        }
    }
    *out << TerminalText(totals_.Line()) << '\n' << std::flush;
}

void TDamageSummary::Finish() {
    if (report_ != nullptr) report_->Append("]}");
}

}  // namespace kelvane::cli

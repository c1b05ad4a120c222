// What tovik-cli says after a repair's log: a line per entry and the totals,
// and the same as JSON in the --report file. The entry lines wait in an
// unnamed temporary file, so a repair of a million entries costs no memory.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/saved_file.h"
#include "engine/damage_report.h"
#include "engine/repair_host.h"

namespace kelvane::cli {

class TDamageSummary : public TRepairReport {
public:
    // `report` may be null: no --report file.
    explicit TDamageSummary(TSavedFile* report);
    ~TDamageSummary() override;
    TDamageSummary(const TDamageSummary&) = delete;
    TDamageSummary& operator=(const TDamageSummary&) = delete;

    // Starts the summary of one repair.
    void Begin(const TRepairJob& job);
    void Entry(const TEntryReport& entry) override;
    // Ends it: prints the entry lines and the totals to `out` (none when
    // null), and closes the file's part of the report.
    void End(bool repaired, std::ostream* out);
    std::string TotalsLine() const { return totals_.Line(); }
    // Whether every entry of the current repair came through whole.
    bool AllCameThrough() const { return totals_.AllCameThrough(); }
    // Closes the report after the last repair.
    void Finish();

private:
    std::optional<TReportJsonLines> report_;
    std::FILE* lines_ = nullptr;
    TDamageTotals totals_;
};

}  // namespace kelvane::cli

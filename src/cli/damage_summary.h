// What tovik-cli says after a repair's log: a line per entry and the totals,
// and the same as JSON in the --report file (its fields are described in
// docs/report.md). The entry lines are made when they are printed: until
// then each entry's report waits, packed, in memory and past a limit in an
// unnamed file in the temporary folder, so a repair of a million entries
// costs bounded memory and less temporary disk than its archive.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/console_channel.h"
#include "cli/saved_file.h"
#include "engine/damage_report.h"
#include "engine/entry_report_spool.h"
#include "engine/repair_host.h"

namespace kelvane::cli {

class TDamageSummary : public TRepairReport {
public:
    // `report` may be null: no --report file. The entry reports wait in
    // `spoolFolder`, and only when `printed`: a quiet run never shows them,
    // and keeping them would cost temporary disk in step with the entries.
    TDamageSummary(TSavedFile* report, std::string spoolFolder, bool test, bool printed);
    TDamageSummary(const TDamageSummary&) = delete;
    TDamageSummary& operator=(const TDamageSummary&) = delete;

    // Starts the summary of one file.
    void Begin(const TRepairJob& job);
    void Entry(const TEntryReport& entry) override;
    void Directory(uint64_t centralRecords, bool endRecordFound) override;
    // Ends it: prints the entry lines and the totals to `out` (none when
    // null, or when nothing was salvaged), and closes the file's part of the
    // report.
    // Raises EFWriteError naming the temporary folder when the reports could
    // not be kept there.
    void End(const TFileOutcome& outcome, TConsoleChannel* out);
    const TDamageTotals& Totals() const { return totals_; }
    // Whether the current file needs no repair: its own directory lists
    // every entry found, at its place, each intact, and an end record
    // closes it. Only a pass with cross-reference reads the directory.
    bool Sound() const;
    // Closes the report after the last file.
    void Finish();

private:
    void Keep(const TEntryReport& entry);
    void PrintLines(TConsoleChannel& out);

    std::optional<TReportJsonLines> report_;
    std::string spoolFolder_;
    bool printed_;
    std::optional<TEntryReportSpool> entries_;
    std::exception_ptr spoolFailure_;  // what kept the reports from being kept
    TDamageTotals totals_;
    uint64_t listed_ = 0;
    uint64_t centralRecords_ = 0;
    bool endRecordFound_ = false;
};

}  // namespace kelvane::cli

// The single-file repair command around a salvage pass, shared by the front
// ends: the heading, the overwrite question, the timing, and mode 0755 for a
// self-extracting output. The result text is left to the caller, since the
// window shows it in a box before the log receives it.
#pragma once

#include <functional>
#include <string>

#include "engine/repair_host.h"

namespace kelvane {

enum class TFramedOutcome { kDeclined, kFailed, kRepaired };

// Appends "Start repairing file '<source>'" and the separator. When the
// target exists, asks `mayOverwrite`; on false appends the separator and
// "Repair process is aborted." and returns kDeclined. Otherwise times
// `salvage` and appends the separator, the "Consumed time:" line and the
// separator again.
TFramedOutcome RunFramedRepair(TRepairLog& log, const std::string& source, const std::string& target,
                               const std::function<bool()>& mayOverwrite, const std::function<bool()>& salvage);

// The salvage pass; a repaired output named *.exe (any letter case) is made
// executable, as a self-extracting file is meant to be run.
bool SalvageToFile(TRepairHost& host, const std::string& source, const std::string& target,
                   const TProgressProc& progress);

}  // namespace kelvane

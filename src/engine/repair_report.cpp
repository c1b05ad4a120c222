/*
 * Formats the elapsed time and the result of a repair as log text.
 */
#include "engine/repair_report.h"

#include "engine/file_name_rules.h"

namespace kelvane {

std::string ConsumedTimeLine(int64_t elapsedMilliseconds) {
    constexpr int64_t kDay = 24 * 60 * 60 * 1000;
    // The remainder keeps the sign in C++, so adding a day brings a negative time into range. For
    // example, 90061001 ms loses one day, leaving 3661001: 1 hour, 1 minute, 1 second, 1
    // millisecond.
    const int64_t ms = (elapsedMilliseconds % kDay + kDay) % kDay;
    return "Consumed time: " + std::to_string(ms / 3600000) + " hour(s) " + std::to_string(ms / 60000 % 60) +
           " minute(s) " + std::to_string(ms / 1000 % 60) + " second(s) " + std::to_string(ms % 1000) +
           " millisecond(s).";
}

std::vector<std::string> RepairResultLines(const std::string& sourceName, const std::string& targetName,
                                           bool repaired, bool stopped) {
    // Tested first: a stopped pass reports the abort even when repaired is true.
    if (stopped) return {"User aborts the repair process"};
    if (!repaired) return {"Fail to repair file '" + sourceName + "'"};
    const std::string next = IsFileExt(targetName, ".EXE")
                                 ? "Now you can run the fixed self-extracting file '" + targetName + "'."
                                 : "Now you can open the fixed file '" + targetName + "'.";
    return {"The file '" + sourceName + "' has been repaired successfully.", next};
}

}  // namespace kelvane

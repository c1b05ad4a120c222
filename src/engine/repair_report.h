// The texts a repair command puts around a salvage pass, shared by the
// window and tovik-cli.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

// "Consumed time: H hour(s) M minute(s) S second(s) MS millisecond(s)." with
// the elapsed time read as a time of day (whole days are not shown).
std::string ConsumedTimeLine(int64_t elapsedMilliseconds);

// The result of a single-file repair, as the lines the log receives.
std::vector<std::string> RepairResultLines(const std::string& sourceName, const std::string& targetName,
                                           bool repaired, bool stopped);

}  // namespace kelvane

// The entry reports of one repair, kept in the order they came until a
// summary prints them after the log. Each is packed into what it holds (an
// intact small entry takes its name and about eight bytes), in memory up to
// a limit and beyond it in an unnamed temporary file: a repair of millions
// of entries keeps bounded memory and less temporary disk than the archive
// itself takes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/repair_host.h"
#include "streams/packed_records.h"
#include "streams/spill_log.h"

namespace kelvane {

class TEntryReportSpool {
public:
    // `folder`: where the unnamed file goes once more than `memoryLimit`
    // bytes are kept.
    TEntryReportSpool(std::string folder, size_t memoryLimit);

    // Raises EFWriteError naming the folder when the file takes less than
    // it is given.
    void Append(const TEntryReport& entry);
    // Gives back every report appended, in order, equal to what was given.
    // Raises EReadError when the file gives less.
    void ForEach(const std::function<void(const TEntryReport&)>& visit) const;

private:
    TSpillLog packed_;
    TPackedWriter record_;
    // Offsets are kept as the step from the previous entry's.
    int64_t lastSourceOffset_ = 0;
    uint64_t lastTargetOffset_ = 0;
};

}  // namespace kelvane

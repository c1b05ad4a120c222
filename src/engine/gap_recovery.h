// Gap recovery: the bytes between two salvaged entries, before the first or
// after the last, may hold entries whose local header was destroyed. The
// damaged file's surviving central directory says where each of them
// started; every one whose record places it in a gap is rebuilt from its
// record and the bytes there.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/central_lists.h"
#include "engine/repair_host.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TFileBufferedStream64;
class TFileStream64;
class TZeroFillBudget;
struct TCopyWatch;

// A range of the damaged file that no salvaged entry explains.
struct TGap {
    int64_t start;  // where the data of the entry in front ended, or 0
    int64_t end;    // where the next local header starts, or the end of the file
    // What to add to an offset recorded in the central directory to find the
    // place in the damaged file: the length of a stub or of bytes put in
    // front of the archive.
    int64_t shift;
};

struct TGapContext {
    TFileStream64& target;
    TFileBufferedStream64& source;
    const TCentralList& centrals;
    const TRepairHost& host;
    TZeroFillBudget& budget;
    const TCopyWatch& copyWatch;
    int32_t& entryNumber;  // raised by one for each entry rebuilt
};

// Called for each entry written, with its record and report.
using TRebuiltEntry = std::function<void(TEntryRecord&, TEntryReport&)>;

// Rebuilds, in order of their recorded offsets, the entries whose local
// headers lay in the gap, and writes each to the target. Logs why when
// none can be. The source position is the same afterwards. A target that
// takes less than it is given raises EFWriteError.
void RecoverGap(const TGap& gap, TGapContext& context, const TRebuiltEntry& rebuilt);

}  // namespace kelvane

#include "engine/gap_recovery.h"

#include <algorithm>

#include "engine/crc_verification.h"
#include "engine/entry_writer.h"
#include "platform/exceptions.h"
#include "streams/buffered_stream64.h"
#include "streams/stream_view.h"
#include "zipformat/name_text.h"

namespace kelvane {

namespace {

// The central record, latest in the directory first, whose local header lay
// in the gap: at or after the end of the previous entry and before the
// current one, in the damaged archive's own offsets. Null when none does.
const TCentralRecord* FindRecordInGap(const TCentralList& centrals, const TCentralRecord& previous,
                                      const TCentralRecord& current, uint32_t previousLength) {
    const int64_t gapStart = int64_t{previous.fixed.localHeaderOffset} + previousLength;
    const int64_t gapEnd = current.fixed.localHeaderOffset;
    const auto& records = centrals.Records();
    const auto found = std::find_if(records.rbegin(), records.rend(), [&](const TCentralRecord& r) {
        return gapStart <= r.fixed.localHeaderOffset && r.fixed.localHeaderOffset < gapEnd;
    });
    return found == records.rend() ? nullptr : &*found;
}

std::unique_ptr<TEntryRecord> RecordFromCentral(const TCentralRecord& central) {
    if (!central.extraField) throw EReadError();  // the damaged file ended inside it
    auto record = std::make_unique<TEntryRecord>();
    record->header = central.fixed.header;
    record->fileName = central.fileName;
    record->extraField = *central.extraField;
    return record;
}

}  // namespace

std::unique_ptr<TEntryRecord> RecoverGap(const TGap& gap, TFileStream64& target, TFileBufferedStream64& source,
                                         int32_t& entryNumber, const TCentralList& centrals,
                                         const TRepairHost& host) {
    TRepairLog& log = *host.RepairLog;
    const int previous = FindCentralByName(gap.previousName, centrals);
    const int current = FindCentralByName(gap.currentName, centrals);
    if (previous < 0 || current < 0) {
        log.Append("Cannot determine the gap information, skip it.");
        return nullptr;
    }
    const TCentralRecord* central = FindRecordInGap(centrals, centrals.Records()[static_cast<size_t>(previous)],
                                                    centrals.Records()[static_cast<size_t>(current)],
                                                    gap.previousLength);
    if (central == nullptr) {
        log.Append("Cannot get the gap information, skip it.");
        return nullptr;
    }

    ++entryNumber;
    const THeaderImage& h = central->fixed.header;
    log.Append("Try to convert gap into a new file (No." + std::to_string(entryNumber) + ") ....");
    log.Append("Collect defail information.");
    log.Append("File Name: " + NameToDisplayText(central->fileName));
    log.Append("Compressed Size: " + std::to_string(h.compressedSize));
    log.Append("Uncompressed Size: " + std::to_string(h.uncompressedSize));

    const int64_t remembered = source.Position();
    try {
        auto record = RecordFromCentral(*central);
        // The entry's data ends where the next local header starts; where the
        // gap is shorter than the recorded size, zeros stand for its front.
        const uint32_t gapLength = static_cast<uint32_t>(gap.headerStart) - static_cast<uint32_t>(gap.previousEnd);
        const uint32_t kept = std::min(h.compressedSize, gapLength);
        TStreamView view(source, gap.headerStart - kept, kept);
        if (host.Options.FixCRC) CorrectEntryCrc(*record, view, host);
        view.SetPosition(0);
        WriteLocalEntry(target, *record, view, h.compressedSize - kept);
        log.Append("Finish processing file (No." + std::to_string(entryNumber) + ").");
        source.SetPosition(remembered);
        return record;
    } catch (const EFWriteError&) {
        throw;
    } catch (const std::exception&) {
        source.SetPosition(remembered);
        return nullptr;
    }
}

}  // namespace kelvane

#include "engine/gap_recovery.h"

#include <algorithm>
#include <new>

#include "engine/crc_verification.h"
#include "engine/data_descriptor.h"
#include "engine/entry_writer.h"
#include "engine/missing_data.h"
#include "platform/exceptions.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "streams/stream_view.h"
#include "zipformat/name_text.h"

namespace kelvane {

namespace {

constexpr int64_t kLocalHeaderFixedSize = 30;

// Where a lost entry's data lies: it ends where its descriptor (if any)
// begins, and the descriptor ends where the next entry or the gap ends.
struct TDataPlace {
    int64_t end;
    bool consistent;  // its header, name and descriptor fit in front of the data
};

// The end of the data of an entry that started at `position` and is followed
// by `next`. A descriptor counts when its compressed size is the record's,
// with or without signature, 32- or 64-bit; without one that fits, the data
// is taken to end in front of where the plainest descriptor would be.
TDataPlace PlaceData(TFileBufferedStream64& source, const TCentralRecord& central, int64_t position, int64_t next) {
    const THeaderImage& h = central.fixed.header;
    const auto fitsFrom = [&](int64_t end) {
        const int64_t dataStart = end - static_cast<int64_t>(h.compressedSize);
        const int64_t extraLength = dataStart - position - kLocalHeaderFixedSize - h.fileNameLength;
        return extraLength >= 0 && extraLength <= 0xFFFF;
    };
    if (!(h.flag & kFlagDataDescriptor)) return {next, fitsFrom(next)};
    for (const bool wide : {false, true}) {
        for (const bool signed_ : {true, false}) {
            const int64_t length = DescriptorLength(wide) + (signed_ ? 4 : 0);
            const int64_t at = next - length;
            if (signed_ && ValueAt(source, at) != kDataDescriptorSignature) continue;
            const auto d = DescriptorAt(source, at + (signed_ ? 4 : 0), wide);
            if (d && d->compressedSize == h.compressedSize && fitsFrom(at)) return {at, true};
        }
    }
    return {next - DescriptorLength(false), false};
}

std::unique_ptr<TEntryRecord> RecordFromCentral(const TCentralRecord& central) {
    if (!central.extraField) throw EReadError();  // the damaged file ended inside it
    auto record = std::make_unique<TEntryRecord>();
    record->header = central.fixed.header;
    record->fileName = central.fileName;
    record->extraField = *central.extraField;
    record->zip64 = HasZip64Field(*central.extraField);
    record->metadata = MetadataOf(central);
    return record;
}

// Rebuilds one entry whose local header stood at `position`, the next
// known thing behind it being at `next`.
void RebuildEntry(const TCentralRecord& central, int64_t position, int64_t next, const TGap& gap,
                  TGapContext& context, const TRebuiltEntry& rebuilt) {
    TRepairLog& log = *context.host.RepairLog;
    const THeaderImage& h = central.fixed.header;
    const int32_t number = ++context.entryNumber;
    log.Append("Try to convert gap into a new file (No." + std::to_string(number) + ") ....");
    log.Append("Collect defail information.");
    log.Append("File Name: " + NameToDisplayText(central.fileName));
    log.Append("Compressed Size: " + std::to_string(h.compressedSize));
    log.Append("Uncompressed Size: " + std::to_string(h.uncompressedSize));

    TFileBufferedStream64& source = context.source;
    const int64_t remembered = source.Position();
    try {
        auto record = RecordFromCentral(central);
        const TDataPlace place = PlaceData(source, central, position, next);
        // Where the header does not fit in front of the data, the data is what
        // the gap has of it, right in front of the next entry; zeros may
        // stand for its front.
        const int64_t from = std::max(gap.start, position);
        const uint64_t present =
            place.consistent ? h.compressedSize : static_cast<uint64_t>(std::max<int64_t>(place.end - from, 0));
        TEntryReport report;
        const TMissingData missing = SettleMissingData(record->header, present, true, context.budget);
        const uint64_t kept = record->header.compressedSize - missing.zeroFilled;
        TStreamView view(source, place.end - static_cast<int64_t>(kept), kept);
        // Its local header lost, the entry's CRC-32 has a second copy only in a descriptor.
        report.storedCrcsAgreed =
            place.consistent && h.crc32 != 0 && (h.flag & kFlagDataDescriptor) &&
            DescriptorCrcBehind(source, place.end, h.compressedSize) == h.crc32;
        if (context.host.Options.FixCRC) {
            report.crc = CorrectEntryCrc(*record, view, context.host, report.storedCrcsAgreed);
        }
        view.SetPosition(0);
        const bool written = WriteLocalEntry(context.target, *record, view, context.copyWatch, missing.zeroFilled);
        source.SetPosition(remembered);
        if (!written) return;  // stopped
        log.Append("Finish processing file (No." + std::to_string(number) + ").");

        report.name = NameToDisplayText(record->fileName);
        report.sourceOffset = position;
        report.sizesFrom = TSizeSource::kCentralRecord;
        report.zeroFilled = missing.zeroFilled;
        report.dropped = missing.dropped;
        report.unreadable = view.TouchesUnreadable();
        report.rebuilt = true;
        rebuilt(*record, report);
    } catch (const EPassFatal&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        source.SetPosition(remembered);
    }
}

}  // namespace

void RecoverGap(const TGap& gap, TGapContext& context, const TRebuiltEntry& rebuilt) {
    TRepairLog& log = *context.host.RepairLog;
    const TCentralList& centrals = context.centrals;
    if (centrals.Count() == 0) {
        log.Append("Cannot determine the gap information, skip it.");
        return;
    }
    const TCentralList::TRankRange lost = centrals.FindByOffset(gap.start - gap.shift, gap.end - gap.shift);
    if (lost.Empty()) {
        log.Append("Cannot get the gap information, skip it.");
        return;
    }
    for (size_t rank = lost.first; rank < lost.last; ++rank) {
        const int64_t position = static_cast<int64_t>(centrals.OffsetOfRank(rank)) + gap.shift;
        int64_t next = gap.end;
        if (rank + 1 < lost.last) {
            next = static_cast<int64_t>(centrals.OffsetOfRank(rank + 1)) + gap.shift;
        } else if (const int64_t directory = centrals.FirstRecordAtOrAfter(position);
                   directory >= 0 && directory < next) {
            next = directory;  // the last entry of an archive ends where its directory begins
        }
        if (next <= position) continue;  // several records for one place: the latest in the directory stands
        RebuildEntry(centrals[centrals.IndexOfRank(rank)], position, next, gap, context, rebuilt);
    }
}

}  // namespace kelvane

/*
 * Packs each report into one record of a spill log and rebuilds the reports by reading the log
 * from its start. No field names or record lengths are stored, so the writing and reading
 * functions must handle the same fields in the same order. The flags word leads because it tells
 * the reader whether the rare fields follow. Offsets are stored as steps, so a record can only be
 * understood after those before it.
 */
#include "engine/entry_report_spool.h"

namespace kelvane {

namespace {

// One word of flags starts each record: the small fields, and whether the
// fields most entries leave empty follow the common ones.
enum TReportFlag : uint64_t {
    kUnreadable = 1 << 0,
    kStoredCrcsAgreed = 1 << 1,
    kRebuilt = 1 << 2,
    kCorrected = 1 << 3,
    kListed = 1 << 4,
    kHasRareFields = 1 << 5,  // cut-off bytes, a reason it was not verified, a rescue
};
// Two bits hold exactly 4 values; a fifth would spill into the outcome's bits at 8 to 10, so both
// shift and mask would have to change.
constexpr int kSizesFromShift = 6;  // TSizeSource: 4 values
constexpr uint64_t kSizesFromMask = 3;
constexpr int kCrcShift = 8;  // TCrcOutcome: 6 values
constexpr uint64_t kCrcMask = 7;

// Must test every field WriteRareFields stores: one left out here would be lost whenever it is the
// only one set.
bool HasRareFields(const TEntryReport& e) {
    return e.zeroFilled != 0 || e.dropped != 0 || !e.unverifiedReason.empty() || !e.rescuedTo.empty() ||
           !e.holes.empty();
}

// With agreed CRCs (2), listed (16), sizesFrom 2 (128) and crc 1 (256) the word is 402; ApplyFlags
// gets 402 >> 6 & 3 = 2 and 402 >> 8 & 7 = 1 back.
uint64_t FlagsOf(const TEntryReport& e) {
    const auto flag = [](bool set, TReportFlag f) { return set ? uint64_t{f} : 0; };
    return flag(e.unreadable, kUnreadable) | flag(e.storedCrcsAgreed, kStoredCrcsAgreed) | flag(e.rebuilt, kRebuilt) |
           flag(e.corrected, kCorrected) | flag(e.listed, kListed) | flag(HasRareFields(e), kHasRareFields) |
           static_cast<uint64_t>(e.sizesFrom) << kSizesFromShift | static_cast<uint64_t>(e.crc) << kCrcShift;
}

void ApplyFlags(uint64_t flags, TEntryReport& e) {
    e.unreadable = flags & kUnreadable;
    e.storedCrcsAgreed = flags & kStoredCrcsAgreed;
    e.rebuilt = flags & kRebuilt;
    e.corrected = flags & kCorrected;
    e.listed = flags & kListed;
    e.sizesFrom = static_cast<TSizeSource>(flags >> kSizesFromShift & kSizesFromMask);
    e.crc = static_cast<TCrcOutcome>(flags >> kCrcShift & kCrcMask);
}

void WriteRareFields(const TEntryReport& e, TPackedWriter& out) {
    out.Number(e.zeroFilled);
    out.Number(e.dropped);
    out.Text(e.unverifiedReason);
    out.Text(e.rescuedTo);
    out.Number(e.holes.size());
    // A hole from 100 to 108 is stored as 100 and 8; the reader adds the length to the start
    // again.
    for (const TByteRange& hole : e.holes) {
        out.Signed(hole.start);
        out.Signed(hole.end - hole.start);
    }
}

void ReadRareFields(TPackedReader& in, TEntryReport& e) {
    e.zeroFilled = in.Number();
    e.dropped = in.Number();
    e.unverifiedReason = in.Text();
    e.rescuedTo = in.Text();
    for (uint64_t holes = in.Number(); holes > 0; --holes) {
        const int64_t start = in.Signed();
        e.holes.push_back({start, start + in.Signed()});
    }
}

}  // namespace

TEntryReportSpool::TEntryReportSpool(std::string folder, size_t memoryLimit)
    : packed_(std::move(folder), memoryLimit) {}

void TEntryReportSpool::Append(const TEntryReport& e) {
    record_.Clear();
    const uint64_t flags = FlagsOf(e);
    record_.Number(flags);
    record_.Text(e.name);
    record_.Signed(e.sourceOffset - lastSourceOffset_);
    // The unsigned difference may wrap: going from 500 to 300 becomes -200 once cast, and the
    // reader's wrapping addition restores 300.
    record_.Signed(static_cast<int64_t>(e.targetOffset - lastTargetOffset_));
    record_.Number(e.compressedSize);
    record_.Number(e.uncompressedSize);
    if (flags & kHasRareFields) WriteRareFields(e, record_);
    packed_.Append(record_.Bytes());
    // Moved on only after the append returns, so if it throws, the next step is still taken from
    // the previous entry.
    lastSourceOffset_ = e.sourceOffset;
    lastTargetOffset_ = e.targetOffset;
}

void TEntryReportSpool::ForEach(const std::function<void(const TEntryReport&)>& visit) const {
    TPackedReader in(packed_);
    // Both sums start at zero like the members Append steps from, and being local they let a const
    // pass leave later appends undisturbed.
    int64_t sourceOffset = 0;
    uint64_t targetOffset = 0;
    while (!in.AtEnd()) {
        TEntryReport e;
        const uint64_t flags = in.Number();
        ApplyFlags(flags, e);
        e.name = in.Text();
        e.sourceOffset = sourceOffset += in.Signed();
        e.targetOffset = targetOffset += static_cast<uint64_t>(in.Signed());
        e.compressedSize = in.Number();
        e.uncompressedSize = in.Number();
        if (flags & kHasRareFields) ReadRareFields(in, e);
        visit(e);
    }
}

}  // namespace kelvane

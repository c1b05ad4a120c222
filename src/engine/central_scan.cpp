#include "engine/central_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "engine/data_descriptor.h"
#include "engine/local_header_index.h"
#include "engine/progress_pacer.h"
#include "engine/signature_search.h"
#include "platform/exceptions.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"

namespace kelvane {

namespace {

constexpr std::array<uint32_t, 1> kCentralHeaderOnly = {kCentralHeaderSignature};
constexpr std::array<uint32_t, 2> kCentralOrLocalHeader = {kCentralHeaderSignature, kLocalHeaderSignature};
constexpr std::array<uint32_t, 6> kAnySignature = {kLocalHeaderSignature,       kDataDescriptorSignature,
                                                   kCentralHeaderSignature,     kEndOfCentralDirSignature,
                                                   kZip64EndOfCentralDirSignature, kZip64EndLocatorSignature};
// How many signatures behind an entry's data the cross-check weighs before it
// settles for the first: "PK" pairs inside compressed data are common enough
// that the first one is often not the end of the data.
constexpr int kDescriptorCandidates = 16;

enum class THeaderOutcome {
    kRead,         // the header is in the list; the scan goes on behind it
    kCutShort,     // name cut off: the next probe is right behind the signature
    kResumeHere,   // extra field or comment cut off: the next probe is where it began
    kEndOfScan,    // not even the fixed part was there
};

struct THeaderRead {
    THeaderOutcome outcome;
    std::optional<TCentralRecord> record;  // once its name was read
};

// Reads a central directory header whose fixed part starts at the position.
// Once its name is read the record counts, whatever happens to its extra
// field and comment. The scan and every later reading of the same place go
// through here, so both see the same record.
THeaderRead ReadCentralHeader(TStream64& source) {
    int64_t readStart = source.Position();
    // Reads `length` bytes at the position; nothing, and back where it began, when cut short.
    const auto readField = [&](size_t length) -> std::optional<ByteBuffer> {
        readStart = source.Position();
        ByteBuffer field(length);
        if (length > 0 && source.Read(field.data(), static_cast<int32_t>(length)) < static_cast<int32_t>(length)) {
            source.SetPosition(readStart);
            return std::nullopt;
        }
        return field;
    };
    THeaderRead read{THeaderOutcome::kResumeHere, std::nullopt};
    try {
        std::array<uint8_t, TCentralFixedPart::kSize> fixed{};
        if (source.Read(fixed.data(), fixed.size()) < static_cast<int32_t>(fixed.size())) {
            return {THeaderOutcome::kEndOfScan, std::nullopt};
        }
        const TCentralFixedPart parsed = TCentralFixedPart::Parse(fixed);
        auto name = readField(parsed.header.fileNameLength);
        if (!name) return {THeaderOutcome::kCutShort, std::nullopt};
        read.record = TCentralRecord{parsed, std::move(*name), std::nullopt, std::nullopt};
        TCentralRecord& record = *read.record;
        record.extraField = readField(parsed.header.extraFieldLength);
        if (record.extraField) {
            record.fileComment = readField(parsed.fileCommentLength);
            if (record.fileComment) read.outcome = THeaderOutcome::kRead;
        }
        ApplyZip64Field(record.extraField.value_or(ByteBuffer{}), record.fixed.header,
                        &record.fixed.localHeaderOffset);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        source.SetPosition(readStart);
        read.outcome = THeaderOutcome::kRead;
    }
    return read;
}

// The damaged file read by offset, for records read a second time: the
// scan's stream is not moved, and one block of the file is kept, since the
// lookups of a repair go through the directory mostly in order. Sectors
// that cannot be read give zeros, as they did to the scan.
class TPlacedReader : public TStream64 {
public:
    TPlacedReader(const TFileBufferedStream64& file, int64_t fileSize)
        : file_(file), fileSize_(fileSize), block_(kBlockSize) {}

    int32_t Read(void* buffer, int32_t count) override {
        const int64_t n = std::clamp<int64_t>(fileSize_ - position_, 0, std::max(count, 0));
        auto* out = static_cast<uint8_t*>(buffer);
        if (n >= kBlockSize) {
            ReadFile(out, position_, n);
        } else if (n > 0) {
            if (position_ < blockStart_ || position_ + n > blockStart_ + blockLength_) LoadBlock();
            std::memcpy(out, block_.data() + (position_ - blockStart_), static_cast<size_t>(n));
        }
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek64(int64_t offset, uint16_t origin) override {
        position_ = origin == soFromBeginning ? offset : origin == soFromCurrent ? position_ + offset : fileSize_ + offset;
        return position_;
    }

private:
    static constexpr int64_t kBlockSize = 64 << 10;
    static constexpr int64_t kSectorSize = 512;

    void LoadBlock() {
        blockStart_ = position_;
        blockLength_ = std::min(kBlockSize, fileSize_ - position_);
        ReadFile(block_.data(), blockStart_, blockLength_);
    }
    // Reads [at, at + length) of the file; sector by sector, with zeros for
    // those that fail, once a read fails.
    void ReadFile(uint8_t* into, int64_t at, int64_t length) const {
        if (ReadWhole(into, at, length)) return;
        for (int64_t done = 0; done < length;) {
            const int64_t step = std::min(kSectorSize - (at + done) % kSectorSize, length - done);
            if (!ReadWhole(into + done, at + done, step)) std::memset(into + done, 0, static_cast<size_t>(step));
            done += step;
        }
    }
    bool ReadWhole(uint8_t* into, int64_t at, int64_t length) const {
        for (int64_t got = 0; got < length;) {
            const int64_t n = file_.ReadAtDirect(into + got, length - got, at + got);
            if (n <= 0) return false;
            got += n;
        }
        return true;
    }

    const TFileBufferedStream64& file_;
    const int64_t fileSize_;
    ByteBuffer block_;
    int64_t blockStart_ = 0;
    int64_t blockLength_ = 0;
    int64_t position_ = 0;
};

// The descriptor that ends an entry's data of `distance` bytes when the
// signature at `next` follows it: one with its own signature starts at
// `next`; one without ends there. It counts only when its compressed size is
// the length the data then has. 64-bit forms are tried first for an entry
// with a ZIP64 field.
struct TDataEnd {
    uint64_t compressedSize;
    TDescriptor descriptor;
};

std::optional<TDataEnd> ConsistentDescriptor(TFileBufferedStream64& source, uint32_t signature, int64_t next,
                                             int64_t distance, bool zip64) {
    for (const bool wide : {zip64, !zip64}) {
        const int64_t length = DescriptorLength(wide);
        if (signature == kDataDescriptorSignature) {
            const auto d = DescriptorAt(source, next + 4, wide);
            if (d && d->compressedSize == static_cast<uint64_t>(distance)) return TDataEnd{d->compressedSize, *d};
        } else if (distance >= length) {
            const auto d = DescriptorAt(source, next - length, wide);
            if (d && d->compressedSize == static_cast<uint64_t>(distance - length)) {
                return TDataEnd{d->compressedSize, *d};
            }
        }
    }
    return std::nullopt;
}

// No descriptor fits: a damaged one still stands beside the first signature
// behind the data. One with its own signature is that signature, and the data
// ends there; one without fills the 12 (or 20) bytes in front of a header.
std::optional<TDataEnd> DescriptorBeside(TFileBufferedStream64& source, uint32_t signature, int64_t next,
                                         int64_t distance, bool zip64) {
    const int64_t length = DescriptorLength(zip64);
    if (signature == kDataDescriptorSignature) {
        const auto d = DescriptorAt(source, next + 4, zip64);
        if (d) return TDataEnd{static_cast<uint64_t>(distance), *d};
    } else if ((signature == kLocalHeaderSignature || signature == kCentralHeaderSignature) && distance >= length) {
        const auto d = DescriptorAt(source, next - length, zip64);
        if (d) return TDataEnd{static_cast<uint64_t>(distance - length), *d};
    }
    return std::nullopt;
}

// The first signature at or after `from`, or the end of the file (signature
// 0), also where a Stop ends the search.
std::pair<uint32_t, int64_t> NextSignature(TFileBufferedStream64& source, int64_t from, const TCopyWatch& watch) {
    source.SetPosition(from);
    while (!watch.Stopped()) {
        if (SeekNextSignature(source, kAnySignature, source.Position() + kScanSlice)) {
            return {*ValueAt(source, source.Position()), source.Position()};
        }
        if (source.Position() + 4 > source.Size()) break;
        watch.Tick();
    }
    return {0, source.Size()};
}

void FillZero(uint32_t& value, uint32_t found) {
    if (value == 0) value = found;
}
void FillZero(uint64_t& value, uint64_t found) {
    if (value == 0) value = found;
}

}  // namespace

void ScanCentralHeaders(TFileBufferedStream64& source, TCentralList& centrals, const TProgressProc& progress,
                        const std::atomic<bool>& running, TLocalHeaderIndex* locals) {
    // Once the index is full, every local header would only be stepped
    // over: a file of nothing but their signatures would cost a stop at
    // every fourth byte.
    const auto wanted = [locals]() -> std::span<const uint32_t> {
        if (locals != nullptr && !locals->Full()) return kCentralOrLocalHeader;
        return kCentralHeaderOnly;
    };
    try {
        const int64_t size = source.Size();
        source.SetPosition(0);
        TProgressPacer pacer(progress, size);
        while (running.load()) {
            if (!SeekNextSignature(source, wanted(), source.Position() + kScanSlice)) {
                if (locals != nullptr) locals->Covered(source.Position());
                if (source.Position() + 4 > size) break;
                pacer.Step(source.Position());
                continue;
            }
            const int64_t offset = source.Position();
            if (locals != nullptr && *ValueAt(source, offset) == kLocalHeaderSignature) {
                locals->Found(offset);
                source.SetPosition(offset + 1);
                continue;
            }
            if (locals != nullptr) locals->Covered(offset + 1);
            source.SetPosition(offset + 4);
            const THeaderRead read = ReadCentralHeader(source);
            if (read.record) centrals.Add(offset, read.record->fixed.localHeaderOffset);
            const THeaderOutcome outcome = read.outcome;
            if (outcome == THeaderOutcome::kEndOfScan) break;
            if (outcome == THeaderOutcome::kCutShort) source.SetPosition(offset + 4);
            // The bytes of the record are not searched again for central
            // headers, but a local header may start among them.
            if (locals != nullptr) locals->SearchSkipped(source, offset + 1, source.Position());
            if (outcome == THeaderOutcome::kCutShort || outcome == THeaderOutcome::kResumeHere) continue;
            pacer.Step(source.Position());
        }
        progress(100, kProgressPhaseDone);
    } catch (const EPassFatal&) {
        throw;  // the list could not keep what was found: its spill file failed
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // The list stays as far as it got; salvaging goes on without the rest.
    }
}

TCentralList::TReadBack CentralRecordsIn(TFileBufferedStream64& source) {
    auto reader = std::make_shared<TPlacedReader>(source, source.Size());
    return [reader](int64_t position) {
        reader->SetPosition(position + 4);
        THeaderRead read = ReadCentralHeader(*reader);
        if (!read.record) throw EReadError();
        return std::move(*read.record);
    };
}

std::optional<ByteBuffer> ArchiveComment(TFileBufferedStream64& source) {
    constexpr int64_t kEndRecordSize = TEndRecordImage::kSize;
    constexpr int64_t kLongestTail = kEndRecordSize + 0xFFFF;
    const int64_t size = source.Size();
    const int64_t tailStart = std::max<int64_t>(size - kLongestTail, 0);
    const int64_t remembered = source.Position();
    ByteBuffer tail(static_cast<size_t>(size - tailStart));
    source.SetPosition(tailStart);
    const bool whole = source.Read(tail.data(), static_cast<int32_t>(tail.size())) == static_cast<int32_t>(tail.size());
    source.SetPosition(remembered);
    if (!whole) return std::nullopt;

    std::optional<ByteBuffer> found;
    for (int64_t at = static_cast<int64_t>(tail.size()) - kEndRecordSize; at >= 0; --at) {
        const uint8_t* p = tail.data() + at;
        const TEndRecordImage end = TEndRecordImage::Parse(std::span<const uint8_t, TEndRecordImage::kSize>(p, kEndRecordSize));
        if (end.signature != kEndOfCentralDirSignature) continue;
        // One disk: both disk numbers 0 (or deferred to a ZIP64 record), both counts equal.
        const bool oneDisk = (end.diskNumber == 0 || end.diskNumber == 0xFFFF) && end.diskNumber == end.directoryDisk &&
                             end.entriesOnDisk == end.totalEntries;
        const int64_t commentEnd = at + kEndRecordSize + end.commentLength;
        if (!oneDisk || commentEnd > static_cast<int64_t>(tail.size())) continue;
        ByteBuffer comment(p + kEndRecordSize, p + kEndRecordSize + end.commentLength);
        if (commentEnd == static_cast<int64_t>(tail.size())) return comment;
        if (!found) found = std::move(comment);
    }
    return found;
}

TSizeSource CrossCheckEntry(TEntryRecord& entry, const TCentralRecord* central, TFileBufferedStream64* source,
                            int64_t dataStart, const TCopyWatch& watch) {
    THeaderImage& h = entry.header;
    const bool hasDescriptor = (h.flag & kFlagDataDescriptor) != 0;
    const bool empty = !hasDescriptor && h.crc32 == 0 && h.compressedSize == 0 && h.uncompressedSize == 0;
    TSizeSource from = h.compressedSize != 0 || empty ? TSizeSource::kLocalHeader : TSizeSource::kDistance;
    if (central != nullptr) {
        const THeaderImage& c = central->fixed.header;
        if (h.compressedSize == 0 && c.compressedSize != 0) from = TSizeSource::kCentralRecord;
        FillZero(h.compressedSize, c.compressedSize);
        FillZero(h.uncompressedSize, c.uncompressedSize);
        FillZero(h.crc32, c.crc32);
    }
    if (source == nullptr || (h.compressedSize != 0 && !hasDescriptor) || empty) return from;
    if (h.compressedSize != 0 && h.uncompressedSize != 0 && h.crc32 != 0) return from;

    const int64_t remembered = source->Position();
    std::optional<std::pair<uint32_t, int64_t>> first;
    std::optional<TDataEnd> end;
    int64_t probe = dataStart;
    for (int candidate = 0; candidate < kDescriptorCandidates && !end; ++candidate) {
        const auto [signature, next] = NextSignature(*source, probe, watch);
        if (!first) first = std::make_pair(signature, next);
        if (!hasDescriptor) break;
        end = ConsistentDescriptor(*source, signature, next, next - dataStart, entry.zip64);
        if (signature == 0) break;
        probe = next + 1;
    }
    if (!end && hasDescriptor && first && first->first != 0) {
        end = DescriptorBeside(*source, first->first, first->second, first->second - dataStart, entry.zip64);
    }
    source->SetPosition(remembered);

    if (end) {
        if (h.compressedSize == 0 && end->compressedSize != 0) from = TSizeSource::kDescriptor;
        FillZero(h.compressedSize, end->compressedSize);
        FillZero(h.uncompressedSize, end->descriptor.uncompressedSize);
        FillZero(h.crc32, end->descriptor.crc32);
    } else if (first && first->second > dataStart && h.compressedSize == 0) {
        h.compressedSize = static_cast<uint64_t>(first->second - dataStart);
        from = TSizeSource::kDistance;
    }
    return from;
}

}  // namespace kelvane

#include "engine/central_scan.h"

#include <array>
#include <optional>

#include "engine/progress_pacer.h"
#include "engine/signature_search.h"
#include "streams/buffered_stream64.h"

namespace kelvane {

namespace {

constexpr std::array<uint32_t, 4> kAllSignatures = {kLocalHeaderSignature, kDataDescriptorSignature,
                                                    kCentralHeaderSignature, kEndOfCentralDirSignature};
constexpr int64_t kScanSlice = 4 << 20;

// The 4-byte value at `offset`, or 0 when the file has no 4 bytes there.
uint32_t ValueAt(TFileBufferedStream64& source, int64_t offset) {
    std::array<uint8_t, 4> bytes{};
    if (offset < 0) return 0;
    source.SetPosition(offset);
    return source.Read(bytes.data(), 4) == 4 ? LoadLe32(bytes.data()) : 0;
}

// A descriptor with signature carries its values behind the signature; any
// other signature may be preceded by a descriptor without one.
TSignatureRecord MakeSignatureRecord(TFileBufferedStream64& source, uint32_t signature, int64_t offset) {
    const int64_t values = signature == kDataDescriptorSignature ? offset + 4 : offset - 12;
    return {signature, offset, ValueAt(source, values), ValueAt(source, values + 4), ValueAt(source, values + 8)};
}

enum class HeaderOutcome {
    kRead,         // the header is in the list; the scan goes on behind it
    kCutShort,     // name, extra field or comment cut off: the next probe is where it began
    kEndOfScan,    // not even the fixed part was there
};

// Reads a central directory header whose fixed part starts at the position.
// Once its name is read the record joins the list, whatever happens to its
// extra field and comment.
HeaderOutcome ReadCentralHeader(TFileBufferedStream64& source, TCentralList& centrals) {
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
    std::optional<TCentralRecord> record;
    HeaderOutcome outcome = HeaderOutcome::kCutShort;
    try {
        std::array<uint8_t, TCentralFixedPart::kSize> fixed{};
        if (source.Read(fixed.data(), fixed.size()) < static_cast<int32_t>(fixed.size())) {
            return HeaderOutcome::kEndOfScan;
        }
        const TCentralFixedPart parsed = TCentralFixedPart::Parse(fixed);
        auto name = readField(parsed.header.fileNameLength);
        if (!name) return HeaderOutcome::kCutShort;
        record = TCentralRecord{parsed, std::move(*name), std::nullopt, std::nullopt};
        record->extraField = readField(parsed.header.extraFieldLength);
        if (record->extraField) {
            record->fileComment = readField(parsed.fileCommentLength);
            if (record->fileComment) outcome = HeaderOutcome::kRead;
        }
    } catch (const std::exception&) {
        source.SetPosition(readStart);
        outcome = HeaderOutcome::kRead;
    }
    if (record) centrals.Add(std::move(*record));
    return outcome;
}

}  // namespace

void ScanCentralHeaders(TFileBufferedStream64& source, TSignatureList& signatures, TCentralList& centrals,
                        const TProgressProc& progress, const std::atomic<bool>& running) {
    try {
        const int64_t size = source.Size();
        source.SetPosition(0);
        TProgressPacer pacer(progress, size);
        while (running.load()) {
            if (!SeekNextSignature(source, kAllSignatures, source.Position() + kScanSlice)) {
                if (source.Position() + 4 > size) break;
                pacer.Step(source.Position());
                continue;
            }
            const int64_t offset = source.Position();
            const uint32_t signature = ValueAt(source, offset);
            signatures.Add(MakeSignatureRecord(source, signature, offset));
            source.SetPosition(offset + 4);
            if (signature == kCentralHeaderSignature) {
                const HeaderOutcome outcome = ReadCentralHeader(source, centrals);
                if (outcome == HeaderOutcome::kEndOfScan) break;
                if (outcome == HeaderOutcome::kCutShort) continue;
            } else {
                source.SetPosition(offset + 1);
            }
            pacer.Step(source.Position());
        }
        signatures.Finish(size);
        progress(100, kProgressPhaseDone);
    } catch (const std::exception&) {
        // The lists stay as far as they got; salvaging goes on without the rest.
    }
}

void CrossCheckEntry(TEntryRecord& entry, const TCentralList* centrals, const TSignatureList* signatures,
                     int64_t dataStart) {
    THeaderImage& h = entry.header;
    const auto fillZero = [](uint32_t& value, uint32_t found) {
        if (value == 0 && found != 0) value = found;
    };
    if (centrals != nullptr) {
        if (const int i = FindCentralByName(entry.fileName, *centrals); i >= 0) {
            const THeaderImage& c = centrals->Records()[static_cast<size_t>(i)].fixed.header;
            fillZero(h.compressedSize, c.compressedSize);
            fillZero(h.uncompressedSize, c.uncompressedSize);
            fillZero(h.crc32, c.crc32);
        }
    }
    if (signatures == nullptr) return;
    const int i = FindSignatureAtOrAfter(*signatures, dataStart);
    if (i < 0) return;
    const TSignatureRecord& next = signatures->Records()[static_cast<size_t>(i)];
    const int64_t distance = next.offset - dataStart;
    if (distance <= 0) return;
    const auto distance32 = static_cast<uint32_t>(distance);
    const bool hasDescriptor = (h.flag & kFlagDataDescriptor) != 0;
    const auto takeDescriptor = [&] {
        fillZero(h.compressedSize, next.compressedSize);
        fillZero(h.uncompressedSize, next.uncompressedSize);
        fillZero(h.crc32, next.crc32);
    };
    switch (next.signature) {
    case kDataDescriptorSignature:
        if (hasDescriptor) takeDescriptor();
        fillZero(h.compressedSize, distance32);
        break;
    case kLocalHeaderSignature:
    case kCentralHeaderSignature:
        if (hasDescriptor) {
            // The 12 bytes in front of the header were a descriptor without signature.
            takeDescriptor();
            fillZero(h.compressedSize, distance > 12 ? static_cast<uint32_t>(distance - 12) : distance32);
        } else {
            fillZero(h.compressedSize, distance32);
        }
        break;
    default:  // end record or end of file
        fillZero(h.compressedSize, distance32);
        break;
    }
}

}  // namespace kelvane

/*
 * Turns an entry into archive bytes: its local header, data and descriptor go straight to the
 * target, while its central directory record comes back as a buffer. WriteLocalEntry stores the
 * header's position in the record and CentralRecordBytes reads it, so an entry has to be written
 * before its central record is built. Both let WrittenImage adjust a copy of the header and extra
 * field, and RecordBytes joins the pieces.
 */
#include "engine/entry_writer.h"

#include <algorithm>
#include <vector>

#include "platform/exceptions.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"
#include "streams/stream_view.h"

namespace kelvane {

namespace {

// A header and extra field as written: the damaged file's ZIP64 field gives
// way to one holding exactly `zip64Values`, and an entry that has one needs
// the version that reads it.
struct TWrittenImage {
    THeaderImage header;
    ByteBuffer extraField;
};

// Works on copies, so the record keeps its own extra field and version. The length is taken after
// the ZIP64 field is replaced, and a higher version already in the header stays.
TWrittenImage WrittenImage(const TEntryRecord& record, std::span<const uint64_t> zip64Values) {
    TWrittenImage image{record.header, WithZip64Field(record.extraField, zip64Values)};
    image.header.extraFieldLength = static_cast<uint16_t>(image.extraField.size());
    if (!zip64Values.empty()) image.header.versionNeeded = std::max(image.header.versionNeeded, kZip64Version);
    return image;
}

}  // namespace

ByteBuffer RecordBytes(uint32_t signature, std::initializer_list<std::span<const uint8_t>> parts) {
    ByteBuffer bytes(4);
    StoreLe32(bytes.data(), signature);
    for (const auto part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

void RequireCompleteWrites(TFileStream64& target) {
    target.Flush();
    if (target.WriteError() != 0) throw EFWriteError(target.FileName(), target.WriteError());
}

bool WriteLocalEntry(TFileStream64& target, TEntryRecord& record, TStreamView& view, const TCopyWatch& watch,
                     uint64_t leadingZeros) {
    record.localHeaderOffset = static_cast<uint64_t>(target.Position());
    const THeaderImage& h = record.header;
    const bool zip64 = h.NeedsZip64Sizes();
    std::vector<uint64_t> values;
    if (zip64) values = {h.uncompressedSize, h.compressedSize};
    TWrittenImage image = WrittenImage(record, values);
    // A local header's ZIP64 field holds both sizes, and readers expect both
    // 32-bit fields to defer to it, even one whose value would fit (7z
    // reports a header error otherwise).
    if (zip64) image.header.compressedSize = image.header.uncompressedSize = kZip64Deferred;
    const ByteBuffer header =
        RecordBytes(kLocalHeaderSignature, {image.header.Serialize(), record.fileName, image.extraField});
    target.Write(header.data(), static_cast<int32_t>(header.size()));
    // The compressed size counts the leading zeros too: 100 with 30 zeros leaves 70 bytes for the
    // view.
    if (h.compressedSize != 0) {
        const bool copied = WriteZeros(target, static_cast<int64_t>(leadingZeros), watch) &&
                            view.CopyToFile(target, watch);
        // Comes before the other outcomes, so a full disk raises EFWriteError instead of passing
        // for a Stop or unreadable data.
        RequireCompleteWrites(target);
        // Tested before `copied`, so that a copy broken off by a Stop does not raise EReadError.
        if (watch.Stopped()) {
            target.SetSize64(static_cast<int64_t>(record.localHeaderOffset));
            target.SetPosition(static_cast<int64_t>(record.localHeaderOffset));
            return false;
        }
        if (!copied) throw EReadError();  // the entry's data could not be read in full
    }
    if (h.flag & kFlagDataDescriptor) {
        const ByteBuffer descriptor = SerializeDataDescriptor(h, zip64);
        target.Write(descriptor.data(), static_cast<int32_t>(descriptor.size()));
    }
    // Covers the descriptor, and the header of an entry without data, which skips the check above.
    RequireCompleteWrites(target);
    return true;
}

ByteBuffer CentralRecordBytes(const TEntryRecord& record, uint16_t internalAttributes) {
    std::vector<uint64_t> values;
    // The order is the one the ZIP64 field prescribes, with fitting values left out: sizes
    // 5000000000 and 1000 at offset 0 give one value, the first.
    for (const uint64_t value : {record.header.uncompressedSize, record.header.compressedSize, record.localHeaderOffset}) {
        if (value >= kZip64Deferred) values.push_back(value);
    }
    const TWrittenImage image = WrittenImage(record, values);
    TCentralFixedPart fixed;
    fixed.versionMadeBy = image.header.versionNeeded;
    fixed.header = image.header;
    fixed.internalAttributes = internalAttributes;
    fixed.localHeaderOffset = record.localHeaderOffset;
    ByteBuffer comment;
    if (record.metadata) {
        fixed.versionMadeBy = record.metadata->versionMadeBy;
        fixed.externalAttributes = record.metadata->externalAttributes;
        comment = record.metadata->fileComment;
        fixed.fileCommentLength = static_cast<uint16_t>(comment.size());
    }
    return RecordBytes(kCentralHeaderSignature, {fixed.Serialize(), record.fileName, image.extraField, comment});
}

}  // namespace kelvane

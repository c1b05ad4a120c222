/*
 * Decodes ZIP records by copying a fixed-size block from the stream into an array, parsing it with
 * the record images of zip_records.h, and only then handling the variable-length tail whose
 * lengths the block gave. The readers work from the stream's current position, so the caller
 * places it first. Reading the end record takes two steps: the footer's own Read, then
 * ApplyZip64EndRecord, which seeks by itself and overwrites values of that footer.
 */
#include "sfxarchive/zip_headers.h"

#include <array>

#include "platform/exceptions.h"
#include "zipcore/archive_exceptions.h"

namespace kelvane {

namespace {

template <size_t N>
std::array<uint8_t, N> ReadFixed(TStream& stream) {
    std::array<uint8_t, N> bytes;
    stream.ReadBuffer(bytes.data(), static_cast<int32_t>(N));
    return bytes;
}

// Bytes between the stream's position and its end.
int64_t BytesLeft(TStream& stream) {
    const int64_t position = stream.Position();
    return stream.Size() - position;
}

// `length` bytes, refused before the allocation when the stream holds fewer.
ByteBuffer ReadField(TStream& stream, size_t length) {
    // A length equal to what is left still passes, and zero gives an empty buffer without touching
    // the stream. Lengths are 16-bit fields in the ZIP format, so the int32_t cast below loses
    // nothing.
    if (static_cast<int64_t>(length) > BytesLeft(stream)) throw EReadError();
    ByteBuffer bytes(length);
    if (length != 0) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(length));
    return bytes;
}

}  // namespace

void TKzZipLocalFileHeader::ReadAndSkipNames(TStream& stream) {
    const auto bytes = ReadFixed<kFixedSize>(stream);
    signature = LoadLe32(bytes.data());
    header = THeaderImage::Parse(std::span<const uint8_t, THeaderImage::kSize>(bytes.data() + 4, THeaderImage::kSize));
    // The signature is not tested before the lengths are used, so a block that is no local header
    // can fail here or move the stream to a meaningless place; callers test SignatureIs before
    // relying on the position. A name of 9 bytes and an extra field of 28 skip 37.
    const int64_t names = int64_t{header.fileNameLength} + header.extraFieldLength;
    if (names > BytesLeft(stream)) throw EReadError();
    stream.Seek(names, soFromCurrent);
}

void TKzZipDirectoryFileHeader::Read(TStream& stream) {
    const auto bytes = ReadFixed<kFixedSize>(stream);
    signature = LoadLe32(bytes.data());
    // After a mismatch only the signature is new: all other fields keep the values they had before
    // the call.
    if (!SignatureIs(kCentralHeaderSignature)) return;
    const TCentralFixedPart fixed =
        TCentralFixedPart::Parse(std::span<const uint8_t, TCentralFixedPart::kSize>(bytes.data() + 4, TCentralFixedPart::kSize));
    versionMadeBy = fixed.versionMadeBy;
    header = fixed.header;
    diskNumberStart = fixed.diskNumberStart;
    internalAttributes = fixed.internalAttributes;
    externalAttributes = fixed.externalAttributes;
    localHeaderOffset = fixed.localHeaderOffset;
    const int64_t variable = int64_t{header.fileNameLength} + header.extraFieldLength + fixed.fileCommentLength;
    // Checks the three parts as one sum before any is read: lengths 5, 0 and 20 with 24 bytes left
    // fail here, before fileName is replaced.
    if (variable > BytesLeft(stream)) throw EReadError();
    fileName = ReadField(stream, header.fileNameLength);
    extraField = ReadField(stream, header.extraFieldLength);
    fileComment = ReadField(stream, fixed.fileCommentLength);
    // Has to follow the reading of extraField, which holds the 64-bit values.
    ApplyZip64Field(extraField, header, &localHeaderOffset);
}

// Leaves directoryEnd alone; ApplyZip64EndRecord sets it, for archives without ZIP64 too.
void TKzZipDirectoryFileFooter::Read(TStream& stream) {
    fixed = TEndRecordImage::Parse(ReadFixed<TEndRecordImage::kSize>(stream));
    if (fixed.signature == kEndOfCentralDirSignature) comment = ReadField(stream, fixed.commentLength);
}

void ApplyZip64EndRecord(TStream& stream, int64_t footerPosition, TKzZipDirectoryFileFooter& footer) {
    // Set ahead of the early returns below, so an archive without a locator ends its directory at
    // the ordinary end record.
    footer.directoryEnd = footerPosition;
    const int64_t locatorPosition = footerPosition - static_cast<int64_t>(TZip64EndLocator::kSize);
    if (locatorPosition < 0) return;
    stream.SetPosition(locatorPosition);
    const auto locatorBytes = ReadFixed<TZip64EndLocator::kSize>(stream);
    const TZip64EndLocator locator = TZip64EndLocator::Parse(locatorBytes);
    if (locator.signature != kZip64EndLocatorSignature) return;
    // The ZIP64 record must lie in front of its locator, whole.
    constexpr auto kRecordSize = static_cast<int64_t>(TZip64EndRecord::kSize);
    // The first test keeps the subtraction from going negative, which the unsigned cast would turn
    // into a huge limit. With the locator at 980 and a 56-byte record, the highest offset accepted
    // is 924.
    if (locatorPosition < kRecordSize || locator.recordOffset > static_cast<uint64_t>(locatorPosition - kRecordSize)) {
        throw EKzZipInvalid();
    }
    stream.SetPosition(static_cast<int64_t>(locator.recordOffset));
    const TZip64EndRecord record = TZip64EndRecord::Parse(ReadFixed<TZip64EndRecord::kSize>(stream));
    if (record.signature != kZip64EndOfCentralDirSignature) throw EKzZipInvalid();
    footer.fixed.totalEntries = record.totalEntries;
    footer.fixed.directorySize = record.directorySize;
    footer.fixed.directoryOffset = record.directoryOffset;
    footer.directoryEnd = static_cast<int64_t>(locator.recordOffset);
}

}  // namespace kelvane

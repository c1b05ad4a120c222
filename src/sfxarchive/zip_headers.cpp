#include "sfxarchive/zip_headers.h"

#include <array>

#include "platform/exceptions.h"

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
    const int64_t names = int64_t{header.fileNameLength} + header.extraFieldLength;
    if (names > BytesLeft(stream)) throw EReadError();
    stream.Seek(names, soFromCurrent);
}

void TKzZipDirectoryFileHeader::Read(TStream& stream) {
    const auto bytes = ReadFixed<kFixedSize>(stream);
    signature = LoadLe32(bytes.data());
    if (!SignatureIs(kCentralHeaderSignature)) return;
    const TCentralFixedPart fixed =
        TCentralFixedPart::Parse(std::span<const uint8_t, TCentralFixedPart::kSize>(bytes.data() + 4, TCentralFixedPart::kSize));
    versionMadeBy = fixed.versionMadeBy;
    header = fixed.header;
    diskNumberStart = fixed.diskNumberStart;
    internalAttributes = fixed.internalAttributes;
    externalAttributes = fixed.externalAttributes;
    localHeaderOffset = static_cast<uint32_t>(fixed.localHeaderOffset);
    const int64_t variable = int64_t{header.fileNameLength} + header.extraFieldLength + fixed.fileCommentLength;
    if (variable > BytesLeft(stream)) throw EReadError();
    fileName = ReadField(stream, header.fileNameLength);
    extraField = ReadField(stream, header.extraFieldLength);
    fileComment = ReadField(stream, fixed.fileCommentLength);
}

void TKzZipDirectoryFileFooter::Read(TStream& stream) {
    const auto bytes = ReadFixed<kFixedSize>(stream);
    signature = LoadLe32(bytes.data());
    if (signature != kEndOfCentralDirSignature) return;
    diskNumber = LoadLe16(bytes.data() + 4);
    directoryDisk = LoadLe16(bytes.data() + 6);
    entriesOnDisk = LoadLe16(bytes.data() + 8);
    totalEntries = LoadLe16(bytes.data() + 10);
    directorySize = LoadLe32(bytes.data() + 12);
    directoryOffset = LoadLe32(bytes.data() + 16);
    comment = ReadField(stream, LoadLe16(bytes.data() + 20));
}

}  // namespace kelvane

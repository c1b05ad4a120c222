// The three records the self-extractor reads, each read from a stream at its
// current position: the local file header, the central directory file header
// and the end record. Field layouts are those of zipformat/zip_records.h; a
// record here also keeps the signature it was read with, so the caller
// decides what a wrong one means.
//
// Lengths stored in a record are checked against the bytes the stream still
// holds before anything is allocated for them: a record that claims more
// than the file has left fails with EReadError ("Stream read error"), as a
// record cut short by the end of the file does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"
#include "zipformat/zip_records.h"

namespace kelvane {

struct TKzZipFileHeader {
    uint32_t signature = 0;  // as read
    THeaderImage header;
    ByteBuffer fileName;
    ByteBuffer extraField;

    // Whether the record carries `expected`.
    bool SignatureIs(uint32_t expected) const { return signature == expected; }
};

struct TKzZipLocalFileHeader : TKzZipFileHeader {
    static constexpr size_t kFixedSize = 4 + THeaderImage::kSize;

    // Reads the fixed part and passes over the name and extra field, leaving
    // the stream at the first byte of the entry's data. The name and extra
    // field are not kept: extraction takes both from the central record.
    void ReadAndSkipNames(TStream& stream);
};

struct TKzZipDirectoryFileHeader : TKzZipFileHeader {
    static constexpr size_t kFixedSize = 4 + TCentralFixedPart::kSize;

    uint16_t versionMadeBy = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint64_t localHeaderOffset = 0;  // a position in the whole file
    ByteBuffer fileComment;

    // Reads the fixed part, then, only when the signature is right, the
    // name, extra field and comment: the stream ends exactly after the
    // record. A wrong signature leaves the variable parts unread. Sizes and
    // the offset that hold 0xFFFFFFFF are taken from the ZIP64 extra field.
    void Read(TStream& stream);
};

struct TKzZipDirectoryFileFooter {
    TEndRecordImage fixed;  // its directory offset a position in the whole file
    ByteBuffer comment;
    // Where the directory ends: the ZIP64 end record when there is one, else
    // this record.
    int64_t directoryEnd = 0;

    // Reads the fixed part and, when the signature is right, the comment.
    void Read(TStream& stream);
};

// Replaces the counts, size and offset of `footer`, read at `footerPosition`,
// with those of the ZIP64 end record when a locator lies right in front of
// it; the directory then ends where the ZIP64 end record begins. A locator
// that points at no ZIP64 end record raises EKzZipInvalid ("Invalid file -
// not a PKZip file").
void ApplyZip64EndRecord(TStream& stream, int64_t footerPosition, TKzZipDirectoryFileFooter& footer);

}  // namespace kelvane

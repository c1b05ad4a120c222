// The entries of an archive as the self-extractor lists them: a format-free
// view (TKzArchiveItem) and the ZIP entry behind it (TKzZipItem), which
// answers every value from the central directory record it was read from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sfxarchive/zip_headers.h"
#include "zipcore/zip_crypt.h"

namespace kelvane {

class TKzArchiveItem {
public:
    virtual ~TKzArchiveItem() = default;

    virtual uint64_t CompressedSize() const = 0;
    virtual uint32_t Crc32() const = 0;
    virtual uint32_t ExternalAttributes() const = 0;
    virtual std::string Name() const = 0;
    virtual bool Encrypted() const = 0;
    virtual uint16_t Date() const = 0;
    virtual uint16_t Time() const = 0;
    virtual uint64_t UncompressedSize() const = 0;
};

class TKzZipItem : public TKzArchiveItem {
public:
    explicit TKzZipItem(TKzZipDirectoryFileHeader record);

    uint64_t CompressedSize() const override { return record_.header.compressedSize; }
    uint32_t Crc32() const override { return record_.header.crc32; }
    uint32_t ExternalAttributes() const override { return record_.externalAttributes; }
    // The stored name as text (zipformat/name_text.h), cut at its first NUL
    // byte as a zero-terminated copy of it would be.
    std::string Name() const override;
    bool Encrypted() const override { return (record_.header.flag & kFlagEncrypted) != 0; }
    uint16_t Date() const override { return record_.header.date; }
    uint16_t Time() const override { return record_.header.time; }
    uint64_t UncompressedSize() const override { return record_.header.uncompressedSize; }

    // The whole 16-bit number: 264 is not Deflate.
    uint16_t CompressionMethod() const { return record_.header.method; }
    // 2 (8 KB window) or 1 for an imploded entry, else 0.
    uint8_t ImplodeDictionary() const;
    // 3 (literal tree present) or 2 for an imploded entry, else 0.
    uint8_t ImplodeTrees() const;
    uint16_t VersionNeeded() const { return record_.header.versionNeeded; }
    uint16_t VersionMadeBy() const { return record_.versionMadeBy; }
    uint16_t Flag() const { return record_.header.flag; }
    uint64_t LocalHeaderOffset() const { return record_.localHeaderOffset; }
    const TKzZipDirectoryFileHeader& Record() const { return record_; }

    // The entry's decryption state, made by its first extraction and kept
    // (with the password that worked) until the archive goes.
    TKzZDecoder* Decoder() const { return decoder_.get(); }
    void SetDecoder(std::unique_ptr<TKzZDecoder> decoder) { decoder_ = std::move(decoder); }

private:
    TKzZipDirectoryFileHeader record_;
    std::unique_ptr<TKzZDecoder> decoder_;
};

}  // namespace kelvane

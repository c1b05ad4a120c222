/*
 * Derives a ZIP entry's name and implode parameters from its central directory record at each
 * call, caching nothing.
 */
#include "sfxarchive/archive_item.h"

#include <algorithm>

#include "zipformat/name_text.h"

namespace kelvane {

namespace {
constexpr uint8_t kMethodImploded = 6;
}  // namespace

TKzZipItem::TKzZipItem(TKzZipDirectoryFileHeader record) : record_(std::move(record)) {}

std::string TKzZipItem::Name() const {
    const ByteBuffer& stored = record_.fileName;
    // Without a NUL the whole field is converted.
    const auto end = std::find(stored.begin(), stored.end(), uint8_t{0});
    return StoredNameToText({stored.data(), static_cast<size_t>(end - stored.begin())}, record_.header.flag,
                            record_.versionMadeBy);
}

uint8_t TKzZipItem::ImplodeDictionary() const {
    // Other methods give these flag bits other meanings; method 262 shares the low byte 6 but
    // still yields 0.
    if (CompressionMethod() != kMethodImploded) return 0;
    return (record_.header.flag & kFlagImplode8KDictionary) != 0 ? 2 : 1;
}

uint8_t TKzZipItem::ImplodeTrees() const {
    if (CompressionMethod() != kMethodImploded) return 0;
    return (record_.header.flag & kFlagImplode3Trees) != 0 ? 3 : 2;
}

}  // namespace kelvane

/*
 * Reads fixed-size little-endian fields from the file at a given offset through one bounded
 * helper, and yields an empty result instead of an error when the bytes are not there. The search
 * behind an entry's data combines these reads: it settles the signature first, then tries each
 * size width until the compressed size matches.
 */
#include "engine/data_descriptor.h"

#include <array>

#include "streams/buffered_stream64.h"
#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

template <size_t N>
std::optional<std::array<uint8_t, N>> BytesAt(TFileBufferedStream64& source, int64_t offset) {
    if (offset < 0) return std::nullopt;
    const TKeptPosition kept(source);
    std::array<uint8_t, N> bytes{};
    source.SetPosition(offset);
    if (source.Read(bytes.data(), N) != static_cast<int32_t>(N)) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<TDescriptor> DescriptorAt(TFileBufferedStream64& source, int64_t offset, bool wide) {
    if (wide) {
        const auto b = BytesAt<20>(source, offset);
        if (!b) return std::nullopt;
        return TDescriptor{LoadLe32(b->data()), LoadLe64(b->data() + 4), LoadLe64(b->data() + 12)};
    }
    const auto b = BytesAt<12>(source, offset);
    if (!b) return std::nullopt;
    return TDescriptor{LoadLe32(b->data()), LoadLe32(b->data() + 4), LoadLe32(b->data() + 8)};
}

std::optional<uint32_t> ValueAt(TFileBufferedStream64& source, int64_t offset) {
    const auto b = BytesAt<4>(source, offset);
    if (!b) return std::nullopt;
    return LoadLe32(b->data());
}

std::optional<uint32_t> DescriptorCrcBehind(TFileBufferedStream64& source, int64_t dataEnd, uint64_t compressedSize) {
    // An empty result never equals the signature, so data ending at the end of the file counts as
    // unsigned.
    const bool signature = ValueAt(source, dataEnd) == kDataDescriptorSignature;
    // A 64-bit size of 500 also reads as 500 from its low half, so the narrow pass may accept a
    // wide descriptor; the CRC-32 comes first in both.
    for (const bool wide : {false, true}) {
        const auto d = DescriptorAt(source, dataEnd + (signature ? 4 : 0), wide);
        if (d && d->compressedSize == compressedSize) return d->crc32;
    }
    return std::nullopt;
}

}  // namespace kelvane

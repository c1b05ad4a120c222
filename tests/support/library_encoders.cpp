/*
 * Packs a whole buffer in one call per format and returns just the bytes produced. Each function
 * allocates room for the expected worst case, lets the library fill it, then shrinks the vector to
 * the size reported. A library failure becomes a std::runtime_error, so a test never goes on with
 * a partial stream.
 */
#include "support/library_encoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

namespace kelvane::test {

Bytes Bzip2Compress(const Bytes& data) {
    // bzip2 asks for 1% more than the input plus 600 bytes, so that incompressible data fits.
    Bytes packed(data.size() + data.size() / 100 + 600);
    auto size = static_cast<unsigned>(packed.size());
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    packed.resize(size);
    return packed;
}

Bytes ZipLzmaCompress(const Bytes& data, bool endMarker) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    // Without the flag the raw stream carries no end marker, and a decoder must know the
    // uncompressed size from elsewhere.
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK) throw std::runtime_error("LZMA properties");
    // The writer's library version, the properties' size, the properties.
    const size_t header = 9;
    Bytes packed(header + data.size() + data.size() / 2 + 1024);
    packed[0] = 0x10;
    packed[1] = 0x05;
    // The size is a 16-bit little-endian number: byte 3 stays zero from the vector's construction,
    // and the properties follow at byte 4.
    packed[2] = 5;
    std::copy(properties, properties + 5, packed.begin() + 4);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("LZMA encoder");
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = packed.data() + header;
    stream.avail_out = packed.size() - header;
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    // total_out counts the encoder's output alone, so the 9 header bytes are added back. This must
    // come before lzma_end, while the stream's fields are still in use.
    packed.resize(header + stream.total_out);
    lzma_end(&stream);
    // Checked after lzma_end so that the throw leaks no encoder memory. Running out of output room
    // also ends here, as the encoder then stops short of LZMA_STREAM_END.
    if (result != LZMA_STREAM_END) throw std::runtime_error("LZMA compression failed");
    return packed;
}

Bytes ZstandardCompress(const Bytes& data) {
    Bytes packed(ZSTD_compressBound(data.size()));
    const size_t size = ZSTD_compress(packed.data(), packed.size(), data.data(), data.size(), 19);
    if (ZSTD_isError(size)) throw std::runtime_error("Zstandard compression failed");
    packed.resize(size);
    return packed;
}

Bytes XzCompress(const Bytes& data) {
    Bytes packed(lzma_stream_buffer_bound(data.size()));
    // The encoder appends at this position and advances it, so it must start at 0.
    size_t size = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), packed.data(), &size,
                                packed.size()) != LZMA_OK) {
        throw std::runtime_error("xz compression failed");
    }
    packed.resize(size);
    return packed;
}

}  // namespace kelvane::test

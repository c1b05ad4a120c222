#include "support/deflate_tools.h"

#include <zlib.h>

#include <stdexcept>

#include "platform/exceptions.h"
#include "zipcore/unzip_helper.h"

namespace kelvane::test {

Bytes ZlibDeflate(const Bytes& data, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

ZlibResult ZlibInflate(const Bytes& packed) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    ZlibResult result;
    Bytes chunk(1 << 16);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        result.status = inflate(&z, Z_NO_FLUSH);
        result.output.insert(result.output.end(), chunk.begin(), chunk.end() - z.avail_out);
    } while (result.status == Z_OK);
    if (z.msg != nullptr) result.message = z.msg;
    inflateEnd(&z);
    return result;
}

uint32_t ZlibCrc32(const Bytes& data) {
    return static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

void BitWriter::Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        pending_ |= ((value >> i) & 1) << pendingCount_;
        if (++pendingCount_ == 8) {
            bytes_.push_back(static_cast<uint8_t>(pending_));
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
}

void BitWriter::Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1, 1);
}

void BitWriter::AlignToByte() {
    if (pendingCount_ > 0) Bits(0, 8 - pendingCount_);
}

const Bytes& BitWriter::Finish() {
    AlignToByte();
    return bytes_;
}

DecodeResult Decode(const Bytes& packed, const DecodeOptions& options) {
    DecodeResult result;
    result.source = MemoryStream(packed);
    TStream* source = &result.source;
    TKzUnzipHelper helper(&source, nullptr, &result.sink);
    if (options.packedSize >= 0) helper.PackedSize = options.packedSize;
    helper.UnpackedSize = options.unpackedSize;
    helper.MethodCode = options.method;
    helper.DictionarySelector = options.dictionarySelector;
    helper.ExplodeTrees = options.explodeTrees;
    helper.ProgressHandler = options.progress;
    try {
        result.crc = helper.Decompress();
    } catch (const Exception& e) {
        result.error = e.Message();
    }
    result.output = result.sink.Data();
    return result;
}

}  // namespace kelvane::test

/*
 * Makes Deflate streams for tests and runs them through zlib or through the unzip helper. Packed
 * data comes from zlib, from the 7z command, or bit by bit from a BitWriter, where a block header
 * goes first, symbols follow and Finish closes the last byte. The block writers don't check what
 * they are given.
 */
#include "support/deflate_tools.h"

#include <zlib.h>

#include <stdexcept>

#include "platform/exceptions.h"
#include "zipcore/unzip_helper.h"

namespace kelvane::test {

Bytes ZlibDeflate(const Bytes& data, int level, int strategy, const Bytes& dictionary) {
    z_stream z{};
    // Negative window bits select raw Deflate with a 32 KiB window and no zlib header or checksum.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    if (!dictionary.empty()) deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    // One deflate call must finish the stream, so the buffer starts at zlib's worst-case bound.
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

// Output decoded before an error is kept. Truncated input also ends the loop: a call that can make
// no progress returns Z_BUF_ERROR, not Z_OK.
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

// Packs the lowest bit first, carrying 0 to 7 pending bits between calls. From an aligned start,
// Bits(1, 1) then Bits(2, 2) leaves 101 binary pending.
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

// Huffman codes go highest bit first, the reverse of Bits: from an aligned start, Code(0x30, 8)
// yields the byte 0x0C.
void BitWriter::Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1, 1);
}

void BitWriter::AlignToByte() {
    if (pendingCount_ > 0) Bits(0, 8 - pendingCount_);
}

// The reference points into the writer, so it must not outlive it.
const Bytes& BitWriter::Finish() {
    AlignToByte();
    return bytes_;
}

void FixedHeader(BitWriter& w, bool final) {
    w.Bits(final ? 1 : 0, 1);
    w.Bits(1, 2);
}

// Symbol 65 becomes 0x71 in 8 bits, and 256, the end of block, seven zero bits. Extra bits of
// length symbols are left to the caller.
void FixedLiteral(BitWriter& w, unsigned symbol) {
    if (symbol < 144) {
        w.Code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        w.Code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        w.Code(symbol - 256, 7);
    } else {
        w.Code(0xC0 + symbol - 280, 8);
    }
}

void FixedDistance(BitWriter& w, unsigned symbol) { w.Code(symbol, 5); }

namespace {

// Canonical codes for `lengths` (RFC 1951 section 3.2.2).
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    std::vector<uint32_t> count(16), next(16), codes(lengths.size());
    for (uint8_t l : lengths) ++count[l];
    // Length 0 means an unused symbol; counting those would shift every first code.
    count[0] = 0;
    // Lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for 1, 2 and 3 bits, hence codes 10, 0, 110
    // and 111.
    for (unsigned bits = 1, code = 0; bits < 16; ++bits) next[bits] = code = (code + count[bits - 1]) << 1;
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

}  // namespace

// The block is always marked final. `hlit` starts at 257 and `hdist` at 1, as the fields store the
// excess.
void DynamicHeader(BitWriter& w, unsigned hlit, unsigned hdist, const std::vector<LengthOp>& ops) {
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(hlit - 257, 5);
    w.Bits(hdist - 1, 5);
    w.Bits(19 - 4, 4);
    const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> precode(19, 0);
    // Sixteen symbols of 4 bits fill the code exactly, so lengths 13 to 15 have no code and `ops`
    // must avoid them.
    for (unsigned s = 0; s <= 12; ++s) precode[s] = 4;
    precode[16] = precode[17] = precode[18] = 4;
    for (unsigned s : order) w.Bits(precode[s], 3);
    const auto codes = CanonicalCodes(precode);
    for (const LengthOp& op : ops) {
        w.Code(codes[op.symbol], 4);
        // `extra` is the raw field, not the repeat count: 0 means 3 repeats for 16 and 17, but 11
        // for 18.
        if (op.symbol == 16) w.Bits(op.extra, 2);
        if (op.symbol == 17) w.Bits(op.extra, 3);
        if (op.symbol == 18) w.Bits(op.extra, 7);
    }
}

DecodeResult Decode(const Bytes& packed, const DecodeOptions& options) {
    DecodeResult result;
    result.source = MemoryStream(packed);
    TStream* source = &result.source;
    TKzUnzipHelper helper(&source, nullptr, &result.sink);
    // A negative size keeps the helper's own initial value.
    if (options.packedSize >= 0) helper.PackedSize = options.packedSize;
    helper.UnpackedSize = options.unpackedSize;
    helper.MethodCode = options.method;
    helper.DictionarySelector = options.dictionarySelector;
    helper.ExplodeTrees = options.explodeTrees;
    helper.EndMarker = options.endMarker;
    helper.ProgressHandler = options.progress;
    try {
        result.crc = helper.Decompress();
        result.complete = helper.StreamComplete();
    } catch (const Exception& e) {
        result.error = e.Message();
    }
    // Taken after the catch, so a failed decode still shows what reached the sink.
    result.output = result.sink.Data();
    return result;
}

std::string SevenZipDeflate64(const TempDir& dir, const Bytes& data, int level) {
    WriteFileBytes(dir / "input", data);
    const std::string archive = dir / "made.zip";
    std::string output;
    // The input arrives on stdin, and -sidata names the archive entry "data".
    if (RunCommand("7z a -tzip -mm=Deflate64 -mx=" + std::to_string(level) + " -sidata " + ShellQuote(archive) +
                       " < " + ShellQuote(dir / "input"),
                   &output) != 0) {
        throw std::runtime_error("7z could not make the archive: " + output);
    }
    return archive;
}

}  // namespace kelvane::test

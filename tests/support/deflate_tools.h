// Reference tools for decompressor tests: zlib's raw deflate and inflate, a
// bit writer for hand-made streams, and one call that runs TKzUnzipHelper
// over bytes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/memory_stream.h"
#include "support/temp_dir.h"

namespace kelvane::test {

// zlib's raw deflate (no header) at `level` with `strategy` (Z_DEFAULT_STRATEGY, ...);
// with a `dictionary` its matches may copy from those bytes before the data.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy, const Bytes& dictionary = {});

// zlib's raw inflate: what it decoded and its last status (Z_STREAM_END,
// Z_DATA_ERROR with `message`, or Z_BUF_ERROR when the input ran out).
struct ZlibResult {
    Bytes output;
    int status = 0;
    std::string message;
};
ZlibResult ZlibInflate(const Bytes& packed);

// Makes 7z's Deflate64 archive of `data` as its one entry, "data", in `dir`
// and returns its path. Read from standard input, data that would not
// shrink is not stored instead, so even an empty entry is Deflate64.
std::string SevenZipDeflate64(const TempDir& dir, const Bytes& data, int level);

// zlib's crc32 of `data`.
uint32_t ZlibCrc32(const Bytes& data);

// Writes bits least significant first, as Deflate and the legacy methods read them.
class BitWriter {
public:
    void Bits(uint32_t value, int count);
    // A Huffman code, sent most significant bit first.
    void Code(uint32_t code, int length);
    void AlignToByte();
    const Bytes& Finish();

private:
    Bytes bytes_;
    uint32_t pending_ = 0;
    int pendingCount_ = 0;
};

// Fixed-code symbols, written as RFC 1951 section 3.2.6 assigns them.
void FixedHeader(BitWriter& w, bool final = true);
void FixedLiteral(BitWriter& w, unsigned symbol);
void FixedDistance(BitWriter& w, unsigned symbol);

// A final dynamic block's header. Its code-length code gives length 4 to
// symbols 0-12 and 16-18 (complete), so `ops` may use lengths up to 12 and
// repeats: each op is a code-length symbol and the value of its extra bits.
struct LengthOp {
    unsigned symbol;
    unsigned extra = 0;
};
void DynamicHeader(BitWriter& w, unsigned hlit, unsigned hdist, const std::vector<LengthOp>& ops);

struct DecodeResult {
    Bytes output;        // what reached the output stream
    uint32_t crc = 0;    // Decompress's result, when it returned
    std::string error;   // the message of the exception it raised, else empty
    bool complete = false;  // it returned, and the data ended where its method says
    MemoryStream sink;   // the output stream, with its write log
    MemoryStream source; // the source stream, with its read log
};

struct DecodeOptions {
    uint8_t method = 8;
    int64_t unpackedSize = 0;
    int64_t packedSize = -1;  // -1: the size of the source
    uint8_t dictionarySelector = 0;
    uint8_t explodeTrees = 0;
    bool endMarker = false;  // LZMA: flag bit 1
    std::function<void(uint8_t, bool&)> progress = {};
};

// Runs one Decompress over `packed`.
DecodeResult Decode(const Bytes& packed, const DecodeOptions& options = {});

}  // namespace kelvane::test

// Inflate: the decoder that TKzUnzipHelper runs for Deflate (RFC 1951,
// method 8) and for Deflate64 (method 9). It reads compressed bytes through
// the frame's input buffer and writes into the frame's output buffer, whose
// history is its window.
//
// Deflate64 is Deflate with three changes, all of them data to this decoder:
// a 64 KB window, distance codes 30 and 31 (bases 32769 and 49153, 14 extra
// bits each), and length code 285 read as a base of 3 with 16 extra bits
// instead of the single length 258.
//
// Blocks, in stream order:
//
//   header --type 0--> stored bytes ------------------+
//          --type 1--> fixed codes ---> symbols ------+--> header (or done
//          --type 2--> code lengths --> symbols ------+    after a final block)
//          --type 3--> "Cannot inflate block"
//
// The end of the compressed data is not an error: a block header or symbol
// whose bits are not all there ends Inflate normally, with everything
// decoded before it written (the caller then finds the CRC differs).
// Undecodable data raises EKzZipInflateBlock.
//
// Speed: most symbols are decoded by a fast loop that loads the input eight
// bytes at a time into a 64-bit bit buffer, looks each symbol up while the
// previous one is written, and copies matches in 16-byte chunks. It runs
// only while the bits it holds from the input buffer cover a whole symbol
// and the next flush point leaves room for a few literals, so it never calls
// RefillInput and never passes a flush point: input reads, flushes, progress
// reports and exceptions happen exactly where a byte-at-a-time decoder would
// have them. A match that would pass the flush point is copied in pieces
// that stop at each one. Everything else goes through a slow path that asks
// for input only when the code being decoded needs it, and then takes what
// the input buffer already holds in one load.
#pragma once

#include <cstdint>
#include <memory>

namespace kelvane {

class TUnzipFrame;

enum class TInflateVariant { kDeflate, kDeflate64 };

// How far back a match of the variant reaches: the history the frame must keep.
constexpr int32_t InflateWindow(TInflateVariant variant) {
    return variant == TInflateVariant::kDeflate64 ? 65536 : 32768;
}

class TInflater {
public:
    // The frame must keep InflateWindow(variant) bytes of history.
    TInflater(TUnzipFrame& frame, TInflateVariant variant);
    ~TInflater();
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Decodes blocks until a final block ends or the data runs out; true in
    // the first case. Running out is no error: it leaves the bytes decoded
    // so far, which is what extracting a cut-off entry wants.
    bool Run();

    // Decode tables of one block's literal/length, distance and code-length codes.
    struct TTables;

private:
    enum class TFastResult { kEndOfBlock, kNeedSlowPath };
    using FastLoopFunction = TFastResult (TInflater::*)(const uint32_t*, const uint32_t*);

    bool PullInput();
    bool ReadBits(unsigned n, uint32_t& value);
    void DropBits(unsigned n);
    bool DecodeSlow(const uint32_t* table, unsigned mainBits, uint32_t& entry);
    void PutMatch(unsigned distance, unsigned length);

    bool StoredBlock();
    bool ReadDynamicCodes();
    bool HuffmanBlock(const uint32_t* litLen, const uint32_t* dist);
    template <TInflateVariant kVariant>
    TFastResult FastLoop(const uint32_t* litLen, const uint32_t* dist);
    template <TInflateVariant kVariant>
    __attribute__((target("bmi,bmi2"))) TFastResult FastLoopBmi2(const uint32_t* litLen, const uint32_t* dist);
    template <TInflateVariant kVariant, bool kBmi>
    TFastResult FastLoopBody(const uint32_t* litLen, const uint32_t* dist);
    bool SlowSymbol(const uint32_t* litLen, const uint32_t* dist, bool& endOfBlock);

    TUnzipFrame& frame_;
    const TInflateVariant variant_;
    const FastLoopFunction fastLoop_;  // the fast loop built for variant_ and this processor
    std::unique_ptr<TTables> tables_;   // the codes of the current dynamic block, from the first one on
    // Bit buffer: the next bitCount_ input bits, least significant first;
    // the bits above them are zero.
    uint64_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

// Runs Inflate of the variant over the frame's input; true when its final
// block ended.
bool Inflate(TUnzipFrame& frame, TInflateVariant variant);

}  // namespace kelvane

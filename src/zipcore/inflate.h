// Inflate: the Deflate decoder (RFC 1951) that TKzUnzipHelper runs for
// method 8. It reads compressed bytes through the frame's input buffer and
// writes into the frame's output buffer, whose history is its 32 KB window.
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
// bytes at a time into a 64-bit bit buffer and copies matches in words. It
// runs only while the input buffer holds 8 unread bytes and the next flush
// point is at least a longest match away, so it never calls RefillInput and
// never passes a flush point: input reads, flushes, progress reports and
// exceptions happen exactly where a byte-at-a-time decoder would have them.
// Everything else goes through a slow path that takes input bytes one by one
// and only when the code being decoded needs them.
#pragma once

#include <cstdint>
#include <memory>

namespace kelvane {

class UnzipFrame;

class Inflater {
public:
    explicit Inflater(UnzipFrame& frame);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes blocks until a final block ends or the data runs out.
    void Run();

    // Decode tables of one block's literal/length, distance and code-length codes.
    struct Tables;

private:
    enum class FastResult { EndOfBlock, NeedSlowPath };

    bool PullByte();
    bool ReadBits(unsigned n, uint32_t& value);
    void DropBits(unsigned n);
    bool DecodeSlow(const uint32_t* table, unsigned mainBits, uint32_t& entry);

    bool StoredBlock();
    bool ReadDynamicCodes();
    bool HuffmanBlock(const uint32_t* litLen, const uint32_t* dist);
    FastResult FastLoop(const uint32_t* litLen, const uint32_t* dist);
    bool SlowSymbol(const uint32_t* litLen, const uint32_t* dist, bool& endOfBlock);

    UnzipFrame& frame_;
    std::unique_ptr<Tables> tables_;  // the codes of the current dynamic block
    // Bit buffer: the next bitCount_ input bits, least significant first;
    // the bits above them are zero.
    uint64_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

// Runs Inflate over the frame's input.
void Inflate(UnzipFrame& frame);

}  // namespace kelvane

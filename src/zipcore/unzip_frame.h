// The frame every method decoder of TKzUnzipHelper runs in: compressed bytes
// come in through a 4096-byte input buffer, decoded bytes go out through an
// output buffer that is handed to the output writer (with CRC-32 and progress)
// at every 32768 pending bytes and when the declared size is reached.
//
// Input. RefillInput reads the next block of at most 4096 compressed bytes,
// never past PackedSize, deciphering it when a decoder is attached; when no
// compressed bytes are left it sets the end-of-input flag instead, which is
// not an error. ReadBits is the least-significant-bit-first reader of the
// legacy methods; NextInputByte and the unread-input view serve Inflate.
//
// Output. PutByte appends one byte; FlushOutput writes what is pending,
// counts it into the CRC and the bytes sent, and reports progress (raising
// EKzUserAbort when the handler asks). The buffer also keeps the
// historySize bytes before the write position readable (zeros before the
// entry's first byte), which Inflate uses as its window.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/stream.h"
#include "zipcore/unzip_helper.h"

namespace kelvane {

class TUnzipFrame {
public:
    static constexpr int32_t kInputBufferSize = 4096;
    // A decoder may load this many bytes past the unread input as scratch;
    // it must not let them decide anything.
    static constexpr int32_t kInputSlack = 16;
    static constexpr int32_t kOutputBufferSize = 32768;  // pending bytes handed on at this count
    // A decoder writing straight into the buffer may write this many bytes
    // past OutputLimit() as scratch (they are overwritten before they count).
    static constexpr int32_t kOutputSlack = 512;

    struct TSettings {
        TStream* const* source;
        TKzZDecoder* decoder;       // may be null
        TStream* writer;            // the output stream or a sliding window over it
        int64_t packedSize;         // compressed bytes to read, header excluded
        int64_t unpackedSize;
        const TKzProgressEvent* progressHandler;
        uint32_t* crc;              // running CRC, preset by the owner
        uint8_t* currentProgress;   // last percentage reported
        int32_t historySize;        // readable bytes kept behind the write position
    };

    explicit TUnzipFrame(const TSettings& settings);
    TUnzipFrame(const TUnzipFrame&) = delete;
    TUnzipFrame& operator=(const TUnzipFrame&) = delete;

    // ---- Input -----------------------------------------------------------

    // Loads the next block into the input buffer; at the end of the
    // compressed data sets EndOfInput() instead. Raises EKzReadError when the
    // source yields nothing while compressed bytes remain.
    void RefillInput();
    bool EndOfInput() const { return endOfInput_; }
    // The next compressed byte, refilling as needed; false at the end of input.
    bool NextInputByte(uint8_t& byte);
    // The next n bits (1 to 16), least significant first. At the end of
    // input it goes on returning bits of the last byte it held.
    uint16_t ReadBits(int n);
    // Bytes of the input buffer not yet taken, for bulk readers; kInputSlack
    // more bytes after them may be read.
    std::span<const uint8_t> UnreadInput() const { return {inBuffer_ + inPosition_, size_t(inCount_ - inPosition_)}; }
    void SkipInput(int32_t count) { inPosition_ += count; }
    // The unread bytes of the input buffer, loading the next block first when
    // every byte is taken; empty at the end of input. For decoders that hand
    // their input on in bulk.
    std::span<const uint8_t> PendingInput();

    // The encryption header was read straight from the source.
    void DeductEncryptionHeader() { inLeft_ -= 12; }

    // The stored method: copies the rest of the compressed bytes straight to
    // the writer, block by block, with CRC and progress.
    void CopyStored();

    // ---- Output ----------------------------------------------------------

    void PutByte(uint8_t byte) {
        *outNext_++ = byte;
        if (outNext_ == outLimit_) FlushOutput();
    }
    void FlushOutput();
    // Appends `length` bytes copied from `distance` (at least 1) bytes back in
    // the output, read back from the writer (the sliding window). Bytes
    // before the start of the output are zeros; a copy may overlap the bytes
    // it produces.
    void CopyEarlierOutput(int32_t distance, int32_t length);
    static constexpr int32_t kMaxCopy = 512;  // longer than any legacy match

    // Bytes sent plus bytes pending.
    int64_t BytesProduced() const { return sent_ + (outNext_ - outFlushed_); }
    int64_t UnpackedSize() const { return unpackedSize_; }
    TStream& Writer() { return *writer_; }

    // Direct access for a decoder that writes many bytes at once: it may
    // write from OutputNext() up to OutputLimit() (plus kOutputSlack bytes of
    // scratch), then must call SetOutputNext, which flushes when the limit is
    // reached. Before producing more bytes past the limit it must have done so.
    uint8_t* OutputNext() const { return outNext_; }
    uint8_t* OutputLimit() const { return outLimit_; }
    void SetOutputNext(uint8_t* next) {
        outNext_ = next;
        if (outNext_ == outLimit_) FlushOutput();
    }

private:
    void LoadBitByte();
    void SetOutputLimit();
    void ReportProgress();

    // Settings.
    TStream* const* source_;
    TKzZDecoder* decoder_;
    TStream* writer_;
    int64_t unpackedSize_;
    const TKzProgressEvent* progressHandler_;
    uint32_t* crc_;
    uint8_t* currentProgress_;
    int32_t historySize_;

    // Input state.
    std::unique_ptr<uint8_t[]> inStorage_;
    uint8_t* inBuffer_;
    int32_t inPosition_ = 0;  // next unread byte of the buffer
    int32_t inCount_ = 0;     // bytes held in the buffer
    int64_t inLeft_;          // compressed bytes not yet read from the source
    bool endOfInput_ = false;
    uint8_t currentByte_ = 0;  // the byte ReadBits is consuming
    uint8_t bitsLeft_ = 0;     // its unconsumed bits

    // Output state: outStorage_ holds [history | pending | room]. Pending
    // bytes are [outFlushed_, outNext_); outLimit_ is where the next flush is
    // due. After a flush the last historySize_ bytes move back to the start
    // when less than a buffer's worth of room is left.
    std::unique_ptr<uint8_t[]> outStorage_;
    uint8_t* outEnd_;
    uint8_t* outFlushed_;
    uint8_t* outNext_;
    uint8_t* outLimit_;
    int64_t sent_ = 0;
};

}  // namespace kelvane

#include "zipcore/unzip_frame.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zipcore/crc32.h"
#include "zipcore/exceptions.h"
#include "zipcore/zip_crypt.h"

namespace kelvane {
namespace {

// Room kept between flushes so that the buffer moves its history back only
// once per several flushes.
constexpr int32_t kOutputRoom = 4 * TUnzipFrame::kOutputBufferSize;
static_assert(kOutputRoom >= TUnzipFrame::kOutputBufferSize);

}  // namespace

TUnzipFrame::TUnzipFrame(const TSettings& settings)
    : source_(settings.source),
      decoder_(settings.decoder),
      writer_(settings.writer),
      unpackedSize_(settings.unpackedSize),
      progressHandler_(settings.progressHandler),
      crc_(settings.crc),
      currentProgress_(settings.currentProgress),
      historySize_(settings.historySize),
      inStorage_(new uint8_t[kInputBufferSize + kInputSlack]()),
      inBuffer_(inStorage_.get()),
      inLeft_(settings.packedSize),
      // Only the history is cleared: a match reaching back before the
      // first byte reads zeros, and everything after it is written before
      // it is read. Clearing the whole room cost more than a small entry.
      outStorage_(new uint8_t[static_cast<size_t>(historySize_ + kOutputRoom + kOutputSlack)]),
      outEnd_(outStorage_.get() + historySize_ + kOutputRoom),
      outFlushed_(outStorage_.get() + historySize_),
      outNext_(outFlushed_) {
    std::memset(outStorage_.get(), 0, static_cast<size_t>(historySize_));
    SetOutputLimit();
}

// ---- Input ---------------------------------------------------------------

void TUnzipFrame::RefillInput() {
    if (inLeft_ == 0) {
        endOfInput_ = true;
        inPosition_ = inCount_;
        return;
    }
    // A stream delivers at most the bytes it still has, so asking for the
    // smaller of what is left and a buffer's worth never reads past either.
    const auto wanted = static_cast<int32_t>(std::clamp<int64_t>(inLeft_, 0, kInputBufferSize));
    inCount_ = wanted > 0 ? (*source_)->Read(inBuffer_, wanted) : 0;
    if (inCount_ <= 0) {
        inCount_ = 0;
        throw EKzReadError();
    }
    if (decoder_ != nullptr) decoder_->DecryptBuffer(inBuffer_, inCount_);
    inLeft_ -= inCount_;
    endOfInput_ = false;
    currentByte_ = inBuffer_[0];
    inPosition_ = 1;
}

bool TUnzipFrame::NextInputByte(uint8_t& byte) {
    if (inPosition_ < inCount_) {
        byte = inBuffer_[inPosition_++];
        return true;
    }
    RefillInput();
    if (endOfInput_) return false;
    byte = currentByte_;
    return true;
}

std::span<const uint8_t> TUnzipFrame::PendingInput() {
    if (inPosition_ == inCount_) {
        RefillInput();
        if (!endOfInput_) inPosition_ = 0;  // the block's first byte is unread too
    }
    return UnreadInput();
}

void TUnzipFrame::LoadBitByte() {
    if (inPosition_ < inCount_) {
        currentByte_ = inBuffer_[inPosition_++];
    } else {
        RefillInput();  // at the end of input the current byte stays as it is
    }
    bitsLeft_ = 8;
}

uint16_t TUnzipFrame::ReadBits(int n) {
    if (bitsLeft_ == 0) LoadBitByte();
    if (n < bitsLeft_) {
        const auto bits = static_cast<uint16_t>(currentByte_ & ((1u << n) - 1));
        currentByte_ = static_cast<uint8_t>(currentByte_ >> n);
        bitsLeft_ = static_cast<uint8_t>(bitsLeft_ - n);
        return bits;
    }
    if (n == bitsLeft_) {
        const uint16_t bits = currentByte_;
        currentByte_ = 0;
        bitsLeft_ = 0;
        return bits;
    }
    // The current byte gives the low part; the rest comes from the next
    // byte(s). n - have is at most 15 and a loaded byte gives 8, so this
    // recurses at most twice.
    const int have = bitsLeft_;
    const uint16_t low = currentByte_;
    LoadBitByte();
    return static_cast<uint16_t>((ReadBits(n - have) << have) | low);
}

void TUnzipFrame::CopyStored() {
    while (inLeft_ > 0) {
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(inLeft_, kInputBufferSize));
        inCount_ = (*source_)->Read(inBuffer_, wanted);
        if (inCount_ <= 0) {
            inCount_ = 0;
            throw EKzReadError();
        }
        if (decoder_ != nullptr) decoder_->DecryptBuffer(inBuffer_, inCount_);
        AccumulateCrc32(*crc_, inBuffer_, static_cast<size_t>(inCount_));
        writer_->Write(inBuffer_, inCount_);
        sent_ += inCount_;
        inLeft_ -= inCount_;
        ReportProgress();
    }
    inPosition_ = inCount_;
}

// ---- Output --------------------------------------------------------------

void TUnzipFrame::SetOutputLimit() {
    int64_t room = kOutputBufferSize;
    if (unpackedSize_ > sent_) room = std::min(room, unpackedSize_ - sent_);
    outLimit_ = outFlushed_ + room;
}

void TUnzipFrame::FlushOutput() {
    const auto pending = static_cast<int32_t>(outNext_ - outFlushed_);
    if (pending > 0) {
        writer_->Write(outFlushed_, pending);  // a short write shows up as a wrong result later
        sent_ += pending;
        AccumulateCrc32(*crc_, outFlushed_, static_cast<size_t>(pending));
        outFlushed_ = outNext_;
        if (outEnd_ - outNext_ < kOutputBufferSize) {
            uint8_t* const start = outStorage_.get();
            std::memmove(start, outNext_ - historySize_, static_cast<size_t>(historySize_));
            outFlushed_ = outNext_ = start + historySize_;
        }
    }
    SetOutputLimit();
    ReportProgress();
}

// The copy reads each source byte once through the writer instead of
// flushing and seeking for every byte: one flush makes every byte produced
// so far readable, one read takes the source bytes that exist, and bytes
// that the copy itself produces repeat them with the period of the distance.
void TUnzipFrame::CopyEarlierOutput(int32_t distance, int32_t length) {
    int64_t from = BytesProduced() - distance;
    for (; length > 0 && from < 0; --length, ++from) PutByte(0);
    if (length <= 0) return;
    FlushOutput();
    const auto available = static_cast<int32_t>(std::min<int64_t>(sent_ - from, length));
    std::array<uint8_t, kMaxCopy> bytes{};
    const int64_t here = writer_->Seek(0, soFromCurrent);
    writer_->Seek(from, soFromBeginning);
    writer_->Read(bytes.data(), available);
    writer_->Seek(here, soFromBeginning);
    for (int32_t i = 0; i < length; ++i) PutByte(bytes[static_cast<size_t>(i % available)]);
}

void TUnzipFrame::ReportProgress() {
    bool abort = false;
    const uint8_t percent = PercentOf(sent_, unpackedSize_);
    if (percent != *currentProgress_ && *progressHandler_) {
        *currentProgress_ = percent;
        (*progressHandler_)(percent, abort);
    }
    if (abort) throw EKzUserAbort();
}

}  // namespace kelvane

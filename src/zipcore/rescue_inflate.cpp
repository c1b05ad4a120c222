#include "zipcore/rescue_inflate.h"

#include <algorithm>
#include <cstring>

#include "zipcore/deflate_codes.h"

namespace kelvane {

using namespace deflate_codes;

namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr size_t kPeekBytes = 8;  // a Peek reads 8 bytes from its first one
constexpr uint32_t kWindowSize = 1 << 16;  // Deflate64's window covers Deflate's
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr size_t kOutputChunk = 1 << 15;

constexpr unsigned kLitLenBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;

uint32_t Mask(unsigned n) { return n >= 32 ? ~0u : (1u << n) - 1; }

}  // namespace

// ---- Bits ------------------------------------------------------------------

TBitSource::TBitSource(TStream& data, uint64_t size) : data_(data), size_(size), buffer_(kBufferSize + kPeekBytes) {
    Load(0);
}

void TBitSource::Load(uint64_t offset) {
    std::fill(buffer_.begin(), buffer_.end(), 0);
    bufferStart_ = offset;
    const uint64_t wanted = std::min<uint64_t>(buffer_.size(), size_ > offset ? size_ - offset : 0);
    data_.SetPosition(static_cast<int64_t>(offset));
    size_t got = 0;
    while (got < wanted) {
        const int32_t n = data_.Read(buffer_.data() + got, static_cast<int32_t>(wanted - got));
        if (n <= 0) break;  // the view gives its full size; anything else reads as zeros
        got += static_cast<size_t>(n);
    }
    bufferUsable_ = buffer_.size() - kPeekBytes;
}

uint32_t TBitSource::Peek(uint64_t bit) {
    const uint64_t byte = bit >> 3;
    if (byte < bufferStart_ || byte - bufferStart_ >= bufferUsable_) Load(byte);
    uint64_t word;
    std::memcpy(&word, buffer_.data() + (byte - bufferStart_), sizeof word);
    auto bits = static_cast<uint32_t>(word >> (bit & 7));
    if (flipped_ && *flipped_ >= bit && *flipped_ < bit + 32) bits ^= 1u << (*flipped_ - bit);
    return bits;
}

// ---- Tables ----------------------------------------------------------------

struct TRescueInflater::TTables {
    std::array<uint32_t, TableCapacity(kLitLenBits, kLitLenSymbols)> litLen;
    std::array<uint32_t, TableCapacity(kDistBits, kDistSymbols)> dist;
    std::array<uint32_t, size_t{1} << kPrecodeBits> precode;
};

namespace {

const TRescueInflater::TTables& Fixed(TInflateVariant v) {
    using TFixed = TRescueInflater::TTables;
    static const std::array<TFixed, 2> tables = {
        BuildFixedTables<TFixed, kLitLenBits, kDistBits>(CodesOf(TInflateVariant::kDeflate)),
        BuildFixedTables<TFixed, kLitLenBits, kDistBits>(CodesOf(TInflateVariant::kDeflate64))};
    return tables[static_cast<size_t>(v)];
}

// The entry of the code at `bit`, the bit moved past its code and extra
// bits; `value` gets a base plus its extra bits.
uint32_t Decode(TBitSource& source, const uint32_t* table, unsigned mainBits, uint64_t& bit, uint32_t& value) {
    uint32_t bits = source.Peek(bit);
    uint32_t e = table[bits & Mask(mainBits)];
    if (e & kLink) {
        bit += mainBits;
        bits = source.Peek(bit);
        e = table[EntryValue(e) + (bits & Mask(LinkWidth(e)))];
    }
    value = EntryValue(e) + ((bits & Mask(EntryBits(e))) >> EntryCodeBits(e));
    bit += EntryBits(e);
    return e;
}

uint32_t Take(TBitSource& source, uint64_t& bit, unsigned n) {
    const uint32_t v = source.Peek(bit) & Mask(n);
    bit += n;
    return v;
}

}  // namespace

TRescueInflater::TRescueInflater(TBitSource& source, TInflateVariant variant)
    : source_(source), variant_(variant), window_(kWindowSize), known_(kWindowSize) {
    pendingBytes_.reserve(kOutputChunk);
    pendingKnown_.reserve(kOutputChunk);
}

TRescueInflater::~TRescueInflater() = default;

void TRescueInflater::SetHistory(std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
    std::fill(known_.begin(), known_.end(), 0);
    const size_t n = std::min<size_t>(bytes.size(), kWindowSize);
    position_ = 0;
    for (size_t i = bytes.size() - n; i < bytes.size(); ++i) {
        window_[position_] = bytes[i];
        known_[position_] = known[i] != 0 ? 1 : 0;
        position_ = (position_ + 1) & kWindowMask;
    }
}

void TRescueInflater::History(size_t count, std::vector<uint8_t>& bytes, std::vector<uint8_t>& known) const {
    count = std::min<size_t>(count, kWindowSize);
    bytes.resize(count);
    known.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t at = (position_ - count + i) & kWindowMask;
        bytes[i] = window_[at];
        known[i] = known_[at];
    }
}

// ---- Output ----------------------------------------------------------------

void TRescueInflater::Put(uint8_t byte, uint8_t known) {
    window_[position_] = byte;
    known_[position_] = known;
    position_ = (position_ + 1) & kWindowMask;
    pendingBytes_.push_back(byte);
    pendingKnown_.push_back(known);
    if (pendingBytes_.size() == kOutputChunk) Flush();
}

void TRescueInflater::Flush() {
    if (!pendingBytes_.empty() && output_ != nullptr) (*output_)(pendingBytes_, pendingKnown_);
    pendingBytes_.clear();
    pendingKnown_.clear();
}

// ---- Blocks ----------------------------------------------------------------

TRescueRun TRescueInflater::Run(uint64_t bit, const TRescueOutput& output, const TRescueLimits& limits,
                                const TBlockProbe& probe) {
    TRescueRun run;
    output_ = output ? &output : nullptr;
    counting_ = !output;
    produced_ = 0;
    outputLimit_ = limits.output;
    stopBit_ = limits.stopBit;
    const uint64_t end = source_.SizeInBits();
    TStep step = TStep::kGoOn;
    for (bool final = false; !final && step != TStep::kStop;) {
        run.blockStart = bit;
        run.bit = bit;
        if (bit + 3 > end) {
            run.end = TRunEnd::kDataEnd;
            break;
        }
        if (bit + 3 > stopBit_) {
            run.end = TRunEnd::kStopBit;
            break;
        }
        if (probe) probe(bit, produced_);
        ++run.blocks;
        const uint32_t header = Take(source_, bit, 3);
        final = (header & 1) != 0;
        const unsigned type = header >> 1;
        const TTables* tables = nullptr;
        if (type == 0) {
            step = StoredBlock(bit, run);
            continue;
        }
        if (type == 1 && (limits.firstBlockFixed || run.blocks > 1)) {
            tables = &Fixed(variant_);
        } else if (type == 2) {
            if (!dynamic_) dynamic_ = std::make_unique<TTables>();
            if (!ReadDynamicCodes(bit, *dynamic_) || bit > end) {
                run.end = bit > end ? TRunEnd::kDataEnd : TRunEnd::kBadData;
                run.bit = run.blockStart;
                step = TStep::kStop;
                continue;
            }
            tables = dynamic_.get();
        } else {
            run.end = TRunEnd::kBadData;
            step = TStep::kStop;
            continue;
        }
        do {
            step = Symbol(*tables, bit, run);
        } while (step == TStep::kGoOn);
    }
    if (step != TStep::kStop) {
        run.end = TRunEnd::kFinalBlock;
        run.bit = bit;
    }
    Flush();
    run.produced = produced_;
    output_ = nullptr;
    return run;
}

TRescueInflater::TStep TRescueInflater::StoredBlock(uint64_t& bit, TRescueRun& run) {
    bit = (bit + 7) & ~uint64_t{7};
    const uint32_t lengths = source_.Peek(bit);
    const uint32_t length = lengths & 0xFFFF;
    if (length != (~lengths >> 16 & 0xFFFF)) {
        run.end = TRunEnd::kBadData;
        return TStep::kStop;
    }
    bit += 32;
    if (bit + 8 * uint64_t{length} > source_.SizeInBits()) {
        run.end = TRunEnd::kDataEnd;
        return TStep::kStop;
    }
    if (bit + 8 * uint64_t{length} > stopBit_ || produced_ + length > outputLimit_) {
        run.end = bit + 8 * uint64_t{length} > stopBit_ ? TRunEnd::kStopBit : TRunEnd::kOutputLimit;
        return TStep::kStop;
    }
    for (uint32_t i = 0; i < length; ++i, bit += 8) {
        if (!counting_) Put(source_.ByteAt(bit >> 3), 1);
    }
    produced_ += length;
    return TStep::kEndOfBlock;
}

bool TRescueInflater::ReadDynamicCodes(uint64_t& bit, TTables& tables) {
    const unsigned litLenCount = Take(source_, bit, 5) + 257;
    const unsigned distCount = Take(source_, bit, 5) + 1;
    const unsigned precodeCount = Take(source_, bit, 4) + 4;
    if (litLenCount > kMaxLitLenCodes || distCount > DistanceCodes(variant_)) return false;
    std::array<uint8_t, kPrecodeSymbols> precodeLengths{};
    for (unsigned i = 0; i < precodeCount; ++i) precodeLengths[kPrecodeOrder[i]] = static_cast<uint8_t>(Take(source_, bit, 3));
    if (!BuildDecodeTable(precodeLengths, kPrecodeEntries, kPrecodeBits, tables.precode)) return false;

    std::array<uint8_t, kMaxLitLenCodes + kDistSymbols> lengths{};
    const unsigned total = litLenCount + distCount;
    uint8_t previous = 0;
    for (unsigned n = 0; n < total;) {
        uint32_t symbol;
        const uint32_t e = Decode(source_, tables.precode.data(), kPrecodeBits, bit, symbol);
        if (e & kInvalid) return false;
        if (symbol < 16) {
            lengths[n++] = previous = static_cast<uint8_t>(symbol);
            continue;
        }
        const unsigned extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        const unsigned repeat = (symbol == 18 ? 11 : 3) + Take(source_, bit, extraBits);
        if (symbol == 16 && n == 0) return false;  // nothing to repeat: no writer sends it
        if (symbol != 16) previous = 0;
        if (n + repeat > total) return false;
        for (unsigned i = 0; i < repeat; ++i) lengths[n++] = previous;
    }
    // A block without an end-of-block code could never end.
    if (lengths[256] == 0) return false;
    const std::span<const uint8_t> all(lengths.data(), total);
    const TSymbolCodes& codes = CodesOf(variant_);
    return BuildDecodeTable(all.first(litLenCount), codes.litLen, kLitLenBits, tables.litLen) &&
           BuildDecodeTable(all.subspan(litLenCount), codes.dist, kDistBits, tables.dist);
}

TRescueInflater::TStep TRescueInflater::Symbol(const TTables& tables, uint64_t& bit, TRescueRun& run) {
    const uint64_t start = bit;
    uint32_t length;
    const uint32_t e = Decode(source_, tables.litLen.data(), kLitLenBits, bit, length);
    uint32_t distance = 0;
    if (!(e & (kLiteral | kEndOfBlock | kInvalid))) {
        const uint32_t d = Decode(source_, tables.dist.data(), kDistBits, bit, distance);
        if (d & kInvalid) distance = 0;
    }
    const auto stop = [&](TRunEnd why) {
        bit = start;
        run.bit = start;
        run.end = why;
        return TStep::kStop;
    };
    if ((e & kInvalid) || (!(e & (kLiteral | kEndOfBlock)) && distance == 0)) return stop(TRunEnd::kBadData);
    if (bit > source_.SizeInBits()) return stop(TRunEnd::kDataEnd);
    if (bit > stopBit_) return stop(TRunEnd::kStopBit);
    if (e & kEndOfBlock) return TStep::kEndOfBlock;
    if (e & kLiteral) {
        if (produced_ + 1 > outputLimit_) return stop(TRunEnd::kOutputLimit);
        if (!counting_) Put(static_cast<uint8_t>(length), 1);
        ++produced_;
        return TStep::kGoOn;
    }
    if (produced_ + length > outputLimit_) return stop(TRunEnd::kOutputLimit);
    produced_ += length;
    if (counting_) return TStep::kGoOn;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t from = (position_ - distance) & kWindowMask;
        Put(window_[from], known_[from]);
    }
    return TStep::kGoOn;
}

}  // namespace kelvane

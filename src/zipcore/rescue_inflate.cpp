#include "zipcore/rescue_inflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "zipcore/bit_buffer.h"
#include "zipcore/deflate_codes.h"

namespace kelvane {

using namespace bit_buffer;
using namespace deflate_codes;
using match_copy::CopyMatch;
using match_copy::kCopyReach;

namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr size_t kPeekBytes = 8;  // a Peek reads 8 bytes from its first one
constexpr uint32_t kWindowSize = 1 << 16;  // Deflate64's window covers Deflate's
constexpr uint32_t kWindowMask = kWindowSize - 1;
// Output is given from the window, so no more than a window's bytes may wait.
constexpr uint32_t kOutputChunk = 1 << 15;
// Bits of the hash by which the places of three bytes are looked up.
constexpr unsigned kNearestHashBits = 15;
static_assert(kOutputChunk <= kWindowSize);
// A writer stops a match at the longest length it sends, whatever follows:
// 258 in Deflate. Deflate64's last length code reaches much further; 7z's
// coder leaves that code alone and stops its matches at 257.
constexpr uint32_t LongestMatch(TInflateVariant v) { return v == TInflateVariant::kDeflate64 ? 257 : 258; }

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
    bufferStart_ = offset;
    const uint64_t wanted = std::min<uint64_t>(buffer_.size(), size_ > offset ? size_ - offset : 0);
    data_.SetPosition(static_cast<int64_t>(offset));
    size_t got = 0;
    while (got < wanted) {
        const int32_t n = data_.Read(buffer_.data() + got, static_cast<int32_t>(wanted - got));
        if (n <= 0) break;  // the view gives its full size; anything else reads as zeros
        got += static_cast<size_t>(n);
    }
    std::fill(buffer_.begin() + static_cast<ptrdiff_t>(got), buffer_.end(), 0);
    bufferUsable_ = buffer_.size() - kPeekBytes;
}

std::span<const uint8_t> TBitSource::BytesFrom(uint64_t offset) {
    if (offset >= size_) return {};
    if (offset < bufferStart_ || offset - bufferStart_ >= bufferUsable_) Load(offset);
    const uint64_t inBuffer = std::min<uint64_t>(buffer_.size(), size_ - bufferStart_);
    return std::span<const uint8_t>(buffer_).subspan(offset - bufferStart_, inBuffer - (offset - bufferStart_));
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
// Every code goes through here, so it is inlined into its callers.
__attribute__((always_inline)) inline uint32_t Decode(TBitSource& source, const uint32_t* table, unsigned mainBits,
                                                      uint64_t& bit, uint32_t& value) {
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

// Copies 1 to 2 words' worth of bytes with two loads and two stores, which
// may overlap each other but stay within the `n` bytes.
template <class TWord>
inline void CopyTwoWords(uint8_t* to, const uint8_t* from, uint32_t n) {
    TWord head;
    TWord tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Copies a piece of a match. A piece is never longer than its distance, so
// it never overlaps a source behind it; a source ahead of it in the ring (a
// Deflate64 match from nearly 64 KiB back) may overlap it, and is read as it
// stood, as a copy byte by byte reads it. Most pieces are a few bytes, for
// which a call costs more than the copy; the words are loaded before they
// are stored.
inline void CopyPiece(uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n > 16) {
        std::memmove(to, from, n);
    } else if (n >= 8) {
        CopyTwoWords<uint64_t>(to, from, n);
    } else if (n >= 4) {
        CopyTwoWords<uint32_t>(to, from, n);
    } else {
        for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

uint32_t Take(TBitSource& source, uint64_t& bit, unsigned n) {
    const uint32_t v = source.Peek(bit) & Mask(n);
    bit += n;
    return v;
}

}  // namespace

TRescueInflater::TRescueInflater(TBitSource& source, TInflateVariant variant)
    : source_(source), variant_(variant), window_(kWindowSize + kCopyReach), known_(kWindowSize) {}

TRescueInflater::~TRescueInflater() = default;

void TRescueInflater::SetHistory(std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
    // Bytes before the history read as unknown zeros, never as what an
    // earlier run left, so that a guess copied from them is the same every time.
    std::fill(window_.begin(), window_.end(), 0);
    std::fill(known_.begin(), known_.end(), 0);
    allKnown_ = false;
    const size_t n = std::min<size_t>(bytes.size(), kWindowSize);
    historyLength_ = static_cast<uint32_t>(n);
    position_ = 0;
    for (size_t i = bytes.size() - n; i < bytes.size(); ++i) {
        window_[position_] = bytes[i];
        known_[position_] = known[i] != 0 ? 1 : 0;
        position_ = (position_ + 1) & kWindowMask;
    }
}

void TRescueInflater::TrackOrigins(uint64_t historyEnd, const TOriginOutput* origins) {
    originOutput_ = origins;
    if (origins == nullptr) {
        origins_ = {};
        return;
    }
    origins_.assign(kWindowSize, kNoOrigin);
    for (uint32_t back = 1; back <= historyLength_; ++back) {
        origins_[(position_ - back) & kWindowMask] = historyEnd - back;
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

__attribute__((always_inline)) inline void TRescueInflater::Put(uint8_t byte, uint8_t known, uint32_t distance) {
    if (distances_ != nullptr && distances_->size() < distancesCapacity_) distances_->push_back(distance);
    if (followsMatch_ != kNoMatch) CheckFollowingByte(byte, known);
    window_[position_] = byte;
    if (!allKnown_) known_[position_] = known;
    position_ = (position_ + 1) & kWindowMask;
    if (++pending_ == kOutputChunk) Flush();
}

// The first byte after a match: one that equals the byte after the match's
// source, both known, shows a match that stopped short.
void TRescueInflater::CheckFollowingByte(uint8_t byte, uint8_t known) {
    const uint32_t after = followsMatch_;
    followsMatch_ = kNoMatch;
    if (known != 0 && known_[after] != 0 && window_[after] == byte) {
        (*shortMatch_)(produced_);
        // A caller that stops at a match that stopped short stops at once.
        if (keepGoing_ != nullptr && *keepGoing_ && !(*keepGoing_)()) halted_ = true;
    }
}

// Whether the bytes of a match `distance` back, of `length` bytes, stood
// whole and known at the last place their first three bytes did, nearer
// than the match's source: then the writer did not copy from the nearest
// place. Offsets are the run's own, so its first bytes have no history.
void TRescueInflater::CheckNearerCopy(uint32_t distance, uint32_t length) {
    const auto at = [this](uint64_t offset) {
        return (position_ - static_cast<uint32_t>(produced_ - offset)) & kWindowMask;
    };
    // The three bytes from ring index `index`: one load but where they wrap
    // around the ring's end (the window has room after it for the fourth).
    const uint8_t* const window = window_.data();
    const auto hash = [window](uint32_t index) {
        uint32_t three;
        if (index + 2 < kWindowSize) {
            std::memcpy(&three, window + index, sizeof three);
            if constexpr (std::endian::native == std::endian::big) three = __builtin_bswap32(three);
            three &= 0xFFFFFF;
        } else {
            three = window[index] | window[(index + 1) & kWindowMask] << 8 | window[(index + 2) & kWindowMask] << 16;
        }
        return (three * 2654435761u) >> (32 - kNearestHashBits);
    };
    // Only a source no further back than a match reaches is looked for.
    const uint64_t reach = std::min<uint64_t>(produced_, kWindowSize - 1);
    // Locals, so that the stores into the table are not taken to move them.
    uint64_t* const lastSeen = lastSeen_.data();
    uint64_t next = std::max(hashedTo_, produced_ - reach);
    for (uint32_t index = at(next); next + 3 <= produced_; ++next, index = (index + 1) & kWindowMask) {
        lastSeen[hash(index)] = next + 1;
    }
    hashedTo_ = next;
    if (length < 3 || length > kNearestCheckedLength || distance < length || distance > produced_) return;
    const uint64_t source = produced_ - distance;
    const uint64_t seen = lastSeen[hash(at(source))];
    if (seen == 0 || seen - 1 <= source || seen - 1 + length > produced_) return;
    const uint32_t nearer = at(seen - 1);
    const uint32_t from = at(source);
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t a = (nearer + i) & kWindowMask;
        const uint32_t b = (from + i) & kWindowMask;
        if (window_[a] != window_[b] || known_[a] == 0 || known_[b] == 0) return;
    }
    (*fartherMatch_)(produced_);
    if (keepGoing_ != nullptr && *keepGoing_ && !(*keepGoing_)()) halted_ = true;
}

// Copies `count` bytes, with their flags, from `distance` back in the window,
// in pieces that neither wrap around the ring nor pass the point at which
// the pending output is given. A piece no longer than the distance reads
// only bytes written before it, so a match that overlaps itself repeats as
// it would a byte at a time.
void TRescueInflater::CopyFromWindow(uint32_t distance, uint32_t count) {
    while (count > 0) {
        const uint32_t from = (position_ - distance) & kWindowMask;
        // Most matches fit in one piece, without the bounds weighed one by one.
        const bool whole = count <= distance && from + count <= kWindowSize && position_ + count <= kWindowSize &&
                           pending_ + count < kOutputChunk;
        const uint32_t piece =
            whole ? count
                  : std::min({count, distance, kOutputChunk - pending_, kWindowSize - from, kWindowSize - position_});
        CopyPiece(&window_[position_], &window_[from], piece);
        if (!allKnown_) CopyPiece(&known_[position_], &known_[from], piece);
        if (originOutput_ != nullptr) {
            std::memcpy(&origins_[position_], &origins_[from], piece * sizeof(uint64_t));
        }
        position_ = (position_ + piece) & kWindowMask;
        count -= piece;
        pending_ += piece;
        if (pending_ == kOutputChunk) Flush();
    }
}

// The pending bytes are the last ones the window received: they are given
// from it, in two pieces where they wrap around its end.
void TRescueInflater::Flush() {
    if (interrupt_) interrupt_();
    if (pending_ > 0 && output_ != nullptr) {
        const uint32_t start = (position_ - pending_) & kWindowMask;
        const uint32_t first = std::min(pending_, kWindowSize - start);
        (*output_)(std::span(window_).subspan(start, first), std::span(known_).subspan(start, first));
        if (first < pending_) {
            (*output_)(std::span(window_).first(pending_ - first), std::span(known_).first(pending_ - first));
        }
        if (originOutput_ != nullptr) {
            (*originOutput_)(std::span(known_).subspan(start, first), std::span(origins_).subspan(start, first));
            if (first < pending_) {
                (*originOutput_)(std::span(known_).first(pending_ - first),
                                 std::span(origins_).first(pending_ - first));
            }
        }
    }
    if (keepGoing_ != nullptr && *keepGoing_ && !(*keepGoing_)()) halted_ = true;
    pending_ = 0;
    // Once every byte of the window is known, every byte from then on is:
    // the flags stay as they are, all set, and are no longer written.
    if (!allKnown_) allKnown_ = std::memchr(known_.data(), 0, known_.size()) == nullptr;
}

// ---- Blocks ----------------------------------------------------------------

TRescueRun TRescueInflater::Run(uint64_t bit, const TRescueOutput& output, const TRescueLimits& limits,
                                const TBlockProbe& probe) {
    if (interrupt_) interrupt_();
    TRescueRun run;
    output_ = output ? &output : nullptr;
    counting_ = !output;
    produced_ = 0;
    outputLimit_ = limits.output;
    stopBit_ = limits.stopBit;
    literalMask_ = limits.literalsAsZero ? 0 : 0xFF;
    keepGoing_ = &limits.keepGoing;
    halted_ = false;
    shortMatch_ = limits.shortMatch ? &limits.shortMatch : nullptr;
    followsMatch_ = kNoMatch;
    fartherMatch_ = limits.fartherMatch ? &limits.fartherMatch : nullptr;
    if (fartherMatch_ != nullptr) {
        lastSeen_.assign(size_t{1} << kNearestHashBits, 0);
        hashedTo_ = 0;
    }
    const uint64_t end = source_.SizeInBits();
    TStep step = TStep::kGoOn;
    bool final = false;
    if (limits.insideBlockOf) {
        run.blockStart = *limits.insideBlockOf;
        final = (source_.Peek(run.blockStart) & 1) != 0;
        const TTables* tables = BlockCodes(run.blockStart, nullptr);
        if (tables == nullptr) {
            run.end = TRunEnd::kBadData;
            step = TStep::kStop;
        } else {
            step = Symbols(*tables, bit, run);
        }
    }
    for (; !final && step != TStep::kStop && !halted_;) {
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
        if (interrupt_) interrupt_();
        Mark(bit, true);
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
        step = Symbols(*tables, bit, run);
    }
    if (step != TStep::kStop) {
        run.end = TRunEnd::kFinalBlock;
        run.bit = bit;
    }
    Flush();
    if (halted_) run.end = TRunEnd::kHalted;
    run.produced = produced_;
    output_ = nullptr;
    keepGoing_ = nullptr;
    shortMatch_ = nullptr;
    followsMatch_ = kNoMatch;
    fartherMatch_ = nullptr;
    literalMask_ = 0xFF;
    return run;
}

void TRescueInflater::RecordMarks(std::vector<TSymbolMark>* marks, size_t capacity) {
    marks_ = marks;
    marksCapacity_ = capacity;
}

void TRescueInflater::RecordDistances(std::vector<uint32_t>* distances, size_t capacity) {
    distances_ = distances;
    distancesCapacity_ = capacity;
}

void TRescueInflater::Rewind(size_t count) {
    position_ = (position_ - static_cast<uint32_t>(std::min<size_t>(count, kWindowSize))) & kWindowMask;
}

void TRescueInflater::Append(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) {
        window_[position_] = byte;
        known_[position_] = 1;
        position_ = (position_ + 1) & kWindowMask;
    }
}

__attribute__((always_inline)) inline void TRescueInflater::Mark(uint64_t bit, bool header) {
    if (marks_ != nullptr && marks_->size() < marksCapacity_) marks_->push_back({bit, produced_, header});
}

// ---- Rejoining ---------------------------------------------------------------

size_t FirstMarkFrom(std::span<const TSymbolMark> marks, uint64_t bit, size_t near) {
    const auto before = [](const TSymbolMark& m, uint64_t b) { return m.bit < b; };
    const size_t size = marks.size();
    near = std::min(near, size);
    // Mostly the answer is where the last one was, or the mark after it.
    if (near < size && marks[near].bit >= bit) {
        if (near == 0 || marks[near - 1].bit < bit) return near;
    } else if (near + 1 < size && marks[near + 1].bit >= bit) {
        return near + 1;
    }
    // Steps that double find a stretch that holds the answer, searched then
    // by halves.
    size_t low = 0;
    size_t high = near;
    if (near < size && marks[near].bit < bit) {
        low = near + 1;
        size_t step = 1;
        while (low + step - 1 < size && marks[low + step - 1].bit < bit) {
            low += step;
            step *= 2;
        }
        high = std::min(low + step - 1, size);
    } else {
        size_t step = 1;
        while (high >= step && marks[high - step].bit >= bit) {
            high -= step;
            step *= 2;
        }
        low = high >= step ? high - step + 1 : 0;
    }
    return static_cast<size_t>(std::lower_bound(marks.begin() + static_cast<ptrdiff_t>(low),
                                                marks.begin() + static_cast<ptrdiff_t>(high), bit, before) -
                               marks.begin());
}

// A flipped bit inside a block throws the decoder off its codes for a few
// symbols at most: Huffman codes resynchronise. Where the two decodes meet
// again, the rest of the data decodes alike, so the change in output length
// is known without decoding it.
TRejoin TRescueInflater::RunToRejoin(uint64_t header, const TSymbolMark& from, uint64_t after,
                                     std::span<const TSymbolMark> marks, uint32_t maxSymbols,
                                     const TRescueOutput& output) {
    if (interrupt_) interrupt_();
    TRejoin rejoin;
    TRescueRun run;
    const bool fromHeader = from.bit == header;
    output_ = output ? &output : nullptr;
    counting_ = !output;
    produced_ = from.produced;
    outputLimit_ = UINT64_MAX;
    stopBit_ = UINT64_MAX;
    // The bits asked for grow a symbol at a time, and the next call starts
    // near where this one stood.
    const auto next = [&](uint64_t bit) {
        markHint_ = FirstMarkFrom(marks, bit, markHint_);
        return marks.begin() + static_cast<ptrdiff_t>(markHint_);
    };
    // Only a header meets a header: a code read where the first run read a
    // header (or the reverse) is read with other codes.
    const auto metAt = [&](uint64_t bit, bool header) {
        if (bit <= after) return false;
        const auto it = next(bit);
        if (it == marks.end() || it->bit != bit || it->header != header) return false;
        rejoin.met = true;
        rejoin.bit = bit;
        rejoin.lengthChange = static_cast<int64_t>(produced_) - static_cast<int64_t>(it->produced);
        return true;
    };
    uint64_t bit = from.bit;
    if (fromHeader) {
        // The flipped bit may lie in the header: its codes are read afresh.
        keptHeader_ = UINT64_MAX;
        const uint32_t kind = Take(source_, bit, 3) >> 1;
        if (kind == 0) {
            if (StoredBlock(bit, run) != TStep::kStop) metAt(bit, true);
            Flush();
            output_ = nullptr;
            rejoin.produced = produced_ - from.produced;
            return rejoin;
        }
    }
    const TTables* tables = BlockCodes(header, fromHeader ? &bit : nullptr);
    for (uint32_t symbols = 0; tables != nullptr && symbols < maxSymbols; ++symbols) {
        const TStep step = Symbol(*tables, bit, run);
        if (step == TStep::kStop) break;
        // Codes read afresh may differ from the first run's: the two read
        // alike only from the next header on.
        const bool atHeader = step == TStep::kEndOfBlock;
        if ((!fromHeader || atHeader) && metAt(bit, atHeader)) break;
        if (step == TStep::kEndOfBlock) break;
    }
    Flush();
    output_ = nullptr;
    rejoin.produced = produced_ - from.produced;
    return rejoin;
}

// The codes of the fixed or dynamic block whose header is at `header`, none
// for a header no stream holds. With `afterHeader` they are read afresh and
// it is moved past the header; without, a dynamic block's codes are kept for
// the next call for the same header.
const TRescueInflater::TTables* TRescueInflater::BlockCodes(uint64_t header, uint64_t* afterHeader) {
    if (afterHeader == nullptr && keptHeader_ == header) return kept_.get();
    uint64_t bit = header;
    const uint32_t kind = Take(source_, bit, 3) >> 1;
    const TTables* tables = nullptr;
    if (kind == 1) tables = &Fixed(variant_);
    if (kind == 2) {
        if (!kept_) kept_ = std::make_unique<TTables>();
        keptHeader_ = UINT64_MAX;
        if (!ReadDynamicCodes(bit, *kept_)) return nullptr;
        if (afterHeader == nullptr) keptHeader_ = header;
        tables = kept_.get();
    }
    if (afterHeader != nullptr) *afterHeader = bit;
    return tables;
}

// Symbols to the end of the block, or until the run stops or is halted:
// as many as it can by PlainSymbols, each of the others, and those near a
// bound, one at a time.
TRescueInflater::TStep TRescueInflater::Symbols(const TTables& tables, uint64_t& bit, TRescueRun& run) {
    TStep step;
    do {
        if (Plain()) {
            PlainSymbols(tables, bit);
            if (halted_) return TStep::kGoOn;
        }
        Mark(bit, false);
        step = Symbol(tables, bit, run);
    } while (step == TStep::kGoOn && !halted_);
    return step;
}

// Whether the output is all the run keeps: the bytes given as they are,
// every one known, nothing recorded per byte or symbol, no bit read flipped.
bool TRescueInflater::Plain() const {
    return allKnown_ && !counting_ && literalMask_ == 0xFF && distances_ == nullptr && originOutput_ == nullptr &&
           fartherMatch_ == nullptr && (marks_ == nullptr || marks_->size() >= marksCapacity_) && !source_.Flipping();
}

// The literals and matches of a block for a Plain run, with the bits held
// in a register as a fast inflater holds them, far from any bound: the
// data's end, the stop bit, the output limit, the source's buffer. Each
// symbol starts with at least 56 bits held, which a Deflate symbol never
// exceeds; Deflate64's long lengths take more, so its matches top the bits
// up again before the distance. An end of block, a code no stream holds,
// a match the window cannot copy in one piece, or a bound near is left,
// its bits unread, to the careful path. The same loop twice, as the fast
// inflater's: for any processor, and with BMI1 and BMI2 where it has them.
void TRescueInflater::PlainSymbols(const TTables& tables, uint64_t& bit) {
    if (BitManipulationAvailable()) {
        PlainSymbolsBmi2(tables, bit);
    } else {
        PlainSymbolsBody<false>(tables, bit);
    }
}

__attribute__((target("bmi,bmi2"))) void TRescueInflater::PlainSymbolsBmi2(const TTables& tables, uint64_t& bit) {
    PlainSymbolsBody<true>(tables, bit);
}

template <bool kBmi>
__attribute__((always_inline)) inline void TRescueInflater::PlainSymbolsBody(const TTables& tables, uint64_t& bit) {
    const std::span<const uint8_t> data = source_.BytesFrom(bit >> 3);
    const uint64_t first = bit >> 3;
    // A symbol reads at most 60 bits, through at most two loads of 8 bytes
    // that each move on by at most 7.
    constexpr uint64_t kSymbolBits = 60;
    // Literals from one top-up: the first may take 15 bits, the others come
    // from the main table, and the next lookup takes as many again.
    constexpr int kLiteralsPerRefill = 3;
    static_assert(15 + (kLiteralsPerRefill - 1) * kLitLenBits + kLitLenBits <= kRefillBits);
    constexpr size_t kLoadReach = 16;
    const uint64_t bitEnd = std::min(source_.SizeInBits(), stopBit_);
    if (data.size() < kLoadReach || bitEnd < 8 * first + kSymbolBits + 64) return;
    const uint8_t* const inEnd =
        data.data() + std::min<uint64_t>(data.size() - kLoadReach, (bitEnd - kSymbolBits) / 8 - first);
    const uint32_t longest = variant_ == TInflateVariant::kDeflate64 ? kMaxMatch + 65536 : kMaxMatch;
    const uint64_t producedEnd = outputLimit_ > longest ? outputLimit_ - longest : 0;
    const bool watching = shortMatch_ != nullptr;
    const uint32_t stopsShort = LongestMatch(variant_);
    // A chunked copy writes past its match, over bytes of the ring older
    // than Deflate's window, or into the slack after the ring; Deflate64
    // may still copy them.
    const bool chunked = variant_ == TInflateVariant::kDeflate;

    const uint8_t* in = data.data();
    uint64_t bits = 0;
    unsigned count = 0;
    const auto refill = [&] { Refill(bits, count, in); };
    refill();
    bits >>= bit & 7;
    count -= bit & 7;

    uint8_t* const window = window_.data();
    uint32_t position = position_;
    uint32_t pending = pending_;
    uint64_t produced = produced_;
    uint32_t follows = followsMatch_;
    // A local copy, so that the stores into the window are not taken to
    // change it: only a call that may halt the run reads it again.
    bool halted = halted_;
    const auto putBack = [&] {
        position_ = position;
        pending_ = pending;
        produced_ = produced;
        followsMatch_ = follows;
    };
    // The first byte after a match, checked as CheckFollowingByte does.
    const auto followed = [&](uint8_t byte) {
        const uint32_t after = follows;
        follows = kNoMatch;
        if (window[after] != byte) return;
        putBack();
        (*shortMatch_)(produced);
        if (keepGoing_ != nullptr && *keepGoing_ && !(*keepGoing_)()) halted_ = true;
        halted = halted_;
    };
    const auto flushed = [&] {
        putBack();
        Flush();
        pending = 0;
        halted = halted_;
    };
    // The next symbol's entry is looked up before the bits are topped up,
    // so that the lookup waits on a shift rather than on the load.
    const uint32_t* const litLen = tables.litLen.data();
    uint32_t e = litLen[bits & Mask(kLitLenBits)];
    while (in < inEnd && produced <= producedEnd && !halted) {
        const uint8_t* const symbolIn = in;
        const uint64_t symbolBits = bits;
        const unsigned symbolCount = count;
        const auto unread = [&] {
            in = symbolIn;
            bits = symbolBits;
            count = symbolCount;
        };
        // Literals come first: they are most symbols, and no literal entry
        // is a link, an end of block or invalid.
        if (!(e & kLiteral) && (e & (kLink | kEndOfBlock | kInvalid))) {
            if (e & kLink) e = FollowLink(litLen, kLitLenBits, e, bits, count);
            if (e & (kEndOfBlock | kInvalid)) {
                unread();
                break;
            }
        }
        // A literal is mostly followed by more, from the same bits while
        // they are in the main table.
        if (e & kLiteral) {
            const auto put = [&] __attribute__((always_inline)) {
                const uint32_t literal = e;
                e = litLen[IndexAfterLiteral<kBmi, kLitLenBits>(bits, literal)];
                Consume(bits, count, literal);
                const auto byte = static_cast<uint8_t>(EntryValue(literal));
                if (follows != kNoMatch) followed(byte);
                window[position] = byte;
                position = (position + 1) & kWindowMask;
                ++produced;
                if (++pending == kOutputChunk) flushed();
            };
            put();
            for (int more = 1; more < kLiteralsPerRefill && (e & kLiteral) && !halted; ++more) put();
            refill();
            continue;
        }
        const uint32_t length = BaseValue<kBmi>(e, bits);
        Consume(bits, count, e);
        if (variant_ == TInflateVariant::kDeflate64) refill();
        uint32_t d = tables.dist[bits & Mask(kDistBits)];
        if (d & kLink) d = FollowLink(tables.dist.data(), kDistBits, d, bits, count);
        if (d & kInvalid) {
            unread();
            break;
        }
        const uint32_t distance = BaseValue<kBmi>(d, bits);
        Consume(bits, count, d);
        if (count < kLitLenBits) refill();
        e = litLen[bits & Mask(kLitLenBits)];
        refill();
        const uint32_t from = (position - distance) & kWindowMask;
        if (from + length > kWindowSize || position + length > kWindowSize || pending + length >= kOutputChunk) {
            unread();
            break;
        }
        if (follows != kNoMatch) followed(window[from]);
        if (chunked && from < position) {
            CopyMatch(window + position, distance, length);
        } else if (length <= distance) {
            CopyPiece(window + position, window + from, length);
        } else {
            // A match that overlaps itself repeats its first `distance` bytes.
            for (uint32_t i = 0; i < length; ++i) window[position + i] = window[from + i];
        }
        position = (position + length) & kWindowMask;
        pending += length;
        produced += length;
        if (watching && length < stopsShort) follows = (position - distance) & kWindowMask;
    }
    putBack();
    bit = 8 * (first + static_cast<uint64_t>(in - data.data())) - count;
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
        if (!counting_) Put(source_.ByteAt(bit >> 3) & literalMask_, 1, 0);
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

// Inlined into the loops that call it: a call per symbol cost a tenth of the run.
__attribute__((always_inline)) inline TRescueInflater::TStep TRescueInflater::Symbol(const TTables& tables,
                                                                                   uint64_t& bit, TRescueRun& run) {
    const uint64_t start = bit;
    const auto stop = [&](TRunEnd why) {
        bit = start;
        run.bit = start;
        run.end = why;
        return TStep::kStop;
    };
    const auto pastTheBits = [&] { return bit > std::min(source_.SizeInBits(), stopBit_); };
    const auto stopPastTheBits = [&] {
        return stop(bit > source_.SizeInBits() ? TRunEnd::kDataEnd : TRunEnd::kStopBit);
    };
    uint32_t length;
    const uint32_t e = Decode(source_, tables.litLen.data(), kLitLenBits, bit, length);
    // Literals first: they are most symbols, and no literal entry is invalid.
    if (e & kLiteral) {
        if (pastTheBits()) return stopPastTheBits();
        if (produced_ + 1 > outputLimit_) return stop(TRunEnd::kOutputLimit);
        if (!counting_) Put(static_cast<uint8_t>(length) & literalMask_, 1, 0);
        ++produced_;
        return TStep::kGoOn;
    }
    if (e & kInvalid) return stop(TRunEnd::kBadData);
    if (e & kEndOfBlock) return pastTheBits() ? stopPastTheBits() : TStep::kEndOfBlock;
    uint32_t distance;
    if (Decode(source_, tables.dist.data(), kDistBits, bit, distance) & kInvalid) return stop(TRunEnd::kBadData);
    if (pastTheBits()) return stopPastTheBits();
    if (produced_ + length > outputLimit_) return stop(TRunEnd::kOutputLimit);
    if (counting_) {
        produced_ += length;
        return TStep::kGoOn;
    }
    if (fartherMatch_ != nullptr) CheckNearerCopy(distance, length);
    // Bytes that are watched one by one (their distances recorded, or the
    // first after a match checked) go through Put; the rest are copied.
    uint32_t copied = 0;
    for (; copied < length && (distances_ != nullptr || followsMatch_ != kNoMatch); ++copied) {
        const uint32_t from = (position_ - distance) & kWindowMask;
        if (originOutput_ != nullptr) origins_[position_] = origins_[from];
        Put(window_[from], known_[from], distance);
        ++produced_;
    }
    CopyFromWindow(distance, length - copied);
    produced_ += length - copied;
    if (shortMatch_ != nullptr && length < LongestMatch(variant_)) followsMatch_ = (position_ - distance) & kWindowMask;
    return TStep::kGoOn;
}

}  // namespace kelvane

#include "zipcore/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zipcore/bit_buffer.h"
#include "zipcore/deflate_codes.h"
#include "zipcore/exceptions.h"
#include "zipcore/huffman_table.h"
#include "zipcore/match_copy.h"
#include "zipcore/unzip_frame.h"

namespace kelvane {

using namespace huffman;
using namespace deflate_codes;
using namespace bit_buffer;
using match_copy::CopyMatch;

namespace {

// Main-table widths. 11 bits decode nearly every literal/length code of real
// data in one lookup while the table (8 KB) stays in the first-level cache.
constexpr unsigned kLitLenBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;  // the longest code-length code, so no sub-tables
constexpr size_t kLitLenTableSize = TableCapacity(kLitLenBits, kLitLenSymbols);
constexpr size_t kDistTableSize = TableCapacity(kDistBits, kDistSymbols);
constexpr size_t kPrecodeTableSize = size_t{1} << kPrecodeBits;

uint64_t Mask(unsigned n) { return (uint64_t{1} << n) - 1; }

// Bits a fast-loop match may take: the longest length code with its extra
// bits and the longest distance code with its extra bits. Deflate's
// 15 + 5 + 15 + 13 = 48 fit one refill; Deflate64's 15 + 16 + 15 + 14 = 60
// do not, so its matches refill again before the distance, each half
// fitting. The next symbol is looked up after the match's last refill.
constexpr unsigned MatchBits(TInflateVariant v) {
    return 2 * kMaxCodeLength + MostLengthExtra(v) + MostDistanceExtra(v);
}
static_assert(MatchBits(TInflateVariant::kDeflate) <= kRefillBits);
static_assert(kMaxCodeLength + MostLengthExtra(TInflateVariant::kDeflate64) <= kRefillBits &&
              kMaxCodeLength + MostDistanceExtra(TInflateVariant::kDeflate64) <= kRefillBits);

// Literals the fast loop decodes from one refill: the first symbol may take
// 15 bits, each further literal at most kLitLenBits, as it must come from
// the main table, and the entry after the last is looked up from the same
// load. A round starts only with room for them all before the flush point.
constexpr int kLiteralsPerRefill = 3;
constexpr unsigned kLiteralRunBits = kMaxCodeLength + kLiteralsPerRefill * kLitLenBits;
static_assert(kLiteralRunBits <= kRefillBits);

// Real bits a round may look at: the most of a match and of a literal run.
constexpr unsigned RoundBits(TInflateVariant v) { return std::max(MatchBits(v), kLiteralRunBits); }

static_assert(TUnzipFrame::kOutputSlack >= match_copy::kCopyReach, "a chunked copy may write past a match");

}  // namespace

struct TInflater::TTables {
    std::array<uint32_t, kLitLenTableSize> litLen;
    std::array<uint32_t, kDistTableSize> dist;
    std::array<uint32_t, kPrecodeTableSize> precode;
};

namespace {

// The fixed codes of the variant, built once.
const TInflater::TTables& FixedTables(TInflateVariant v);

}  // namespace

// ---- Bit input -------------------------------------------------------------

TInflater::TInflater(TUnzipFrame& frame, TInflateVariant variant)
    : frame_(frame), variant_(variant), fastLoop_([variant] {
          const bool wide = variant == TInflateVariant::kDeflate64;
          if (BitManipulationAvailable()) {
              return wide ? &TInflater::FastLoopBmi2<TInflateVariant::kDeflate64>
                          : &TInflater::FastLoopBmi2<TInflateVariant::kDeflate>;
          }
          return wide ? &TInflater::FastLoop<TInflateVariant::kDeflate64> : &TInflater::FastLoop<TInflateVariant::kDeflate>;
      }()) {}
TInflater::~TInflater() = default;

// Appends compressed bytes to the bit buffer: as many as it takes in one
// load when the input buffer holds eight (taking bytes early from the buffer
// is seen by no one), else one; false at the end of the data.
bool TInflater::PullInput() {
    const std::span<const uint8_t> input = frame_.UnreadInput();
    if (input.size() >= 8) {
        const uint8_t* in = input.data();
        Refill(bitBuffer_, bitCount_, in);
        bitBuffer_ &= Mask(bitCount_);
        frame_.SkipInput(static_cast<int32_t>(in - input.data()));
        return true;
    }
    uint8_t byte;
    if (!frame_.NextInputByte(byte)) return false;
    bitBuffer_ |= uint64_t{byte} << bitCount_;
    bitCount_ += 8;
    return true;
}

void TInflater::DropBits(unsigned n) {
    bitBuffer_ >>= n;
    bitCount_ -= n;
}

bool TInflater::ReadBits(unsigned n, uint32_t& value) {
    while (bitCount_ < n) {
        if (!PullInput()) return false;
    }
    value = static_cast<uint32_t>(bitBuffer_ & Mask(n));
    DropBits(n);
    return true;
}

// Decodes one symbol, taking input bytes only while the bits held do not
// yet decide it. The table lookup may see zero bits beyond the real ones;
// an entry is accepted only when all of its bits are real.
bool TInflater::DecodeSlow(const uint32_t* table, unsigned mainBits, uint32_t& entry) {
    for (;;) {
        uint32_t e = table[bitBuffer_ & Mask(mainBits)];
        unsigned used = 0;
        if (e & kLink) {
            used = mainBits;
            e = table[EntryValue(e) + ((bitBuffer_ >> mainBits) & Mask(LinkWidth(e)))];
        }
        if (bitCount_ >= used + EntryCodeBits(e)) {
            DropBits(used + EntryCodeBits(e));
            entry = e;
            return true;
        }
        if (!PullInput()) return false;
    }
}

// ---- Blocks ----------------------------------------------------------------

bool TInflater::Run() {
    for (;;) {
        uint32_t header;
        if (!ReadBits(3, header)) return false;
        const bool finalBlock = (header & 1) != 0;
        bool complete = false;
        switch (header >> 1) {
            case 0:
                complete = StoredBlock();
                break;
            case 1:
                complete = HuffmanBlock(FixedTables(variant_).litLen.data(), FixedTables(variant_).dist.data());
                break;
            case 2:
                complete = ReadDynamicCodes() && HuffmanBlock(tables_->litLen.data(), tables_->dist.data());
                break;
            default:
                throw EKzZipInflateBlock();
        }
        if (!complete || finalBlock) return complete;
    }
}

bool TInflater::StoredBlock() {
    DropBits(bitCount_ % 8);
    uint32_t length;
    uint32_t complement;
    if (!ReadBits(16, length) || !ReadBits(16, complement)) return false;
    if (length != (~complement & 0xFFFF)) throw EKzZipInflateBlock();
    // Whole bytes already in the bit buffer come first, then the input
    // buffer in bulk up to each flush point.
    for (; length > 0 && bitCount_ >= 8; --length) {
        frame_.PutByte(static_cast<uint8_t>(bitBuffer_));
        DropBits(8);
    }
    while (length > 0) {
        const std::span<const uint8_t> input = frame_.UnreadInput();
        if (input.empty()) {
            uint8_t byte;
            if (!frame_.NextInputByte(byte)) return false;
            frame_.PutByte(byte);
            --length;
            continue;
        }
        uint8_t* const out = frame_.OutputNext();
        const auto n = static_cast<uint32_t>(
            std::min<int64_t>({length, static_cast<int64_t>(input.size()), frame_.OutputLimit() - out}));
        std::memcpy(out, input.data(), n);
        frame_.SkipInput(static_cast<int32_t>(n));
        length -= n;
        frame_.SetOutputNext(out + n);
    }
    return true;
}

bool TInflater::ReadDynamicCodes() {
    // Small entries often hold fixed-code blocks only: their tables are
    // never paid for.
    if (!tables_) tables_ = std::make_unique<TTables>();
    uint32_t litLenCount;
    uint32_t distCount;
    uint32_t precodeCount;
    if (!ReadBits(5, litLenCount) || !ReadBits(5, distCount) || !ReadBits(4, precodeCount)) return false;
    litLenCount += 257;
    distCount += 1;
    precodeCount += 4;
    if (litLenCount > kMaxLitLenCodes || distCount > DistanceCodes(variant_)) throw EKzZipInflateBlock();

    std::array<uint8_t, kPrecodeSymbols> precodeLengths{};
    for (unsigned i = 0; i < precodeCount; ++i) {
        uint32_t length;
        if (!ReadBits(3, length)) return false;
        precodeLengths[kPrecodeOrder[i]] = static_cast<uint8_t>(length);
    }
    if (!BuildDecodeTable(precodeLengths, kPrecodeEntries, kPrecodeBits, tables_->precode)) {
        throw EKzZipInflateBlock();
    }

    // Literal/length and distance lengths form one sequence, so a repeat
    // may run from one into the other.
    std::array<uint8_t, kMaxLitLenCodes + kDistSymbols> lengths{};
    const unsigned total = litLenCount + distCount;
    uint8_t previous = 0;
    for (unsigned n = 0; n < total;) {
        uint32_t entry;
        if (!DecodeSlow(tables_->precode.data(), kPrecodeBits, entry)) return false;
        if (entry & kInvalid) throw EKzZipInflateBlock();
        const uint32_t symbol = EntryValue(entry);
        if (symbol < 16) {
            lengths[n++] = previous = static_cast<uint8_t>(symbol);
            continue;
        }
        // 16: repeat the previous length 3-6 times; 17: 3-10 zeros; 18: 11-138 zeros.
        const unsigned extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        const unsigned minimum = symbol == 18 ? 11 : 3;
        uint32_t extra;
        if (!ReadBits(extraBits, extra)) return false;
        const unsigned repeat = minimum + extra;
        if (symbol != 16) previous = 0;
        if (n + repeat > total) throw EKzZipInflateBlock();
        for (unsigned i = 0; i < repeat; ++i) lengths[n++] = previous;
    }
    const std::span<const uint8_t> all(lengths.data(), total);
    const TSymbolCodes& codes = CodesOf(variant_);
    if (!BuildDecodeTable(all.first(litLenCount), codes.litLen, kLitLenBits, tables_->litLen) ||
        !BuildDecodeTable(all.subspan(litLenCount), codes.dist, kDistBits, tables_->dist)) {
        throw EKzZipInflateBlock();
    }
    return true;
}

bool TInflater::HuffmanBlock(const uint32_t* litLen, const uint32_t* dist) {
    for (;;) {
        if ((this->*fastLoop_)(litLen, dist) == TFastResult::kEndOfBlock) return true;
        bool endOfBlock = false;
        if (!SlowSymbol(litLen, dist, endOfBlock)) return false;
        if (endOfBlock) return true;
    }
}

// The fast loop works on local copies of the bit buffer and the input and
// output positions, and puts them back before it returns or throws. Every
// round starts with at least 56 bits in the buffer and the main-table entry
// of the next symbol already looked up, so that the lookup's latency hides
// behind the previous round's stores; MatchBits says whether a match needs
// one refill or the variant loads again before the distance.
//
// Near the end of the input buffer the loads run on into the frame's input
// slack: the bytes they count from there are not input, so a round starts
// only while the real bits held cover all it may take. The loop thus stops
// within a symbol or two of the end and never asks for more input itself.
// Near the flush point a round starts while its literals fit; a match
// longer than the room left ends the loop and is put through PutMatch.
template <TInflateVariant kVariant, bool kBmi>
__attribute__((always_inline)) inline TInflater::TFastResult TInflater::FastLoopBody(const uint32_t* litLen,
                                                                                      const uint32_t* dist) {
    constexpr bool kRefillBeforeDistance = MatchBits(kVariant) > kRefillBits;
    // A match refills up to three times. Each load reads 8 bytes and moves
    // on by at most 7, never more than 7 past the end of the input: the
    // buffer holds at most 63 bits.
    constexpr ptrdiff_t kRoundRefills = kRefillBeforeDistance ? 3 : 2;
    constexpr ptrdiff_t kRoundInput = 7 * (kRoundRefills - 1) + 8;
    static_assert(TUnzipFrame::kInputSlack >= 7 + 8, "a load from 7 bytes past the input stays in the slack");
    const std::span<const uint8_t> input = frame_.UnreadInput();
    const uint8_t* in = input.data();
    const uint8_t* const inEnd = in + input.size();
    uint8_t* out = frame_.OutputNext();
    uint8_t* const outLimit = frame_.OutputLimit();
    uint64_t bits = bitBuffer_;
    unsigned count = bitCount_;
    const auto realBits = [&] { return in > inEnd ? count - 8 * static_cast<unsigned>(in - inEnd) : count; };
    const auto roomForRound = [&] {
        return outLimit - out >= kLiteralsPerRefill &&
               (inEnd - in >= kRoundInput || realBits() >= RoundBits(kVariant));
    };
    if (!roomForRound()) return TFastResult::kNeedSlowPath;

    TFastResult result = TFastResult::kNeedSlowPath;
    bool invalid = false;
    unsigned longLength = 0;  // a match left for PutMatch
    unsigned longDistance = 0;

    Refill(bits, count, in);
    uint32_t e = litLen[bits & Mask(kLitLenBits)];
    while (roomForRound()) {
        // Literals come first: they are most symbols, and no literal entry
        // is a link, an end of block or invalid.
        if (!(e & kLiteral) && (e & (kLink | kEndOfBlock | kInvalid))) {
            if (e & kLink) e = FollowLink(litLen, kLitLenBits, e, bits, count);
            if (e & (kEndOfBlock | kInvalid)) {
                Consume(bits, count, e);
                invalid = (e & kInvalid) != 0;
                result = TFastResult::kEndOfBlock;
                break;
            }
        }
        if (e & kLiteral) {
            // A literal is mostly followed by more: they come from the same
            // load while they are in the main table.
            const auto putLiteral = [&] {
                const uint32_t literal = e;
                e = litLen[IndexAfterLiteral<kBmi, kLitLenBits>(bits, literal)];
                Consume(bits, count, literal);
                *out++ = static_cast<uint8_t>(EntryValue(literal));
            };
            putLiteral();
            for (int more = 1; more < kLiteralsPerRefill && (e & kLiteral); ++more) putLiteral();
            Refill(bits, count, in);
            continue;
        }
        const unsigned length = BaseValue<kBmi>(e, bits);
        Consume(bits, count, e);

        if constexpr (kRefillBeforeDistance) Refill(bits, count, in);
        e = dist[bits & Mask(kDistBits)];
        if (e & (kLink | kInvalid)) {
            if (e & kLink) e = FollowLink(dist, kDistBits, e, bits, count);
            if (e & kInvalid) {
                invalid = true;
                break;
            }
        }
        const unsigned distance = BaseValue<kBmi>(e, bits);
        Consume(bits, count, e);
        // A match mostly leaves the bits to look the next symbol up before
        // the refill, which then waits on nothing; only a long one needs it first.
        if (count < kLitLenBits) Refill(bits, count, in);
        const uint32_t next = litLen[bits & Mask(kLitLenBits)];
        Refill(bits, count, in);
        if (length > static_cast<unsigned>(outLimit - out)) {
            longLength = length;
            longDistance = distance;
            break;
        }
        CopyMatch(out, distance, length);
        out += length;
        e = next;
    }

    bitCount_ = realBits();
    bitBuffer_ = bits & Mask(bitCount_);
    frame_.SkipInput(static_cast<int32_t>(std::min(in, inEnd) - input.data()));
    frame_.SetOutputNext(out);
    if (invalid) throw EKzZipInflateBlock();
    if (longLength > 0) PutMatch(longDistance, longLength);
    return result;
}

// The same loop twice: for any processor, and with BMI1 and BMI2 where it
// has them.
template <TInflateVariant kVariant>
TInflater::TFastResult TInflater::FastLoop(const uint32_t* litLen, const uint32_t* dist) {
    return FastLoopBody<kVariant, false>(litLen, dist);
}

template <TInflateVariant kVariant>
__attribute__((target("bmi,bmi2"))) TInflater::TFastResult TInflater::FastLoopBmi2(const uint32_t* litLen,
                                                                                    const uint32_t* dist) {
    return FastLoopBody<kVariant, true>(litLen, dist);
}

bool TInflater::SlowSymbol(const uint32_t* litLen, const uint32_t* dist, bool& endOfBlock) {
    uint32_t e;
    if (!DecodeSlow(litLen, kLitLenBits, e)) return false;
    if (e & kLiteral) {
        frame_.PutByte(static_cast<uint8_t>(EntryValue(e)));
        return true;
    }
    if (e & kInvalid) throw EKzZipInflateBlock();
    if (e & kEndOfBlock) {
        endOfBlock = true;
        return true;
    }
    uint32_t extra;
    if (!ReadBits(EntryExtraBits(e), extra)) return false;
    const unsigned length = EntryValue(e) + extra;
    if (!DecodeSlow(dist, kDistBits, e)) return false;
    if (e & kInvalid) throw EKzZipInflateBlock();
    if (!ReadBits(EntryExtraBits(e), extra)) return false;
    PutMatch(EntryValue(e) + extra, length);
    return true;
}

// Copies a match in pieces that end at each flush point, since a flush may
// fall inside it. The history the flush keeps holds every byte a piece reads.
void TInflater::PutMatch(unsigned distance, unsigned length) {
    while (length > 0) {
        uint8_t* const out = frame_.OutputNext();
        const auto piece = static_cast<unsigned>(std::min<ptrdiff_t>(length, frame_.OutputLimit() - out));
        CopyMatch(out, distance, piece);
        frame_.SetOutputNext(out + piece);
        length -= piece;
    }
}

namespace {

const TInflater::TTables& FixedTables(TInflateVariant v) {
    using TFixed = TInflater::TTables;
    static const std::array<TFixed, 2> tables = {
        BuildFixedTables<TFixed, kLitLenBits, kDistBits>(CodesOf(TInflateVariant::kDeflate)),
        BuildFixedTables<TFixed, kLitLenBits, kDistBits>(CodesOf(TInflateVariant::kDeflate64))};
    return tables[static_cast<size_t>(v)];
}

}  // namespace

bool Inflate(TUnzipFrame& frame, TInflateVariant variant) { return TInflater(frame, variant).Run(); }

}  // namespace kelvane

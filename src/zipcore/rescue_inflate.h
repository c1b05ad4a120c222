// The rescue decoder: Deflate and Deflate64 read from any bit of the data,
// with a flag per byte that says whether the byte is known. Inflate never
// needs either, so this decoder is a unit of its own and Inflate stays as
// fast as it is; both build their codes with BuildDecodeTable.
//
// A run starts at a block header and goes on block by block:
//
//   header --type 0--> stored bytes (known) ----------+
//          --type 1--> fixed codes ---> symbols ------+--> header (or done
//          --type 2--> code lengths --> symbols ------+    after a final block)
//          --type 3 or any bad code--> kBadData
//
// A literal or a stored byte is known. A match copies the flags with the
// bytes, so a match that reaches into unknown history, or copies bytes that
// were copied from there, yields unknown bytes; a match of known bytes is
// known. An unknown byte has a value all the same: the history's, carried
// along by the copies, which is the likeliest one where the history holds a
// guess. Only the window's flags are kept (64 KB), whatever the entry's size.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/stream.h"
#include "zipcore/inflate.h"
#include "zipcore/match_copy.h"

namespace kelvane {

// Compressed data read at any bit, through a buffer that follows the reads.
// Bits past the end of the data read as zeros. One bit may be read flipped,
// so a correction can be tried without changing the data.
class TBitSource {
public:
    TBitSource(TStream& data, uint64_t size);

    uint64_t SizeInBits() const { return size_ * 8; }
    uint64_t SizeInBytes() const { return size_; }
    // The 32 bits from `bit` on, least significant first. Every code the
    // decoder reads goes through here, so it is inline; a read outside the
    // buffer moves it.
    uint32_t Peek(uint64_t bit) {
        const uint64_t byte = bit >> 3;
        if (byte - bufferStart_ >= bufferUsable_) Load(byte);  // also below the buffer: the difference wraps
        uint64_t word;
        std::memcpy(&word, buffer_.data() + (byte - bufferStart_), sizeof word);
        auto bits = static_cast<uint32_t>(word >> (bit & 7));
        // One compare: with no bit flipped the difference is never below 32.
        if (flipped_ - bit < 32) bits ^= 1u << (flipped_ - bit);
        return bits;
    }
    uint8_t ByteAt(uint64_t offset) { return static_cast<uint8_t>(Peek(offset * 8)); }
    // The data's bytes from `offset` on, as many as the buffer holds (none
    // at the end), as they stand: a flipped bit is not applied. A scan of
    // the whole data reads through these, not a byte at a time.
    std::span<const uint8_t> BytesFrom(uint64_t offset);
    void SetFlippedBit(std::optional<uint64_t> bit) { flipped_ = bit.value_or(kNoneFlipped); }
    bool Flipping() const { return flipped_ != kNoneFlipped; }

private:
    void Load(uint64_t offset);

    TStream& data_;
    const uint64_t size_;
    std::vector<uint8_t> buffer_;
    uint64_t bufferStart_ = 0;
    uint64_t bufferUsable_ = 0;  // bytes from bufferStart_ a Peek may start at
    static constexpr uint64_t kNoneFlipped = UINT64_MAX;
    uint64_t flipped_ = kNoneFlipped;
};

// How a run ended.
enum class TRunEnd {
    kFinalBlock,   // a final block ended; `bit` is just after it
    kBadData,      // a header or code no stream holds; `bit` is where it starts
    kDataEnd,      // the data ended inside a block
    kOutputLimit,  // the run produced as many bytes as it was allowed
    kStopBit,      // the next symbol would have reached the bit the run was told to stop at
    kHalted,       // the caller's keepGoing said no
};

struct TRescueRun {
    TRunEnd end = TRunEnd::kDataEnd;
    uint64_t bit = 0;
    uint64_t blockStart = 0;  // where the last block the run began starts
    uint64_t produced = 0;
    uint32_t blocks = 0;      // headers read
};

// Receives decoded bytes in order, with a flag per byte: 1 known, 0 unknown.
using TRescueOutput = std::function<void(std::span<const uint8_t> bytes, std::span<const uint8_t> known)>;
// Receives, for the same bytes as a TRescueOutput and in the same order,
// the history byte each unknown one copies: its output offset as
// TrackOrigins counts them, kNoOrigin for a byte from before the history.
// A known byte's origin means nothing.
using TOriginOutput = std::function<void(std::span<const uint8_t> known, std::span<const uint64_t> origins)>;
constexpr uint64_t kNoOrigin = UINT64_MAX;
// Told of every block header a run reaches: its bit and the bytes produced before it.
using TBlockProbe = std::function<void(uint64_t bit, uint64_t produced)>;

// A symbol boundary of a run: a block header or a code starts at `bit`,
// with `produced` bytes before it.
// Millions are kept for a large entry: 16 bytes each.
struct TSymbolMark {
    uint64_t bit;
    uint64_t produced : 63;
    uint64_t header : 1;  // a block header: codes read from here on may be others
};
static_assert(sizeof(TSymbolMark) == 16);

// Where a second decode, started inside a block of a first one, came back to
// the first one's symbol boundaries: from `bit` on both read the same codes.
struct TRejoin {
    bool met = false;
    uint64_t bit = 0;
    int64_t lengthChange = 0;  // bytes the second decode produced more up to there
    uint64_t produced = 0;     // bytes the second decode produced: the work it cost
};

// The index of the first of `marks` (in order of their bits) whose bit is
// `bit` or later, the size when there is none. The search goes outwards
// from `near`, where the answer is expected to lie: the lookups of a
// correction search move a symbol or a bit at a time.
size_t FirstMarkFrom(std::span<const TSymbolMark> marks, uint64_t bit, size_t near);

struct TRescueLimits {
    uint64_t output = UINT64_MAX;    // stop once this many bytes are produced
    uint64_t stopBit = UINT64_MAX;   // stop before a symbol whose bits reach this bit
    bool firstBlockFixed = true;     // whether a fixed-code block may start the run
    // Set: the run starts at a code inside the block whose header is here,
    // a boundary a RunToRejoin met.
    std::optional<uint64_t> insideBlockOf;
    // Tracing a difference: every literal and stored byte is put as zero, so
    // the window carries only what matches copy of the history. With the
    // history set to the difference between two decodes that read the same
    // codes from here on, the output is their difference.
    bool literalsAsZero = false;
    // Asked after every chunk of output and after every match that stopped
    // short (see shortMatch); the run ends (kHalted) once it says no.
    std::function<bool()> keepGoing;
    // Told of every match that stopped short: the byte after it, at output
    // offset `at` of the run, equals the byte after its source, both known.
    // Writers that take the longest match at a distance never leave one
    // (but at the longest length a code holds), so in their data it marks
    // bytes that are not what was written: decoded from damaged bits, or
    // copied from a history that is not the data's own.
    std::function<void(uint64_t at)> shortMatch;
    // Told of every match of at most kNearestCheckedLength bytes, at output
    // offset `at` of the run, whose bytes, all known, the window also holds
    // nearer than its source: writers that weigh every match's cost copy
    // from the nearest place that gives a match's length, since a nearer
    // distance never costs more bits. Looked for at the last place the
    // match's first three bytes stood, so not every such match is told.
    std::function<void(uint64_t at)> fartherMatch;
};

inline constexpr uint32_t kNearestCheckedLength = 32;

class TRescueInflater {
public:
    TRescueInflater(TBitSource& source, TInflateVariant variant);
    ~TRescueInflater();
    TRescueInflater(const TRescueInflater&) = delete;
    TRescueInflater& operator=(const TRescueInflater&) = delete;

    // The history the next run starts with: `bytes` are the bytes just
    // before its first output byte, oldest first, each known where `known`
    // is nonzero (an unknown byte's value is a guess); everything before
    // them is unknown and zero.
    void SetHistory(std::span<const uint8_t> bytes, std::span<const uint8_t> known);
    // Follows every unknown byte of the runs that give their output back to
    // the history byte it copies: the history SetHistory set last ends just
    // before output offset `historyEnd`, and `origins` is told of the bytes
    // as they are given. Null stops it, also from within an output callback.
    void TrackOrigins(uint64_t historyEnd, const TOriginOutput* origins);
    // The window as it stands: the last `count` bytes produced, with their flags.
    void History(size_t count, std::vector<uint8_t>& bytes, std::vector<uint8_t>& known) const;

    // Decodes blocks from the header at `bit`. Without `output` the bytes are
    // only counted, which is all a check of a stream's structure needs.
    TRescueRun Run(uint64_t bit, const TRescueOutput& output, const TRescueLimits& limits = {},
                   const TBlockProbe& probe = {});

    // While set, every run appends its symbol boundaries to `marks`, up to
    // `capacity` of them; null stops it.
    void RecordMarks(std::vector<TSymbolMark>* marks, size_t capacity);
    // While set, every run that gives its output appends, per byte, how far
    // back the match that gave it copied from (0: a literal or a stored
    // byte), up to `capacity` bytes; null stops it.
    void RecordDistances(std::vector<uint32_t>* distances, size_t capacity);
    // Takes back the last `count` bytes the window received: it stands as
    // before them, but for its oldest `count` bytes, which they overwrote,
    // and kOverwrittenPast more, which a fast copy of a Deflate match may
    // overwrite past its end. A Deflate match reaches half the window, so
    // with `count` and those at most that half, a decode from here reads
    // the history it had.
    void Rewind(size_t count);
    static constexpr size_t kOverwrittenPast = match_copy::kCopyReach - 1;
    // Adds `bytes`, all known, to the window, as if a run had produced them.
    void Append(std::span<const uint8_t> bytes);
    // Called as every run starts, at every header it reaches and after
    // every chunk of output it gives, so that a caller can keep a window
    // responsive; it may throw to end the work in hand, after which the
    // window's history is to be set again. Empty: nothing is called.
    void SetInterrupt(std::function<void()> interrupt) { interrupt_ = std::move(interrupt); }

    // Counts, from the boundary `from` inside the block whose header is at
    // `header` (`from` may be that header), how the data as the source now
    // reads decodes, until it stands at one of `marks` (a first run's
    // boundaries, in order) past bit `after`. Gives up after `maxSymbols`
    // codes, at a header no mark has, or at bad data. The block's codes are
    // read once per header and kept, unless the run starts at the header.
    // With `output` the bytes decoded on the way are given to it, the window
    // standing as SetHistory left it.
    TRejoin RunToRejoin(uint64_t header, const TSymbolMark& from, uint64_t after, std::span<const TSymbolMark> marks,
                        uint32_t maxSymbols, const TRescueOutput& output = {});

    struct TTables;

private:
    enum class TStep { kGoOn, kEndOfBlock, kStop };

    bool ReadDynamicCodes(uint64_t& bit, TTables& tables);
    TStep StoredBlock(uint64_t& bit, TRescueRun& run);
    TStep Symbol(const TTables& tables, uint64_t& bit, TRescueRun& run);
    TStep Symbols(const TTables& tables, uint64_t& bit, TRescueRun& run);
    bool Plain() const;
    void PlainSymbols(const TTables& tables, uint64_t& bit);
    __attribute__((target("bmi,bmi2"))) void PlainSymbolsBmi2(const TTables& tables, uint64_t& bit);
    template <bool kBmi>
    void PlainSymbolsBody(const TTables& tables, uint64_t& bit);
    void Put(uint8_t byte, uint8_t known, uint32_t distance);
    void CheckFollowingByte(uint8_t byte, uint8_t known);
    void CheckNearerCopy(uint32_t distance, uint32_t length);
    void CopyFromWindow(uint32_t distance, uint32_t count);
    void Flush();
    void Mark(uint64_t bit, bool header);
    const TTables* BlockCodes(uint64_t header, uint64_t* afterHeader);

    TBitSource& source_;
    const TInflateVariant variant_;
    std::unique_ptr<TTables> dynamic_;
    std::unique_ptr<TTables> kept_;       // the codes of the block at keptHeader_, for RunToRejoin
    uint64_t keptHeader_ = UINT64_MAX;
    size_t markHint_ = 0;  // where RunToRejoin last stood in the marks it was given
    std::vector<TSymbolMark>* marks_ = nullptr;
    size_t marksCapacity_ = 0;
    std::vector<uint32_t>* distances_ = nullptr;
    size_t distancesCapacity_ = 0;
    std::vector<uint8_t> window_;  // the last 64 KB produced, a ring
    std::vector<uint8_t> known_;   // a flag per window byte
    bool allKnown_ = false;        // every flag set: none is written until the history is set again
    uint32_t historyLength_ = 0;   // window bytes SetHistory set
    const TOriginOutput* originOutput_ = nullptr;
    std::vector<uint64_t> origins_;  // per window byte, while origins are tracked
    uint32_t position_ = 0;        // next ring index
    bool counting_ = false;        // no output wanted: nothing is stored
    const TRescueOutput* output_ = nullptr;
    uint32_t pending_ = 0;         // bytes at the window's end not yet given to output_
    uint64_t produced_ = 0;
    uint64_t outputLimit_ = 0;
    uint64_t stopBit_ = 0;
    uint8_t literalMask_ = 0xFF;   // 0 while tracing a difference
    const std::function<bool()>* keepGoing_ = nullptr;
    bool halted_ = false;
    const std::function<void(uint64_t)>* shortMatch_ = nullptr;
    static constexpr uint32_t kNoMatch = UINT32_MAX;
    uint32_t followsMatch_ = kNoMatch;  // ring index of the byte after the last match's source
    std::function<void()> interrupt_;
    const std::function<void(uint64_t)>* fartherMatch_ = nullptr;
    // While farther matches are looked for: per hash of three bytes, the
    // output offset + 1 of the last place they started (0: none), every
    // offset before hashedTo_ entered.
    std::vector<uint64_t> lastSeen_;
    uint64_t hashedTo_ = 0;
};

}  // namespace kelvane

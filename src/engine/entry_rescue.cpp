#include "engine/entry_rescue.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/crc_influence.h"
#include "engine/lost_byte_guess.h"
#include "platform/exceptions.h"
#include "zipcore/crc32.h"
#include "zipcore/rescue_inflate.h"
#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

constexpr uint64_t kHistoryBytes = 1 << 16;
// No writer leaves this many zero bytes in a row in compressed data outside
// a stored block: such a run is a wiped sector.
constexpr uint64_t kZeroRunBytes = 64;
constexpr size_t kCopyChunk = 1 << 16;
// The symbol boundaries of the first decode kept for the correction search:
// 64 MiB of them at most, whatever the entry's size. Past them no flip is tried.
constexpr size_t kMarksKept = size_t{1} << 22;
// A decode thrown off its codes by a flipped bit is back on them within a
// few dozen symbols; one that is not after this many is another stream.
constexpr uint32_t kRejoinSymbols = 4096;
constexpr uint64_t kRunawayBytes = 1 << 20;
// Decodes started at this many neighbouring bits after a damaged stretch
// must all fall onto the boundary a tail starts at: codes resynchronise.
constexpr uint64_t kAgreeingStarts = 32;
// A stored block's length and its complement, after the header's byte.
constexpr uint64_t kStoredLengthBytes = 4;
// Entries up to this size keep their first decode in memory, with the
// distance of every byte's copy: nine bytes of state per byte, so that a
// flip that keeps the length is checked against the CRC-32 from the bytes
// it changes alone. Larger entries trace each such flip's changes instead.
constexpr uint64_t kInfluenceBytes = uint64_t{8} << 20;
// What trying a flip costs beside the bytes it decodes, in the budget's
// bytes: reading a symbol or two and looking up where the decodes meet.
constexpr uint64_t kCandidateCost = 64;
// A writer that leaves matches that stopped short leaves one within these
// first bytes of an entry, or within its first eighth where that is less.
constexpr uint64_t kWriterShownBytes = 16 * 1024;
// A decode again past the damage that betrays it within this many bytes
// started inside it; it starts past the match that did, this many times
// at most.
constexpr uint64_t kEarlyBetrayalBytes = 1024;
constexpr int kEarlyBetrayalRounds = 8;

// The lost bytes of a hole are guessed from the output around its end, this
// much before and after it, held in memory; copies further on are written
// the guesses but give none. The copies followed are bounded with it.
constexpr uint64_t kGuessedBefore = 256 * 1024;
constexpr uint64_t kGuessedAfter = 768 * 1024;
constexpr size_t kMostCopyRuns = size_t{1} << 20;
// Where a tail is looked at for the point from which it gives the first
// decode's bytes: at this output offset and at doubling ones after it, up to
// this many; and only where the tail is placed at most this much further
// than the first decode put the same bytes, which it writes over.
constexpr uint64_t kFirstCheckpoint = 64 * 1024;
constexpr size_t kCheckpoints = 12;
constexpr uint64_t kMostCheckpointShift = 256 * 1024;
static_assert(kGuessedBefore + kGuessedAfter <= kMostGuessedBytes);

uint64_t BytesOfBits(uint64_t bits) { return (bits + 7) / 8; }

// An output for runs that look at their bytes and keep none: one with no
// output at all only counts, and keeps no window to look at.
void Discard(std::span<const uint8_t>, std::span<const uint8_t>) {}

void WriteAt(TStream64& out, uint64_t offset, const uint8_t* bytes, size_t count) {
    out.SetPosition(static_cast<int64_t>(offset));
    while (count > 0) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(count, kCopyChunk));
        if (out.Write(bytes, piece) != piece) throw EFilerError("Stream write error");
        bytes += piece;
        count -= static_cast<size_t>(piece);
    }
}

// Ends the rescue where its caller asks it to. It is told of every step of
// the work, a run of the decoder or a chunk of bytes, and asks the caller
// at one step in kStepsPerAsk: the searches take millions of small steps,
// and asking costs a look at the clock.
class TStopCheck {
public:
    explicit TStopCheck(const TRescueEntry& entry) : entry_(entry) {}

    void operator()() {
        if (entry_.keepGoing && steps_++ % kStepsPerAsk == 0 && !entry_.keepGoing()) throw TRescueStopped();
    }

private:
    static constexpr uint32_t kStepsPerAsk = 256;
    const TRescueEntry& entry_;
    uint32_t steps_ = 0;
};

void WriteZeros(TStopCheck& goOn, TStream64& out, uint64_t start, uint64_t end) {
    static const std::vector<uint8_t> zeros(kCopyChunk);
    for (uint64_t at = start; at < end; at += kCopyChunk) {
        goOn();
        WriteAt(out, at, zeros.data(), std::min<uint64_t>(kCopyChunk, end - at));
    }
}

std::vector<uint8_t> ReadAt(TStream64& out, uint64_t offset, uint64_t count) {
    std::vector<uint8_t> bytes(count);
    out.SetPosition(static_cast<int64_t>(offset));
    size_t got = 0;
    while (got < count) {
        const int32_t n = out.Read(bytes.data() + got, static_cast<int32_t>(std::min<uint64_t>(count - got, kCopyChunk)));
        if (n <= 0) throw EReadError();
        got += static_cast<size_t>(n);
    }
    return bytes;
}

// The CRC-32 running value after the first `count` bytes written to `out`.
uint32_t CrcOfWritten(TStopCheck& goOn, TStream64& out, uint64_t count) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint64_t at = 0; at < count; at += kCopyChunk) {
        goOn();
        const std::vector<uint8_t> bytes = ReadAt(out, at, std::min<uint64_t>(kCopyChunk, count - at));
        AccumulateCrc32(crc, bytes.data(), bytes.size());
    }
    return crc;
}

// Writes decoded bytes from an offset on, each run of unknown bytes added to
// the holes; those are written as the decoder's guess, or as zeros.
// Nothing is written from `end` on.
class TPlacedOutput {
public:
    TPlacedOutput(TStream64& out, uint64_t at, TRangeSet& holes, bool unknownAsZeros, uint64_t end = UINT64_MAX)
        : out_(out), at_(at), end_(end), holes_(holes), unknownAsZeros_(unknownAsZeros) {}

    void operator()(std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
        if (at_ >= end_) return;
        if (bytes.size() > end_ - at_) {
            bytes = bytes.first(end_ - at_);
            known = known.first(end_ - at_);
        }
        // Mostly every byte is known, and the bytes are written as they come.
        const uint8_t* written = bytes.data();
        size_t i = known.size();
        if (const void* unknown = std::memchr(known.data(), 0, known.size())) {
            i = static_cast<size_t>(static_cast<const uint8_t*>(unknown) - known.data());
            if (unknownAsZeros_) {
                buffer_.assign(bytes.begin(), bytes.end());
                written = buffer_.data();
            }
        }
        while (i < known.size()) {
            if (known[i] != 0) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < known.size() && known[i] == 0) ++i;
            if (unknownAsZeros_) {
                std::fill(buffer_.begin() + static_cast<ptrdiff_t>(start), buffer_.begin() + static_cast<ptrdiff_t>(i), 0);
            }
            holes_.Add(static_cast<int64_t>(at_ + start), static_cast<int64_t>(at_ + i));
        }
        WriteAt(out_, at_, written, bytes.size());
        at_ += bytes.size();
    }

private:
    TStream64& out_;
    uint64_t at_;
    const uint64_t end_;
    TRangeSet& holes_;
    const bool unknownAsZeros_;
    std::vector<uint8_t> buffer_;
};

// Unknown bytes [at, at + length) of the output copy the lost bytes from
// `origin` on.
struct TCopyRun {
    uint64_t at;
    uint64_t origin;
    uint64_t length;
};

// Collects where the unknown bytes a decode gives from offset `at` on copy
// the lost bytes from, in runs.
class TCopyRecorder {
public:
    TCopyRecorder(uint64_t at, std::vector<TCopyRun>& runs) : at_(at), runs_(runs) {}

    void operator()(std::span<const uint8_t> known, std::span<const uint64_t> origins) {
        // Mostly every byte is known.
        const auto* unknown = static_cast<const uint8_t*>(std::memchr(known.data(), 0, known.size()));
        for (size_t i = unknown == nullptr ? known.size() : static_cast<size_t>(unknown - known.data());
             i < known.size(); ++i) {
            if (known[i] != 0 || origins[i] == kNoOrigin) continue;
            if (!runs_.empty() && runs_.back().at + runs_.back().length == at_ + i &&
                runs_.back().origin + runs_.back().length == origins[i]) {
                ++runs_.back().length;
            } else if (runs_.size() < kMostCopyRuns) {
                runs_.push_back({at_ + i, origins[i], 1});
            }
        }
        at_ += known.size();
    }

private:
    uint64_t at_;
    std::vector<TCopyRun>& runs_;
};

// ---- Stored ----------------------------------------------------------------

TRescueResult RescueStored(const TRescueEntry& entry, TStream& data, TStream64& out) {
    TStopCheck goOn(entry);
    TRescueResult result;
    result.kind = TRescueKind::kPartial;
    result.size = entry.uncompressedSize;
    const uint64_t present = std::min(entry.compressedSize, entry.uncompressedSize);
    std::vector<uint8_t> chunk(kCopyChunk);
    data.SetPosition(0);
    for (uint64_t at = 0; at < present; at += kCopyChunk) {
        goOn();
        const auto n = static_cast<int32_t>(std::min<uint64_t>(kCopyChunk, present - at));
        if (data.Read(chunk.data(), n) != n) throw EReadError();
        // Unreadable stretches are found a block at a time: a whole block
        // counts as a hole, which never calls a zero read from disk a byte.
        if (entry.unreadable && entry.unreadable(at, at + static_cast<uint64_t>(n))) {
            std::fill_n(chunk.begin(), n, 0);
            result.holes.Add(static_cast<int64_t>(at), static_cast<int64_t>(at) + n);
        }
        WriteAt(out, at, chunk.data(), static_cast<size_t>(n));
    }
    if (present < result.size) {
        WriteZeros(goOn, out, present, result.size);
        result.holes.Add(static_cast<int64_t>(present), static_cast<int64_t>(result.size));
    }
    return result;
}

// ---- Deflate ---------------------------------------------------------------

struct TBlockStart {
    uint64_t bit;
    uint64_t produced;
};

// Where a decode of the data resumes the first one: a block header, or a
// symbol inside the block whose header is at `insideBlockOf`, with
// `produced` bytes of the first decode before it.
struct TResumePoint {
    uint64_t bit;
    std::optional<uint64_t> insideBlockOf;
    uint64_t produced;
};

// Where the prefix ends and the search for the tail begins.
// Whether a same-length flip's CRC-32 follows the changed bytes through the
// matches that copy them later, or looks at those bytes alone.
enum class TCopies { kIgnored, kFollowed };

struct TDamage {
    uint64_t searchFrom;  // bit
    uint64_t prefixEnd;   // bytes of the prefix that stand
    // Where the damaged bytes end, when the bytes themselves show it (a
    // wiped or unreadable stretch): the bit after them.
    std::optional<uint64_t> shownEnd;
    // The first decode's bytes up to this output offset showed nothing of
    // the damage: past the prefix's end they are likely right.
    uint64_t unbetrayedEnd;
};

// Where a tail starts: a block header, or a symbol inside the block whose
// header is at `insideBlockOf`.
struct TTailStart {
    uint64_t bit;
    std::optional<uint64_t> insideBlockOf;
    uint64_t length = 0;  // bytes it decodes to
    TRangeSet holes;      // its unknown bytes, once written
};

class TDeflateRescue {
public:
    TDeflateRescue(const TRescueEntry& entry, TStream& data, TStream64& out, const TRescueOptions& options,
                   TInflateVariant variant)
        : entry_(entry),
          out_(out),
          options_(options),
          windowBytes_(variant == TInflateVariant::kDeflate64 ? 65536 : 32768),
          source_(data, entry.compressedSize),
          inflater_(source_, variant) {
        if (entry.keepGoing) inflater_.SetInterrupt([this] { goOn_(); });
    }

    TRescueResult Run() {
        result_.size = entry_.uncompressedSize;
        const std::optional<uint64_t> shown = DamageTheBytesShow();
        const TRescueRun whole = DecodeFromStart();
        if (!shown && Intact(whole)) {
            result_.kind = TRescueKind::kIntact;
            return std::move(result_);
        }
        if (!shown && !shortMatchesBetray_ && EndsTheData(whole)) LookForFartherMatches();
        if (!shown && TryCorrections(whole)) return std::move(result_);
        result_.kind = TRescueKind::kPartial;
        whole_ = whole;
        if (const std::optional<TDamage> damage = Locate(whole, shown)) {
            PlaceTail(*damage);
        } else {
            FillHole(0, result_.size);
            GuessBothSidesOfTheMiddle();
        }
        out_.SetSize64(static_cast<int64_t>(result_.size));
        return std::move(result_);
    }

private:
    // The first unreadable byte, with the zeros just before it, or the first
    // run of zeros no writer leaves. Read a slice at a time: unreadable
    // stretches are asked for per slice, the bytes scanned as they stand.
    std::optional<uint64_t> DamageTheBytesShow() {
        const uint64_t size = entry_.compressedSize;
        uint64_t zeros = 0;  // the zero bytes just before `at`
        for (uint64_t at = 0; at < size;) {
            goOn_();
            const uint64_t sliceEnd = std::min(size, at + kCopyChunk);
            const std::optional<uint64_t> unreadable = FirstUnreadable(at, sliceEnd);
            const uint64_t scanEnd = unreadable.value_or(sliceEnd);
            while (at < scanEnd) {
                std::span<const uint8_t> bytes = source_.BytesFrom(at);
                bytes = bytes.first(std::min<uint64_t>(bytes.size(), scanEnd - at));
                // Compressed data holds few zeros: the scan goes from one to the next.
                for (size_t i = 0; i < bytes.size();) {
                    if (bytes[i] != 0) {
                        zeros = 0;
                        const void* zero = std::memchr(bytes.data() + i, 0, bytes.size() - i);
                        i = zero == nullptr ? bytes.size()
                                            : static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes.data());
                        continue;
                    }
                    ++i;
                    if (++zeros == kZeroRunBytes) return (at + i - zeros) * 8;
                }
                at += bytes.size();
            }
            if (unreadable) return (*unreadable - zeros) * 8;
        }
        return std::nullopt;
    }

    // The first unreadable byte of [start, end), asked byte by byte only
    // where the stretch as a whole holds one.
    std::optional<uint64_t> FirstUnreadable(uint64_t start, uint64_t end) const {
        if (!entry_.unreadable || !entry_.unreadable(start, end)) return std::nullopt;
        for (uint64_t b = start; b < end; ++b) {
            if (entry_.unreadable(b, b + 1)) return b;
        }
        return std::nullopt;
    }

    TRescueRun DecodeFromStart() {
        inflater_.SetHistory({}, {});
        TPlacedOutput placed(out_, 0, result_.holes, options_.unknownAsZeros, entry_.uncompressedSize);
        crc_ = 0xFFFFFFFF;
        const bool keep = entry_.uncompressedSize <= kInfluenceBytes;
        const TRescueOutput output = [&](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
            AccumulateCrc32(crc_, bytes.data(), bytes.size());
            if (keep && decoded_.size() < entry_.uncompressedSize) {
                decoded_.insert(decoded_.end(), bytes.begin(),
                                bytes.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(
                                                    bytes.size(), entry_.uncompressedSize - decoded_.size())));
            }
            placed(bytes, known);
        };
        // Damage that lengthens the output is decoded on to the end of the
        // data, up to a bound that keeps a broken length from running away:
        // by how much the size is off tells which flipped bit may explain it.
        TRescueLimits limits;
        limits.output = 2 * entry_.uncompressedSize + kRunawayBytes;
        limits.shortMatch = [this](uint64_t at) {
            if (!firstBetrayal_) firstBetrayal_ = at;
            lastBetrayal_ = at;
        };
        // Grown by doubling, the marks of a large entry were moved again and
        // again; writers' data holds fewer symbols than twice its bytes.
        marks_.reserve(static_cast<size_t>(std::min<uint64_t>(kMarksKept, 2 * entry_.compressedSize + 1)));
        inflater_.RecordMarks(&marks_, kMarksKept);
        if (keep) inflater_.RecordDistances(&distances_, entry_.uncompressedSize);
        const TRescueRun run = inflater_.Run(0, output, limits, [this](uint64_t bit, uint64_t produced) {
            blocks_.push_back({bit, produced});
        });
        inflater_.RecordMarks(nullptr, 0);
        inflater_.RecordDistances(nullptr, 0);
        decodedSize_ = run.produced;
        TellTheWriter();
        // The weights follow the copies of a decode of the entry's own length only.
        if (keep && run.produced != entry_.uncompressedSize) distances_ = {};
        return run;
    }

    // Greedy writers take the longest match at a distance, so that a match
    // that stopped short betrays damage; a writer that weighs the cost of
    // each match (an optimal parse) leaves them all through its data. Such a
    // writer shows itself within the first bytes of the entry, before damage
    // is likely to, and its matches that stopped short betray nothing.
    void TellTheWriter() {
        if (firstBetrayal_ && *firstBetrayal_ < WriterShownBytes()) {
            shortMatchesBetray_ = false;
            firstBetrayal_.reset();
            lastBetrayal_.reset();
        }
    }

    uint64_t WriterShownBytes() const { return std::min(kWriterShownBytes, entry_.uncompressedSize / 8); }

    // A writer that weighs the cost of each match copies it from the nearest
    // place that gives its length, a nearer distance never costing more, so
    // that a match copied from farther betrays damage as one that stopped
    // short does in a greedy writer's data; a writer that does not shows
    // itself within its first bytes again. Looked for in a decode of its own,
    // as it weighs where every byte stood: only where matches that stopped
    // short betray nothing, the bytes did not show the damage and decoding
    // went on to the end of the data, so that nothing else tells where the
    // damage lies.
    void LookForFartherMatches() {
        std::optional<uint64_t> first;
        std::optional<uint64_t> last;
        TRescueLimits limits;
        limits.output = 2 * entry_.uncompressedSize + kRunawayBytes;
        limits.fartherMatch = [&](uint64_t at) {
            if (!first) first = at;
            last = at;
        };
        inflater_.SetHistory({}, {});
        inflater_.Run(0, Discard, limits);
        if (!first || *first < WriterShownBytes()) return;
        fartherMatchesBetray_ = true;
        firstBetrayal_ = first;
        lastBetrayal_ = last;
    }

    bool EndsTheData(const TRescueRun& run) const {
        return run.end == TRunEnd::kFinalBlock && BytesOfBits(run.bit) == entry_.compressedSize;
    }

    bool Intact(const TRescueRun& run) const {
        return EndsTheData(run) && run.produced == entry_.uncompressedSize && ~crc_ == entry_.crc32 &&
               result_.holes.Bytes() == 0;
    }

    // ---- Single-bit corrections --------------------------------------------

    bool TryCorrections(const TRescueRun& whole) {
        if (blocks_.empty()) return false;
        uint64_t budget = options_.correctionBudget;
        return EndsTheData(whole) ? CorrectAnywhere(budget) : CorrectBeforeFailure(whole, budget);
    }

    // Just past the symbol of the first decode that gave the first byte
    // after a match that stopped short: the flip lies before it, mostly
    // close to it.
    std::optional<uint64_t> AfterFirstShortMatch() const {
        if (!firstBetrayal_ || marks_.empty()) return std::nullopt;
        auto it = std::upper_bound(marks_.begin(), marks_.end(), *firstBetrayal_,
                                   [](uint64_t p, const TSymbolMark& m) { return p < m.produced; });
        return it == marks_.end() ? source_.SizeInBits() : it->bit;
    }

    // Decoding ran to the end of the data, only the size or the CRC-32 is
    // wrong: the flip may be anywhere. With it put right, the decode leaves
    // the damaged one and meets it again a few symbols on, and from there
    // both read alike: only a flip whose decode meets the first one with the
    // output length changed by what the size lacks is decoded in full. The
    // window before the first match that stopped short is searched first,
    // nearest first; then the rest of the data.
    bool CorrectAnywhere(uint64_t& budget) {
        // A flip shows itself within the suspect margin before the first
        // match that stopped short: where that lies past the marks kept, no
        // flip the search may try explains the damage.
        if (firstBetrayal_ && marks_.size() == kMarksKept &&
            *firstBetrayal_ > marks_.back().produced + options_.suspectMargin) {
            return false;
        }
        const int64_t lacking = static_cast<int64_t>(entry_.uncompressedSize) - static_cast<int64_t>(decodedSize_);
        const uint64_t end = marks_.size() < kMarksKept ? source_.SizeInBits() : marks_.back().bit;
        const uint64_t near = std::min(AfterFirstShortMatch().value_or(0), end);
        const uint64_t first = near > options_.correctionWindow * 8 ? near - options_.correctionWindow * 8 : 0;
        const auto search = [&](const auto& corrects) {
            for (uint64_t bit = near; bit-- > first && budget > 0;) {
                if (corrects(bit)) return true;
            }
            for (uint64_t bit = 0; bit < end && budget > 0; ++bit) {
                if (bit == first) bit = near;
                if (bit < end && corrects(bit)) return true;
            }
            return false;
        };
        if (lacking == 0 && !distances_.empty()) {
            const TCrcInfluence influence(distances_);
            return search([&](uint64_t bit) { return SameLengthFlipGivesCrc(bit, influence, budget) && TryFlip(bit, budget); });
        }
        // At the same length, a first round looks only at the bytes a flip
        // changes before the decodes meet, which costs no more than they do,
        // and finds a flip whose bytes are not copied further on.
        for (const TCopies copies : {TCopies::kIgnored, TCopies::kFollowed}) {
            if (copies == TCopies::kIgnored && lacking != 0) continue;
            if (search([&](uint64_t bit) { return CorrectsTheLength(bit, lacking, copies, budget); })) return true;
        }
        return false;
    }

    // Whether flipping `bit` leaves the entry's length and gives it its
    // stored CRC-32, worked out from the bytes the flip changes before its
    // decode meets the first one again, weighed by where their copies go.
    bool SameLengthFlipGivesCrc(uint64_t bit, const TCrcInfluence& influence, uint64_t& budget) {
        const uint32_t wanted = ~crc_ ^ entry_.crc32;
        const TBlockStart& block = BlockBefore(bit);
        const TSymbolMark& from = MarkBefore(bit);
        budget -= std::min(budget, kCandidateCost);
        if (from.header && ((source_.Peek(block.bit) >> 1) & 3) == 0) {
            const std::optional<uint64_t> offset = StoredByteOffset(block, bit);
            if (!offset) return false;
            const auto changed = static_cast<uint8_t>(1u << (bit % 8));
            return influence.CrcOfDifference(*offset, {&changed, 1}) == wanted;
        }
        source_.SetFlippedBit(bit);
        const TRejoin rejoin = inflater_.RunToRejoin(block.bit, from, bit, marks_, kRejoinSymbols);
        budget -= std::min(budget, rejoin.produced);
        if (!rejoin.met || rejoin.lengthChange != 0) {
            source_.SetFlippedBit(std::nullopt);
            return false;
        }
        HistoryOfFirstDecodeAt(from.produced);
        std::vector<uint8_t> difference;
        const TRescueOutput keep = [&](std::span<const uint8_t> bytes, std::span<const uint8_t>) {
            difference.insert(difference.end(), bytes.begin(), bytes.end());
        };
        inflater_.RunToRejoin(block.bit, from, bit, marks_, kRejoinSymbols, keep);
        source_.SetFlippedBit(std::nullopt);
        budget -= std::min(budget, difference.size());
        TakeBackFromHistory(difference.size());
        for (size_t i = 0; i < difference.size(); ++i) difference[i] ^= decoded_[from.produced + i];
        return influence.CrcOfDifference(from.produced, difference) == wanted;
    }

    // The window as the first decode left it at output offset `produced`:
    // moved on from where it stands when it is close behind, else set anew.
    void HistoryOfFirstDecodeAt(uint64_t produced) {
        if (historyAt_ && *historyAt_ <= produced && produced - *historyAt_ <= windowBytes_) {
            inflater_.Append(std::span(decoded_).subspan(*historyAt_, produced - *historyAt_));
        } else {
            SetHistoryFromOutput(produced);
        }
        historyAt_ = produced;
    }

    // After a decode of `count` bytes from the history HistoryOfFirstDecodeAt
    // set: the window is put back, when the bytes it overwrote lie beyond
    // the farthest a match reaches.
    void TakeBackFromHistory(uint64_t count) {
        if (count + TRescueInflater::kOverwrittenPast + windowBytes_ <= kHistoryBytes) {
            inflater_.Rewind(count);
        } else {
            historyAt_.reset();
        }
    }

    // Whether flipping `bit` gives back the entry: its decode must meet the
    // first one with the length changed by `lacking`, give the stored
    // CRC-32 where the length stays, and then decode to size and CRC-32.
    bool CorrectsTheLength(uint64_t bit, int64_t lacking, TCopies copies, uint64_t& budget) {
        const TBlockStart& block = BlockBefore(bit);
        const TSymbolMark& from = MarkBefore(bit);
        // A flip in a block's codes is decoded to the end of the block before
        // the decodes can meet: too dear for the first round. One in a stored
        // block's bytes changes that byte alone.
        if (copies == TCopies::kIgnored && from.header) {
            return StoredByteFlipGivesCrc(block, bit) && TryFlip(bit, budget);
        }
        source_.SetFlippedBit(bit);
        const TRejoin rejoin = inflater_.RunToRejoin(block.bit, from, bit, marks_, kRejoinSymbols);
        budget -= std::min(budget, std::max<uint64_t>(rejoin.produced, 1));
        bool candidate = rejoin.met && rejoin.lengthChange == lacking;
        // At the same length most flips qualify: the CRC-32 they would
        // give is worked out from the bytes they change first.
        if (candidate && lacking == 0) candidate = GivesStoredCrc(block, from, bit, copies, budget);
        source_.SetFlippedBit(std::nullopt);
        return candidate && TryFlip(bit, budget);
    }

    // For a flip (set in the source) whose decode meets the first one at the
    // same length: whether the entry then has its stored CRC-32. The bytes it
    // changes before meeting are decoded; from there the difference spreads
    // only through matches, and is traced until a window's length of it is
    // zero; the CRC-32 of the difference, moved over the zeros that remain,
    // turns the first decode's CRC-32 into the flipped one's.
    // Whether `bit`, in the bytes of the stored block at `block`, is the
    // flip that gives the entry its stored CRC-32 when the byte it changes
    // is not copied further on.
    bool StoredByteFlipGivesCrc(const TBlockStart& block, uint64_t bit) {
        if (((source_.Peek(block.bit) >> 1) & 3) != 0) return false;
        const std::optional<uint64_t> offset = StoredByteOffset(block, bit);
        if (!offset) return false;
        const auto changed = static_cast<uint8_t>(1u << (bit % 8));
        uint32_t crc = 0;
        AccumulateCrc32(crc, &changed, 1);
        return (~crc_ ^ AdvanceCrc32OverZeros(crc, entry_.uncompressedSize - *offset - 1)) == entry_.crc32;
    }

    // The output offset of the byte that `bit` lies in, when it lies in the
    // bytes of the stored block at `block`.
    std::optional<uint64_t> StoredByteOffset(const TBlockStart& block, uint64_t bit) const {
        const uint64_t dataStart = (block.bit + 3 + 7) / 8 + kStoredLengthBytes;
        if (bit / 8 < dataStart) return std::nullopt;
        const uint64_t offset = block.produced + (bit / 8 - dataStart);
        if (offset >= entry_.uncompressedSize) return std::nullopt;
        return offset;
    }

    // With `copies` ignored, the history is not read: a flip whose decode
    // copies bytes before meeting is left to the round that follows them.
    bool GivesStoredCrc(const TBlockStart& block, const TSymbolMark& from, uint64_t bit, TCopies copies,
                        uint64_t& budget) {
        if (copies == TCopies::kFollowed) {
            SetHistoryFromOutput(from.produced);
        } else {
            inflater_.SetHistory({}, {});
        }
        std::vector<uint8_t> difference;
        bool allKnown = true;
        const TRescueOutput keep = [&](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
            difference.insert(difference.end(), bytes.begin(), bytes.end());
            allKnown = allKnown && std::find(known.begin(), known.end(), 0) == known.end();
        };
        const TRejoin rejoin = inflater_.RunToRejoin(block.bit, from, bit, marks_, kRejoinSymbols, keep);
        if (!allKnown) return false;
        const std::vector<uint8_t> first = ReadAt(out_, from.produced, difference.size());
        for (size_t i = 0; i < difference.size(); ++i) difference[i] ^= first[i];
        uint32_t crc = 0;
        AccumulateCrc32(crc, difference.data(), difference.size());

        const uint64_t met = from.produced + difference.size();
        if (copies == TCopies::kIgnored) {
            return (~crc_ ^ AdvanceCrc32OverZeros(crc, entry_.uncompressedSize - met)) == entry_.crc32;
        }
        const uint64_t historyStart = met > windowBytes_ ? met - windowBytes_ : 0;
        std::vector<uint8_t> history(met - historyStart, 0);
        const size_t kept = std::min(difference.size(), history.size());
        std::copy(difference.end() - static_cast<ptrdiff_t>(kept), difference.end(),
                  history.end() - static_cast<ptrdiff_t>(kept));
        inflater_.SetHistory(history, std::vector<uint8_t>(history.size(), 1));
        uint64_t at = met;
        uint64_t lastChanged = met - 1;
        for (size_t i = difference.size(); i-- > 0 && difference[i] == 0;) --lastChanged;
        TRescueLimits limits;
        limits.output = entry_.uncompressedSize - met;
        limits.literalsAsZero = true;
        if (rejoin.bit != NextBlockAfter(block.bit)) limits.insideBlockOf = block.bit;
        limits.keepGoing = [&] { return at < lastChanged + 1 + windowBytes_; };
        const TRescueOutput trace = [&](std::span<const uint8_t> bytes, std::span<const uint8_t>) {
            AccumulateCrc32(crc, bytes.data(), bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (bytes[i] != 0) lastChanged = at + i;
            }
            at += bytes.size();
        };
        inflater_.Run(rejoin.bit, trace, limits);
        budget -= std::min(budget, at - from.produced);
        crc = AdvanceCrc32OverZeros(crc, entry_.uncompressedSize - at);
        return (~crc_ ^ crc) == entry_.crc32;
    }

    uint64_t NextBlockAfter(uint64_t header) const {
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), header,
                                   [](uint64_t b, const TBlockStart& s) { return b < s.bit; });
        return it == blocks_.end() ? UINT64_MAX : it->bit;
    }

    // The history of a decode that starts at output offset `produced` of the
    // first one, whose bytes stand in the output.
    void SetHistoryFromOutput(uint64_t produced) {
        const uint64_t historyStart = produced > kHistoryBytes ? produced - kHistoryBytes : 0;
        static const std::vector<uint8_t> allKnown(kHistoryBytes, 1);
        const std::span<const uint8_t> known = std::span(allKnown).first(produced - historyStart);
        if (produced <= decoded_.size()) {
            inflater_.SetHistory(std::span(decoded_).subspan(historyStart, produced - historyStart), known);
            return;
        }
        inflater_.SetHistory(ReadAt(out_, historyStart, produced - historyStart), known);
    }

    // Decoding failed: the flip lies before the failure and before the
    // first match that stopped short, mostly close to the earlier of them.
    bool CorrectBeforeFailure(const TRescueRun& whole, uint64_t& budget) {
        // A final block that ends early may owe it to a flip anywhere in it,
        // its header included.
        const uint64_t failed = std::min(whole.bit + 32, source_.SizeInBits());
        const uint64_t anchor = std::min(failed, AfterFirstShortMatch().value_or(failed));
        // A final block before the end of the data is most often a block
        // whose final flag was set by the flip.
        if (whole.end == TRunEnd::kFinalBlock && budget > 0 && TryFlip(whole.blockStart, budget)) return true;
        const uint64_t first = anchor > options_.correctionWindow * 8 ? anchor - options_.correctionWindow * 8 : 0;
        // Past the marks kept no flip is tried: a decode from the last of
        // them would not meet the first one again within its symbols.
        const uint64_t last = marks_.size() < kMarksKept ? anchor : std::min(anchor, marks_.back().bit);
        for (uint64_t bit = last; bit-- > first && budget > 0;) {
            if (!FallsBackIntoStep(bit, whole.bit, budget) && TryFlip(bit, budget)) return true;
        }
        return false;
    }

    // Whether the decode with `bit` flipped meets the first one at a symbol
    // boundary no later than `failedAt`: from there both read the same codes,
    // so it fails where the first one failed.
    bool FallsBackIntoStep(uint64_t bit, uint64_t failedAt, uint64_t& budget) {
        source_.SetFlippedBit(bit);
        const TRejoin rejoin = inflater_.RunToRejoin(BlockBefore(bit).bit, MarkBefore(bit), bit, marks_, kRejoinSymbols);
        source_.SetFlippedBit(std::nullopt);
        budget -= std::min(budget, kCandidateCost + rejoin.produced);
        return rejoin.met && rejoin.bit <= failedAt;
    }

    // Decodes with `bit` flipped from the block it lies in to the end; keeps
    // the result when the entry then has its size and CRC-32.
    bool TryFlip(uint64_t bit, uint64_t& budget) {
        const TResumePoint from = ResumeBefore(bit);
        // The bytes before the flip already run past the entry's end, and
        // the output holds none of them past it to resume from.
        if (from.produced > entry_.uncompressedSize) return false;
        historyAt_.reset();
        source_.SetFlippedBit(bit);
        const uint64_t spent = AttemptFrom(from, false);
        if (spent == 0) AttemptFrom(from, true);
        source_.SetFlippedBit(std::nullopt);
        budget -= std::min(budget, spent);
        if (spent != 0) return false;
        result_.kind = TRescueKind::kCorrected;
        result_.correctedBit = bit;
        result_.holes = TRangeSet();
        return true;
    }

    // The latest point before `bit` a decode can resume the first one at:
    // the symbol boundary before it, where the first decode's bytes before
    // that are kept in memory, else the header of its block. A flip in a
    // header has its block decoded from the header.
    TResumePoint ResumeBefore(uint64_t bit) const {
        const TBlockStart& block = BlockBefore(bit);
        if (!marks_.empty()) {
            const TSymbolMark& mark = MarkBefore(bit);
            if (!mark.header && mark.bit > block.bit && mark.produced <= decoded_.size()) {
                return {mark.bit, block.bit, mark.produced};
            }
        }
        return {block.bit, std::nullopt, block.produced};
    }

    const TSymbolMark& MarkBefore(uint64_t bit) const {
        const size_t after = MarkIndexAfter(bit);
        return after == 0 ? marks_.front() : marks_[after - 1];
    }

    // The index of the first mark after `bit`, looked up from where the last
    // lookup stood: the correction search asks for one bit after the other.
    size_t MarkIndexAfter(uint64_t bit) const {
        markHint_ = FirstMarkFrom(marks_, bit + 1, markHint_);
        return markHint_;
    }

    const TBlockStart& BlockBefore(uint64_t bit) const {
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), bit,
                                   [](uint64_t b, const TBlockStart& s) { return b < s.bit; });
        return it == blocks_.begin() ? blocks_.front() : *std::prev(it);
    }

    // Decodes from a block start of the first decode with the data as the
    // source stands. Returns 0 when the entry then decodes to its size and
    // CRC-32 (writing it when `write` is set), else the bytes the attempt
    // decoded, at least 1. Where the writer left no match that stopped short
    // in all the first decode gave before the block, an attempt that gives
    // one is not the data as written: it ends there.
    uint64_t AttemptFrom(const TResumePoint& from, bool write) {
        SetHistoryFromOutput(from.produced);
        uint32_t crc = CrcAt(from.produced);
        TRangeSet unused;
        TPlacedOutput placed(out_, from.produced, unused, options_.unknownAsZeros);
        const TRescueOutput output = [&](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
            AccumulateCrc32(crc, bytes.data(), bytes.size());
            if (write) placed(bytes, known);
        };
        TRescueLimits limits;
        limits.output = entry_.uncompressedSize - from.produced;
        limits.insideBlockOf = from.insideBlockOf;
        bool betrayed = false;
        if (!write && shortMatchesBetray_ && (!firstBetrayal_ || *firstBetrayal_ >= from.produced)) {
            limits.shortMatch = [&betrayed](uint64_t) { betrayed = true; };
            limits.keepGoing = [&betrayed] { return !betrayed; };
        }
        const TRescueRun run = inflater_.Run(from.bit, output, limits);
        const bool exact = !betrayed && EndsTheData(run) && from.produced + run.produced == entry_.uncompressedSize &&
                           ~crc == entry_.crc32;
        return exact ? 0 : std::max<uint64_t>(run.produced, 1);
    }

    // The running CRC-32 of the first `produced` bytes of the first decode:
    // kept per block start, and run on from there over the bytes in memory.
    uint32_t CrcAt(uint64_t produced) {
        const TBlockStart& block = BlockProducing(produced);
        auto [it, added] = crcAt_.try_emplace(block.produced, 0);
        if (added) it->second = CrcOfWritten(goOn_, out_, block.produced);
        uint32_t crc = it->second;
        if (produced > block.produced) AccumulateCrc32(crc, decoded_.data() + block.produced, produced - block.produced);
        return crc;
    }

    // The last block of the first decode that starts at or before output offset `produced`.
    const TBlockStart& BlockProducing(uint64_t produced) const {
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), produced,
                                   [](uint64_t p, const TBlockStart& s) { return p < s.produced; });
        return it == blocks_.begin() ? blocks_.front() : *std::prev(it);
    }

    // ---- Locating the damage -----------------------------------------------

    std::optional<TDamage> Locate(const TRescueRun& whole, std::optional<uint64_t> shown) {
        if (shown) {
            // The prefix is what decodes before the first symbol that reaches
            // the damage, counted from the first decode's last block before it.
            const TBlockStart block = blocks_.empty() ? TBlockStart{0, 0} : BlockBefore(*shown);
            TRescueLimits limits;
            limits.stopBit = *shown;
            limits.output = entry_.uncompressedSize > block.produced ? entry_.uncompressedSize - block.produced : 0;
            const TRescueRun prefix = inflater_.Run(block.bit, {}, limits);
            const uint64_t prefixEnd = std::min(block.produced + prefix.produced, decodedSize_);
            return TDamage{*shown, prefixEnd, ShownDamageEnd(*shown), prefixEnd};
        }
        const std::optional<uint64_t> suspect = FirstSuspectByte(whole);
        if (!suspect || blocks_.empty()) return std::nullopt;
        // Damaged bits decode as valid codes for a while before the first
        // match that betrays them: the prefix ends a margin before it, and
        // the search for the tail starts at the header of its block.
        const uint64_t beforeBetrayal = *suspect > options_.suspectMargin ? *suspect - options_.suspectMargin : 0;
        const uint64_t prefixEnd = std::min(beforeBetrayal, FirstStoredBytes(beforeBetrayal));
        // A tail from a header before the match that betrayed the damage
        // reads the same bits as the first decode up to it, the damaged ones
        // among them, and need not betray them again: it does not know the
        // bytes of the hole that such a match copies.
        uint64_t searchFrom = BlockProducing(prefixEnd).bit;
        if (firstBetrayal_ && *firstBetrayal_ == *suspect) {
            searchFrom = std::max(searchFrom, BlockProducing(*firstBetrayal_ - 1).bit + 1);
        }
        return TDamage{searchFrom, prefixEnd, std::nullopt, *suspect};
    }

    // The output offset of the first stored block of the first decode that
    // starts before `produced`, else `produced`. Damaged stored bytes are
    // given as they stand and betray nothing, not even through the matches
    // that copy them later: where the damage is only inferred, no stored
    // byte can be vouched for.
    uint64_t FirstStoredBytes(uint64_t produced) {
        for (const TBlockStart& block : blocks_) {
            if (block.produced >= produced) break;
            if (((source_.Peek(block.bit) >> 1) & 3) == 0) return block.produced;
        }
        return produced;
    }

    // The bit after the wiped or unreadable stretch that starts at `start`.
    uint64_t ShownDamageEnd(uint64_t start) {
        const uint64_t size = entry_.compressedSize;
        uint64_t at = start / 8;
        while (at < size && (source_.ByteAt(at) == 0 || (entry_.unreadable && entry_.unreadable(at, at + 1)))) {
            if (++at % kCopyChunk == 0) goOn_();
        }
        return at * 8;
    }

    // The first output byte of the first decode that cannot be trusted: the
    // first match that stopped short, or the start of the block before the
    // one in which decoding failed, whichever comes first. Decoding to the
    // end at the wrong size or CRC-32 with no match stopped short says
    // nothing of where the damage lies.
    std::optional<uint64_t> FirstSuspectByte(const TRescueRun& whole) const {
        std::optional<uint64_t> suspect = firstBetrayal_;
        if (EndsTheData(whole)) return suspect;
        const uint64_t failed = whole.end == TRunEnd::kFinalBlock ? whole.blockStart : whole.bit;
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), failed,
                                   [](uint64_t b, const TBlockStart& s) { return b < s.bit; });
        const size_t index = static_cast<size_t>(std::max<ptrdiff_t>(it - blocks_.begin() - 2, 0));
        const uint64_t failedAt = blocks_.empty() ? 0 : blocks_[index].produced;
        return std::min(suspect.value_or(failedAt), failedAt);
    }

    // ---- Resynchronising -----------------------------------------------------

    // The earliest block header from `from` on whose blocks chain to the
    // exact end of the data with at most the room the prefix leaves, run
    // long enough, and decode after the prefix without a match that stopped
    // short; its output length with it.
    std::optional<TTailStart> Resynchronise(uint64_t from, uint64_t prefixEnd) {
        const uint64_t end = source_.SizeInBits();
        TRescueLimits limits;
        limits.output = result_.size - prefixEnd;
        limits.firstBlockFixed = false;
        for (uint64_t bit = from; bit + 3 <= end; ++bit) {
            const unsigned type = (source_.Peek(bit) >> 1) & 3;
            if (type != 0 && type != 2) continue;
            // Only counted, a run never reads the window: no history to set
            // for each of the many bits tried.
            const std::optional<TRescueRun> known = RunOfFirstDecodeFrom(bit, limits);
            const TRescueRun run = known ? *known : inflater_.Run(bit, {}, limits);
            TTailStart tail{bit, std::nullopt, run.produced, {}};
            if (EndsTheData(run) &&
                (run.produced >= options_.minimumRunBytes || run.blocks >= options_.minimumRunBlocks) &&
                WrittenAfterThePrefix(tail, prefixEnd)) {
                return tail;
            }
            // A long run that fails in a block the first decode read too met
            // further damage: the headers before that block cannot start a
            // tail that reaches the end. A run that started on no header
            // decodes garbage with garbage codes, and what it runs over
            // says nothing of the headers there.
            if (run.end == TRunEnd::kBadData && run.produced >= options_.minimumRunBytes &&
                IsFirstDecodeBlock(run.blockStart)) {
                bit = std::max(bit, run.blockStart - 1);
            }
        }
        return std::nullopt;
    }

    bool IsFirstDecodeBlock(uint64_t bit) const { return !blocks_.empty() && BlockBefore(bit).bit == bit; }

    // How a counted run from `bit` ends, without running it, where `bit` is
    // a block start of a first decode that ended where the data ends: the
    // run reads the same codes from there. A fixed-code first block, or a
    // run that reaches the output limit, is left to the run itself.
    std::optional<TRescueRun> RunOfFirstDecodeFrom(uint64_t bit, const TRescueLimits& limits) {
        if (!EndsTheData(whole_)) return std::nullopt;
        const auto block = std::lower_bound(blocks_.begin(), blocks_.end(), bit,
                                            [](const TBlockStart& s, uint64_t b) { return s.bit < b; });
        if (block == blocks_.end() || block->bit != bit) return std::nullopt;
        if (!limits.firstBlockFixed && ((source_.Peek(bit) >> 1) & 3) == 1) return std::nullopt;
        TRescueRun run = whole_;
        run.produced = decodedSize_ - block->produced;
        run.blocks = static_cast<uint32_t>(blocks_.end() - block);
        if (run.produced >= limits.output) return std::nullopt;
        return run;
    }

    // Writes the tail, placed so that it ends where the entry ends, with the
    // prefix's bytes that stand before it as history; whether it holds no
    // match that stopped short (where the writer leaves none): one would
    // show damaged bits still ahead of it, or a history out of place. A tail
    // refused is written over by the one kept, or lies in the hole before it
    // (no tail starts before the prefix's end), where its bytes are a guess
    // like any other; writing while checking spares decoding the tail that
    // is kept a second time.
    bool WrittenAfterThePrefix(TTailStart& tail, uint64_t prefixEnd) {
        const uint64_t tailStart = result_.size - tail.length;
        SetPrefixAsHistory(tailStart, prefixEnd);
        const std::vector<TCheckpoint> checkpoints =
            tailsWritten_++ == 0 ? Checkpoints(tail) : std::vector<TCheckpoint>{};
        bool clean = true;
        uint64_t produced = 0;
        uint64_t knownFrom = 0;  // every byte the tail gave from here on is known
        bool windowKnown = false;  // a window's worth of them: so is every byte after
        const TCheckpoint* met = nullptr;
        TRescueLimits limits;
        limits.output = tail.length;
        limits.insideBlockOf = tail.insideBlockOf;
        if (shortMatchesBetray_) limits.shortMatch = [&clean](uint64_t) { clean = false; };
        if (fartherMatchesBetray_) limits.fartherMatch = [&clean](uint64_t) { clean = false; };
        limits.keepGoing = [&] { return clean && met == nullptr; };
        TPlacedOutput placed(out_, tailStart, tail.holes, options_.unknownAsZeros);
        const TRescueOutput output = [&](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
            if (met != nullptr) return;  // the rest of a match the run was copying when it was told to stop
            placed(bytes, known);
            if (!windowKnown) {
                const auto unknown = std::find(known.rbegin(), known.rend(), 0);
                if (unknown != known.rend()) knownFrom = produced + static_cast<uint64_t>(known.rend() - unknown);
            }
            produced += bytes.size();
            if (produced - knownFrom < windowBytes_) return;
            if (!windowKnown) {
                // A window all known gives only known bytes: nothing more to follow.
                windowKnown = true;
                inflater_.TrackOrigins(0, nullptr);
            }
            met = MetCheckpoint(checkpoints, tailStart, produced);
        };
        copyRuns_.clear();
        const TOriginOutput copies = TCopyRecorder(tailStart, copyRuns_);
        inflater_.TrackOrigins(tailStart, &copies);
        inflater_.Run(tail.bit, output, limits);
        inflater_.TrackOrigins(0, nullptr);
        if (met == nullptr || !clean) return clean;
        // The rest would show what the first decode's matches showed there.
        if (lastBetrayal_ && *lastBetrayal_ >= met->firstAt) return false;
        MoveFirstDecode(*met, tailStart + met->at, tail.length - met->at);
        return true;
    }

    // Where the first decode read the same codes as a tail from its start,
    // the two give the same bytes from any point on at which their windows
    // hold the same bytes, all known in the tail's: from there the tail is
    // the first decode's bytes, moved to their place, and need not be
    // decoded. The points looked at lie at doubling offsets into the tail;
    // each keeps the first decode's window before it, and the bytes after it
    // that the tail, placed further on, writes over first.
    struct TCheckpoint {
        uint64_t at;                       // output offset in the tail
        uint64_t firstAt;                  // the same point in the first decode
        std::vector<uint8_t> window;       // the first decode's bytes before it
        std::vector<uint8_t> overwritten;  // and those after it the tail writes over
    };

    std::vector<TCheckpoint> Checkpoints(const TTailStart& tail) {
        std::vector<TCheckpoint> checkpoints;
        const std::optional<uint64_t> firstAt = FirstDecodeAt(tail);
        if (!firstAt || *firstAt + tail.length > FirstDecodeEnd()) return checkpoints;
        const uint64_t tailStart = result_.size - tail.length;
        const uint64_t shift = tailStart > *firstAt ? tailStart - *firstAt : 0;
        if (shift > kMostCheckpointShift) return checkpoints;
        for (uint64_t at = kFirstCheckpoint; at < tail.length && checkpoints.size() < kCheckpoints; at *= 2) {
            const uint64_t first = *firstAt + at;
            checkpoints.push_back({at, first, ReadAt(out_, first - windowBytes_, windowBytes_),
                                   ReadAt(out_, first, std::min(shift, tail.length - at))});
        }
        return checkpoints;
    }

    // The checkpoint at output offset `at` of the tail placed at
    // `tailStart` whose window the tail's last bytes, all known, repeat.
    const TCheckpoint* MetCheckpoint(const std::vector<TCheckpoint>& checkpoints, uint64_t tailStart, uint64_t at) {
        const auto it =
            std::find_if(checkpoints.begin(), checkpoints.end(), [at](const TCheckpoint& c) { return c.at == at; });
        if (it == checkpoints.end()) return nullptr;
        return ReadAt(out_, tailStart + at - windowBytes_, windowBytes_) == it->window ? &*it : nullptr;
    }

    // Moves the first decode's `count` bytes from the checkpoint on to `to`
    // in the output, which may overlap them: moved forwards, the last go
    // first, so that none is written over before it is read.
    void MoveFirstDecode(const TCheckpoint& from, uint64_t to, uint64_t count) {
        const bool backwards = to > from.firstAt;
        for (uint64_t done = 0; done < count;) {
            goOn_();
            const uint64_t piece = std::min<uint64_t>(kCopyChunk, count - done);
            const uint64_t at = backwards ? count - done - piece : done;
            std::vector<uint8_t> bytes = ReadAt(out_, from.firstAt + at, piece);
            const std::span<const uint8_t> saved(from.overwritten);
            for (uint64_t i = at; i < std::min<uint64_t>(at + piece, saved.size()); ++i) bytes[i - at] = saved[i];
            WriteAt(out_, to + at, bytes.data(), bytes.size());
            done += piece;
        }
    }

    // Inside the block in which a wiped or unreadable stretch ends, when the
    // block's codes lie before it: the symbol boundary of the first decode
    // on which decodes started at each of the 32 bits after the stretch
    // have all met it, if the tail from there chains to the end of the data
    // and follows the prefix.
    std::optional<TTailStart> ResynchroniseInBlock(uint64_t damageStart, uint64_t damageEnd, uint64_t prefixEnd) {
        const TBlockStart& block = BlockBefore(damageEnd);
        const TSymbolMark& firstSymbol = MarkAfter(block.bit);
        if (firstSymbol.bit >= damageStart || firstSymbol.bit > damageEnd) return std::nullopt;
        const uint64_t agreed = InStepAfter(damageEnd);
        const TSymbolMark& at = MarkAfter(agreed - 1);
        if (at.header || at.bit < agreed) return std::nullopt;
        TRescueLimits limits;
        limits.output = result_.size - prefixEnd;
        limits.insideBlockOf = block.bit;
        const TRescueRun run = inflater_.Run(at.bit, {}, limits);
        TTailStart tail{at.bit, block.bit, run.produced, {}};
        if (!EndsTheData(run) || run.produced < options_.minimumRunBytes || !WrittenAfterThePrefix(tail, prefixEnd)) {
            return std::nullopt;
        }
        return tail;
    }

    // The bit on which decodes started at each of the bits just after a
    // damaged stretch that ends at `damageEnd` have all met the first
    // decode's symbols, read with the codes of the block the stretch ends
    // in: codes resynchronise, and from there the first decode is the
    // data's.
    uint64_t InStepAfter(uint64_t damageEnd) {
        const TBlockStart& block = BlockBefore(damageEnd);
        uint64_t agreed = damageEnd;
        for (uint64_t start = damageEnd; start < damageEnd + kAgreeingStarts; ++start) {
            const TRejoin rejoin =
                inflater_.RunToRejoin(block.bit, TSymbolMark{start, 0, false}, start - 1, marks_, kRejoinSymbols);
            if (rejoin.met) agreed = std::max(agreed, rejoin.bit);
        }
        return agreed;
    }

    // The first symbol boundary of the first decode after `bit`.
    const TSymbolMark& MarkAfter(uint64_t bit) const {
        const size_t after = MarkIndexAfter(bit);
        return after == marks_.size() ? marks_.back() : marks_[after];
    }

    // The history of a tail placed at `tailStart`: the prefix's bytes that
    // stand, up to `prefixEnd`, and unknown bytes after them, as the output
    // holds them: guessed from the first decode.
    void SetPrefixAsHistory(uint64_t tailStart, uint64_t prefixEnd) {
        const uint64_t historyStart = tailStart > kHistoryBytes ? tailStart - kHistoryBytes : 0;
        std::vector<uint8_t> history(tailStart - historyStart, 0);
        std::vector<uint8_t> known(history.size(), 0);
        const uint64_t guessed = std::min(tailStart, std::max(FirstDecodeEnd(), filledEnd_));
        if (guessed > historyStart) {
            const std::vector<uint8_t> first = ReadAt(out_, historyStart, guessed - historyStart);
            std::copy(first.begin(), first.end(), history.begin());
        }
        if (prefixEnd > historyStart) std::fill_n(known.begin(), prefixEnd - historyStart, 1);
        inflater_.SetHistory(history, known);
    }

    void PlaceTail(const TDamage& damage) {
        const uint64_t prefixEnd = std::min(damage.prefixEnd, result_.size);
        const uint64_t unbetrayedEnd = std::min(damage.unbetrayedEnd, result_.size);
        if (unbetrayedEnd > prefixEnd) {
            likelyRight_.Add(static_cast<int64_t>(prefixEnd), static_cast<int64_t>(unbetrayedEnd));
        }
        std::optional<TTailStart> tail;
        if (damage.shownEnd) tail = ResynchroniseInBlock(damage.searchFrom, *damage.shownEnd, prefixEnd);
        if (!tail) tail = Resynchronise(damage.searchFrom, prefixEnd);
        if (!tail) {
            FillHole(prefixEnd, result_.size);
            // A first decode that still ended where the data ends read the
            // codes after the damage as written: it ends where the entry does.
            if (EndsTheData(whole_)) {
                copyRuns_.clear();
                GuessLostBytesOfTheHole(GuessPastTheDamage(prefixEnd, decodedSize_, result_.size, damage.shownEnd));
            }
            return;
        }
        const uint64_t tailStart = result_.size - tail->length;
        FillHole(prefixEnd, tailStart);
        if (const std::optional<uint64_t> firstAt = FirstDecodeAt(*tail)) {
            GuessPastTheDamage(prefixEnd, *firstAt, tailStart, damage.shownEnd);
        }
        tail->holes.ForEach([this](const TByteRange& hole) { result_.holes.Add(hole.start, hole.end); });
        GuessLostBytesOfTheHole(tailStart);
    }

    // Past the damage the first decode is back on the data's codes: from the
    // first match that stopped short (past the damage, mostly) up to where
    // it gave output offset `firstAt`, which stands at `placedAt` of the
    // entry, its codes give the likeliest bytes for the hole before
    // `placedAt`. Decoded again from there with the bytes before as history,
    // placed where they end at `placedAt`, a match that reaches back across
    // the damage copies the byte it copied when the data was written, not
    // one moved by the damage's change in length; its copies of the hole are
    // recorded with the tail's. Where the damage the bytes showed ends at
    // bit `shownEnd`, the decode starts where decodes from the bits after it
    // are back in step: what the first decode read from wiped bits, or read
    // before it fell back onto the data's symbols, is no symbol of the data,
    // and copies it recorded there would tie lost bytes together that have
    // nothing in common. Elsewhere the codes decoded again are the data's
    // own (the damage lies before them): the bytes they give as known are
    // likely right. Beyond the marks kept, the first decode's bytes are
    // moved instead. Returns where the bytes it writes start.
    uint64_t GuessPastTheDamage(uint64_t holeStart, uint64_t firstAt, uint64_t placedAt,
                                std::optional<uint64_t> shownEnd) {
        if (options_.unknownAsZeros || !firstBetrayal_) return placedAt;
        const bool ownCodes = !shownEnd;
        auto mark = std::lower_bound(marks_.cbegin(), marks_.cend(), *firstBetrayal_,
                                     [](const TSymbolMark& m, uint64_t produced) { return m.produced < produced; });
        if (shownEnd && mark != marks_.end() && mark->bit < *shownEnd) {
            mark = marks_.cbegin() + static_cast<ptrdiff_t>(MarkIndexAfter(InStepAfter(*shownEnd) - 1));
        }
        if (mark == marks_.end()) {
            GuessMovedBytes(std::max(*firstBetrayal_, holeStart), holeStart, firstAt, placedAt);
            return placedAt;
        }
        mark = PastEarlyBetrayals(mark, holeStart, firstAt, placedAt);
        if (mark->produced >= firstAt || firstAt - mark->produced > placedAt - holeStart) return placedAt;
        const uint64_t length = firstAt - mark->produced;
        const uint64_t start = placedAt - length;
        // A decode that started inside a long stretch of damage decodes
        // garbage first, of a length unlike the data's: placed by its end,
        // it would begin over the first decode's bytes before anything
        // betrayed the damage, which are likelier right.
        const uint64_t writeFrom = std::max(start, *firstBetrayal_);
        SetPrefixAsHistory(start, holeStart);
        TRangeSet unknown;
        TPlacedOutput placed(out_, writeFrom, unknown, false);
        uint64_t decoded = start;
        const TRescueOutput output = [&](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
            const auto skipped =
                static_cast<size_t>(std::min<uint64_t>(bytes.size(), writeFrom - std::min(writeFrom, decoded)));
            decoded += bytes.size();
            placed(bytes.subspan(skipped), known.subspan(skipped));
        };
        const size_t runsBefore = copyRuns_.size();
        const TOriginOutput copies = TCopyRecorder(start, copyRuns_);
        inflater_.TrackOrigins(start, &copies);
        TRescueLimits limits;
        limits.output = length;
        if (!mark->header) limits.insideBlockOf = BlockBefore(mark->bit).bit;
        const TRescueRun run = inflater_.Run(mark->bit, output, limits);
        inflater_.TrackOrigins(0, nullptr);
        DropCopiesBefore(runsBefore, writeFrom);
        if (ownCodes) AddLikelyRight(writeFrom, start + run.produced, unknown);
        return writeFrom;
    }

    // A decode again from `mark` that betrays damage within its first bytes
    // started inside it: a burst goes on past the first match it garbled,
    // and what the decode gives from its bits ties lost bytes to others that
    // have nothing in common with them. It starts past each such match
    // instead, a few times at most.
    using TMarkAt = std::vector<TSymbolMark>::const_iterator;
    TMarkAt PastEarlyBetrayals(TMarkAt mark, uint64_t holeStart, uint64_t firstAt, uint64_t placedAt) {
        if (!shortMatchesBetray_ && !fartherMatchesBetray_) return mark;
        for (int round = 0; round < kEarlyBetrayalRounds && mark->produced < firstAt; ++round) {
            const uint64_t length = firstAt - mark->produced;
            if (length > placedAt - holeStart) break;
            SetPrefixAsHistory(placedAt - length, holeStart);
            std::optional<uint64_t> betrayedAt;
            const auto betrayed = [&betrayedAt](uint64_t at) { betrayedAt = at; };
            TRescueLimits limits;
            limits.output = std::min(length, kEarlyBetrayalBytes);
            if (!mark->header) limits.insideBlockOf = BlockBefore(mark->bit).bit;
            if (shortMatchesBetray_) limits.shortMatch = betrayed;
            if (fartherMatchesBetray_) limits.fartherMatch = betrayed;
            inflater_.Run(mark->bit, Discard, limits);
            if (!betrayedAt) break;
            const auto past =
                std::upper_bound(mark, marks_.cend(), mark->produced + *betrayedAt,
                                 [](uint64_t produced, const TSymbolMark& m) { return produced < m.produced; });
            if (past == marks_.cend()) break;
            mark = past;
        }
        return mark;
    }

    // The copy runs recorded from index `first` on lose their bytes before
    // output offset `offset`.
    void DropCopiesBefore(size_t first, uint64_t offset) {
        auto kept = copyRuns_.begin() + static_cast<ptrdiff_t>(first);
        for (auto it = kept; it != copyRuns_.end(); ++it) {
            if (it->at + it->length <= offset) continue;
            if (it->at < offset) {
                const uint64_t cut = offset - it->at;
                it->at += cut;
                it->origin += cut;
                it->length -= cut;
            }
            *kept++ = *it;
        }
        copyRuns_.erase(kept, copyRuns_.end());
    }

    // The bytes of [start, end) outside `unknown` are likely right.
    void AddLikelyRight(uint64_t start, uint64_t end, const TRangeSet& unknown) {
        uint64_t at = start;
        unknown.ForEach([&](const TByteRange& range) {
            if (static_cast<uint64_t>(range.start) > at) {
                likelyRight_.Add(static_cast<int64_t>(at), range.start);
            }
            at = std::max(at, static_cast<uint64_t>(range.end));
        });
        if (end > at) likelyRight_.Add(static_cast<int64_t>(at), static_cast<int64_t>(end));
    }

    // The copies recorded of the hole's bytes before `decodedFrom`, where
    // the decodes that made them started, make each byte they copy likelier
    // to guess; every copy is then given its byte's guess.
    void GuessLostBytesOfTheHole(uint64_t decodedFrom) {
        if (options_.unknownAsZeros || copyRuns_.empty()) return;
        const uint64_t start = decodedFrom > kGuessedBefore ? decodedFrom - kGuessedBefore : 0;
        const uint64_t end = std::min(result_.size, decodedFrom + kGuessedAfter);
        std::vector<uint8_t> bytes = ReadAt(out_, start, end - start);
        const auto flags = [&](const TRangeSet& ranges, uint8_t inside) {
            std::vector<uint8_t> flag(bytes.size(), static_cast<uint8_t>(inside ^ 1));
            ranges.ForEach([&](const TByteRange& range) {
                const auto from = std::clamp<uint64_t>(static_cast<uint64_t>(range.start), start, end);
                const auto to = std::clamp<uint64_t>(static_cast<uint64_t>(range.end), start, end);
                std::fill(flag.begin() + static_cast<ptrdiff_t>(from - start),
                          flag.begin() + static_cast<ptrdiff_t>(to - start), inside);
            });
            return flag;
        };
        // Bytes of the hole likely right show contexts as the known ones do.
        std::vector<uint8_t> known = flags(result_.holes, 0);
        const std::vector<uint8_t> likely = flags(likelyRight_, 1);
        for (size_t i = 0; i < known.size(); ++i) known[i] |= likely[i];
        std::vector<TLostByteCopy> copies;
        for (const TCopyRun& run : copyRuns_) {
            if (run.origin < start) continue;
            for (uint64_t i = 0; i < run.length && run.at + i < end; ++i) {
                copies.push_back(
                    {static_cast<uint32_t>(run.at + i - start), static_cast<uint32_t>(run.origin + i - start)});
            }
        }
        GuessLostBytes(bytes, known, std::move(copies), likely);
        WriteAt(out_, start, bytes.data(), bytes.size());
        for (const TCopyRun& run : copyRuns_) {
            if (run.origin < start || run.at + run.length <= end) continue;
            const uint64_t skipped = run.at < end ? end - run.at : 0;
            WriteAt(out_, run.at + skipped, bytes.data() + (run.origin + skipped - start), run.length - skipped);
        }
    }

    // Up to where the first decode went, its bytes stay in a hole as the
    // likeliest content: they are the data's own before the damage, which is
    // somewhere in the hole but not known where.
    void FillHole(uint64_t start, uint64_t end) {
        if (start >= end) return;
        const uint64_t guessed = options_.unknownAsZeros ? start : std::clamp(FirstDecodeEnd(), start, end);
        WriteZeros(goOn_, out_, guessed, end);
        filledEnd_ = std::max(filledEnd_, end);
        result_.holes.Add(static_cast<int64_t>(start), static_cast<int64_t>(end));
    }

    // The end of the first decode's bytes in the output.
    uint64_t FirstDecodeEnd() const { return std::min(decodedSize_, result_.size); }

    // The first decode's output offset at the tail's start, when it read
    // the same codes there.
    std::optional<uint64_t> FirstDecodeAt(const TTailStart& tail) const {
        if (!tail.insideBlockOf) {
            const TBlockStart& block = BlockBefore(tail.bit);
            if (block.bit == tail.bit) return block.produced;
            return std::nullopt;
        }
        const TSymbolMark& mark = MarkBefore(tail.bit);
        if (mark.bit == tail.bit) return mark.produced;
        return std::nullopt;
    }

    // Where nothing told where the damage lies and decoding still ended where
    // the data ends, the first decode's bytes are the data's own before the
    // damage and, back on the data's codes past it, the data's own moved by
    // as many bytes as the damage added or took. The damage may lie anywhere:
    // the hole keeps the first decode's bytes where they stand up to the
    // output of the data's middle bit, and has them moved to end where the
    // entry ends from there on.
    void GuessBothSidesOfTheMiddle() {
        if (options_.unknownAsZeros || !EndsTheData(whole_) || marks_.empty()) return;
        const uint64_t middle = source_.SizeInBits() / 2;
        const uint64_t from = marks_.back().bit >= middle ? MarkBefore(middle).produced : BlockBefore(middle).produced;
        GuessMovedBytes(from, 0, decodedSize_, result_.size);
    }

    // Past the damage the first decode is back on the data's codes, off by
    // as many bytes as the damage added or took: where it gave output offset
    // `firstAt` stands `placedAt` of the entry. Its bytes from output offset
    // `from` (past the damage, mostly) up to there, moved by the difference,
    // are the likeliest for the hole before `placedAt`; those before stay
    // where they are, as the damage may start anywhere after `holeStart`.
    void GuessMovedBytes(uint64_t from, uint64_t holeStart, uint64_t firstAt, uint64_t placedAt) {
        if (options_.unknownAsZeros || firstAt == placedAt) return;
        const TBlockStart& block = BlockProducing(from);
        if (from >= firstAt || block.produced > FirstDecodeEnd()) return;
        const int64_t shift = static_cast<int64_t>(placedAt) - static_cast<int64_t>(firstAt);
        SetHistoryFromOutput(block.produced);
        uint64_t at = block.produced;  // first-decode offset of the next byte
        const TRescueOutput moved = [&](std::span<const uint8_t> bytes, std::span<const uint8_t>) {
            const auto first = static_cast<uint64_t>(std::max<int64_t>(
                {static_cast<int64_t>(at), static_cast<int64_t>(from), static_cast<int64_t>(holeStart) - shift}));
            const uint64_t last = std::min<uint64_t>(at + bytes.size(), firstAt);
            if (first < last) {
                WriteAt(out_, static_cast<uint64_t>(static_cast<int64_t>(first) + shift), bytes.data() + (first - at),
                        last - first);
            }
            at += bytes.size();
        };
        TRescueLimits limits;
        limits.output = firstAt - block.produced;
        inflater_.Run(block.bit, moved, limits);
    }

    const TRescueEntry& entry_;
    TStopCheck goOn_{entry_};
    TStream64& out_;
    const TRescueOptions& options_;
    const uint64_t windowBytes_;  // the farthest a match reaches back
    TBitSource source_;
    TRescueInflater inflater_;
    TRescueResult result_;
    TRescueRun whole_;                 // how the first decode ended
    uint64_t filledEnd_ = 0;           // the end of the holes filled so far
    std::vector<TBlockStart> blocks_;  // of the first decode
    std::vector<TSymbolMark> marks_;   // its symbol boundaries, as many as are kept
    mutable size_t markHint_ = 0;      // where the last lookup in marks_ stood
    std::map<uint64_t, uint32_t> crcAt_;
    uint32_t crc_ = 0;
    uint64_t decodedSize_ = 0;
    // Of an entry no larger than kInfluenceBytes: the first decode's bytes,
    // up to the entry's size, and when it decoded to that size, the
    // distance each was copied from.
    std::vector<uint8_t> decoded_;
    std::vector<uint32_t> distances_;
    std::optional<uint64_t> historyAt_;  // the output offset the window's history ends at, when it is the first decode's
    // Output offsets in the first decode of the first and last match that
    // betray damage: a match that stopped short, from a writer whose matches
    // do so only there, or one copied from farther than the nearest place,
    // from a writer that copies from there.
    std::optional<uint64_t> firstBetrayal_;
    std::optional<uint64_t> lastBetrayal_;
    bool shortMatchesBetray_ = true;
    bool fartherMatchesBetray_ = false;
    uint32_t tailsWritten_ = 0;
    std::vector<TCopyRun> copyRuns_;  // of the hole, by the tail kept and the decode past the damage
    // Bytes of the hole whose guesses are likely right: decoded before
    // anything showed the damage, or as known bytes from the data's own codes past it.
    TRangeSet likelyRight_;
};

}  // namespace

TRescueResult RescueEntryData(const TRescueEntry& entry, TStream& data, TStream64& out,
                              const TRescueOptions& options) {
    switch (entry.method) {
    case 0: return RescueStored(entry, data, out);
    case 8: return TDeflateRescue(entry, data, out, options, TInflateVariant::kDeflate).Run();
    case 9: return TDeflateRescue(entry, data, out, options, TInflateVariant::kDeflate64).Run();
    default: return TRescueResult{};
    }
}

}  // namespace kelvane

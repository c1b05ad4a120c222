#include "engine/entry_rescue.h"

#include <algorithm>
#include <map>
#include <vector>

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

uint64_t BytesOfBits(uint64_t bits) { return (bits + 7) / 8; }

void WriteAt(TStream64& out, uint64_t offset, const uint8_t* bytes, size_t count) {
    out.SetPosition(static_cast<int64_t>(offset));
    while (count > 0) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(count, kCopyChunk));
        if (out.Write(bytes, piece) != piece) throw EFilerError("Stream write error");
        bytes += piece;
        count -= static_cast<size_t>(piece);
    }
}

void WriteZeros(TStream64& out, uint64_t start, uint64_t end) {
    static const std::vector<uint8_t> zeros(kCopyChunk);
    for (uint64_t at = start; at < end; at += kCopyChunk) WriteAt(out, at, zeros.data(), std::min<uint64_t>(kCopyChunk, end - at));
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
uint32_t CrcOfWritten(TStream64& out, uint64_t count) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint64_t at = 0; at < count; at += kCopyChunk) {
        const std::vector<uint8_t> bytes = ReadAt(out, at, std::min<uint64_t>(kCopyChunk, count - at));
        AccumulateCrc32(crc, bytes.data(), bytes.size());
    }
    return crc;
}

// Writes decoded bytes from an offset on: unknown bytes as zeros, each run
// of them added to the holes.
class TPlacedOutput {
public:
    TPlacedOutput(TStream64& out, uint64_t at, TRangeSet& holes) : out_(out), at_(at), holes_(holes) {}

    void operator()(std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
        buffer_.assign(bytes.begin(), bytes.end());
        for (size_t i = 0; i < known.size();) {
            if (known[i] != 0) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < known.size() && known[i] == 0) buffer_[i++] = 0;
            holes_.Add(static_cast<int64_t>(at_ + start), static_cast<int64_t>(at_ + i));
        }
        WriteAt(out_, at_, buffer_.data(), buffer_.size());
        at_ += bytes.size();
    }

private:
    TStream64& out_;
    uint64_t at_;
    TRangeSet& holes_;
    std::vector<uint8_t> buffer_;
};

// ---- Stored ----------------------------------------------------------------

TRescueResult RescueStored(const TRescueEntry& entry, TStream& data, TStream64& out) {
    TRescueResult result;
    result.kind = TRescueKind::kPartial;
    result.size = entry.uncompressedSize;
    const uint64_t present = std::min(entry.compressedSize, entry.uncompressedSize);
    std::vector<uint8_t> chunk(kCopyChunk);
    data.SetPosition(0);
    for (uint64_t at = 0; at < present; at += kCopyChunk) {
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
        WriteZeros(out, present, result.size);
        result.holes.Add(static_cast<int64_t>(present), static_cast<int64_t>(result.size));
    }
    return result;
}

// ---- Deflate ---------------------------------------------------------------

struct TBlockStart {
    uint64_t bit;
    uint64_t produced;
};

// Where the prefix ends and the search for the tail begins.
struct TDamage {
    uint64_t searchFrom;  // bit
    uint64_t prefixEnd;   // bytes of the prefix that stand
};

class TDeflateRescue {
public:
    TDeflateRescue(const TRescueEntry& entry, TStream& data, TStream64& out, const TRescueOptions& options,
                   TInflateVariant variant)
        : entry_(entry), out_(out), options_(options), source_(data, entry.compressedSize), inflater_(source_, variant) {}

    TRescueResult Run() {
        result_.size = entry_.uncompressedSize;
        const std::optional<uint64_t> shown = DamageTheBytesShow();
        const TRescueRun whole = DecodeFromStart();
        if (!shown && Intact(whole)) {
            result_.kind = TRescueKind::kIntact;
            return std::move(result_);
        }
        if (!shown && TryCorrections(whole)) return std::move(result_);
        result_.kind = TRescueKind::kPartial;
        if (const std::optional<TDamage> damage = Locate(whole, shown)) {
            PlaceTail(*damage);
        } else {
            FillHole(0, result_.size);
        }
        out_.SetSize64(static_cast<int64_t>(result_.size));
        return std::move(result_);
    }

private:
    // The first unreadable byte, or the first run of zeros no writer leaves.
    std::optional<uint64_t> DamageTheBytesShow() {
        const uint64_t size = entry_.compressedSize;
        uint64_t run = 0;
        for (uint64_t at = 0; at < size; ++at) {
            if (entry_.unreadable && at % kCopyChunk == 0 &&
                entry_.unreadable(at, std::min(size, at + kCopyChunk))) {
                for (uint64_t b = at; b < std::min(size, at + kCopyChunk); ++b) {
                    if (entry_.unreadable(b, b + 1)) return std::min(b, at - run) * 8;
                }
            }
            run = source_.ByteAt(at) == 0 ? run + 1 : 0;
            if (run == kZeroRunBytes) return (at + 1 - run) * 8;
        }
        return std::nullopt;
    }

    TRescueRun DecodeFromStart() {
        inflater_.SetHistory({}, {});
        TPlacedOutput placed(out_, 0, result_.holes);
        crc_ = 0xFFFFFFFF;
        const TRescueOutput output = [&](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
            AccumulateCrc32(crc_, bytes.data(), bytes.size());
            placed(bytes, known);
        };
        TRescueLimits limits;
        limits.output = entry_.uncompressedSize;
        const TRescueRun run = inflater_.Run(0, output, limits, [this](uint64_t bit, uint64_t produced) {
            blocks_.push_back({bit, produced});
        });
        decoded_ = run.produced;
        return run;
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
        const uint64_t anchor = whole.end == TRunEnd::kFinalBlock && !EndsTheData(whole)
                                    ? whole.blockStart
                                    : std::min(whole.bit + 32, source_.SizeInBits());
        const uint64_t first = anchor > options_.correctionWindow * 8 ? anchor - options_.correctionWindow * 8 : 0;
        uint64_t budget = options_.correctionBudget;
        for (uint64_t bit = anchor; bit-- > first && budget > 0;) {
            const TBlockStart& from = BlockBefore(bit);
            source_.SetFlippedBit(bit);
            const uint64_t spent = AttemptFrom(from, false);
            source_.SetFlippedBit(std::nullopt);
            if (spent == 0) {
                source_.SetFlippedBit(bit);
                AttemptFrom(from, true);
                source_.SetFlippedBit(std::nullopt);
                result_.kind = TRescueKind::kCorrected;
                result_.correctedBit = bit;
                result_.holes = TRangeSet();
                return true;
            }
            budget -= std::min(budget, spent);
        }
        return false;
    }

    const TBlockStart& BlockBefore(uint64_t bit) const {
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), bit,
                                   [](uint64_t b, const TBlockStart& s) { return b < s.bit; });
        return it == blocks_.begin() ? blocks_.front() : *std::prev(it);
    }

    // Decodes from a block start of the first decode with the data as the
    // source stands. Returns 0 when the entry then decodes to its size and
    // CRC-32 (writing it when `write` is set), else the bytes the attempt
    // decoded, at least 1.
    uint64_t AttemptFrom(const TBlockStart& from, bool write) {
        const uint64_t historyStart = from.produced > kHistoryBytes ? from.produced - kHistoryBytes : 0;
        const std::vector<uint8_t> history = ReadAt(out_, historyStart, from.produced - historyStart);
        inflater_.SetHistory(history, std::vector<uint8_t>(history.size(), 1));
        uint32_t crc = CrcAt(from.produced);
        TRangeSet unused;
        TPlacedOutput placed(out_, from.produced, unused);
        const TRescueOutput output = [&](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
            AccumulateCrc32(crc, bytes.data(), bytes.size());
            if (write) placed(bytes, known);
        };
        TRescueLimits limits;
        limits.output = entry_.uncompressedSize - from.produced;
        const TRescueRun run = inflater_.Run(from.bit, output, limits);
        const bool exact = EndsTheData(run) && from.produced + run.produced == entry_.uncompressedSize &&
                           ~crc == entry_.crc32;
        return exact ? 0 : std::max<uint64_t>(run.produced, 1);
    }

    uint32_t CrcAt(uint64_t produced) {
        auto [it, added] = crcAt_.try_emplace(produced, 0);
        if (added) it->second = CrcOfWritten(out_, produced);
        return it->second;
    }

    // ---- Locating the damage -----------------------------------------------

    std::optional<TDamage> Locate(const TRescueRun& whole, std::optional<uint64_t> shown) {
        if (shown) {
            // The prefix is what decodes before the first symbol that reaches the damage.
            inflater_.SetHistory({}, {});
            TRescueLimits limits;
            limits.stopBit = *shown;
            limits.output = entry_.uncompressedSize;
            const TRescueRun prefix = inflater_.Run(0, {}, limits);
            return TDamage{*shown, std::min(prefix.produced, decoded_)};
        }
        // Decoding to the end at the wrong size or CRC says nothing of where
        // the damage lies.
        if (EndsTheData(whole)) return std::nullopt;
        // Damaged bits mostly decode as valid codes for a while; the block
        // before the one that failed is kept out of the prefix as well.
        const uint64_t failed = whole.end == TRunEnd::kFinalBlock ? whole.blockStart : whole.bit;
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), failed,
                                   [](uint64_t b, const TBlockStart& s) { return b < s.bit; });
        const size_t index = static_cast<size_t>(std::max<ptrdiff_t>(it - blocks_.begin() - 2, 0));
        if (blocks_.empty()) return TDamage{0, 0};
        return TDamage{blocks_[index].bit, blocks_[index].produced};
    }

    // ---- Resynchronising -----------------------------------------------------

    // The earliest block header from `from` on whose blocks chain to the
    // exact end of the data with at most `room` bytes, and run long enough;
    // its output length with it.
    std::optional<std::pair<uint64_t, uint64_t>> Resynchronise(uint64_t from, uint64_t room) {
        const uint64_t end = source_.SizeInBits();
        TRescueLimits limits;
        limits.output = room;
        limits.firstBlockFixed = false;
        for (uint64_t bit = from; bit + 3 <= end; ++bit) {
            const unsigned type = (source_.Peek(bit) >> 1) & 3;
            if (type != 0 && type != 2) continue;
            const TRescueRun run = inflater_.Run(bit, {}, limits);
            if (EndsTheData(run) &&
                (run.produced >= options_.minimumRunBytes || run.blocks >= options_.minimumRunBlocks)) {
                return std::pair{bit, run.produced};
            }
            // A long run that fails met further damage: the headers before
            // its last block cannot start a tail that reaches the end.
            if (run.end == TRunEnd::kBadData && run.produced >= options_.minimumRunBytes) {
                bit = std::max(bit, run.blockStart - 1);
            }
        }
        return std::nullopt;
    }

    void PlaceTail(const TDamage& damage) {
        uint64_t prefixEnd = damage.prefixEnd;
        const auto tail = Resynchronise(damage.searchFrom, result_.size - std::min(prefixEnd, result_.size));
        if (!tail) {
            FillHole(prefixEnd, result_.size);
            return;
        }
        const uint64_t tailStart = result_.size - tail->second;
        prefixEnd = std::min(prefixEnd, tailStart);
        FillHole(prefixEnd, tailStart);
        // The prefix before the lost stretch is the tail's history.
        const uint64_t historyStart = tailStart > kHistoryBytes ? tailStart - kHistoryBytes : 0;
        std::vector<uint8_t> history(tailStart - historyStart, 0);
        std::vector<uint8_t> known(history.size(), 0);
        if (prefixEnd > historyStart) {
            const std::vector<uint8_t> standing = ReadAt(out_, historyStart, prefixEnd - historyStart);
            std::copy(standing.begin(), standing.end(), history.begin());
            std::fill_n(known.begin(), standing.size(), 1);
        }
        inflater_.SetHistory(history, known);
        TPlacedOutput placed(out_, tailStart, result_.holes);
        inflater_.Run(tail->first, std::ref(placed));
    }

    void FillHole(uint64_t start, uint64_t end) {
        if (start >= end) return;
        WriteZeros(out_, start, end);
        result_.holes.Add(static_cast<int64_t>(start), static_cast<int64_t>(end));
    }

    const TRescueEntry& entry_;
    TStream64& out_;
    const TRescueOptions& options_;
    TBitSource source_;
    TRescueInflater inflater_;
    TRescueResult result_;
    std::vector<TBlockStart> blocks_;  // of the first decode
    std::map<uint64_t, uint32_t> crcAt_;
    uint32_t crc_ = 0;
    uint64_t decoded_ = 0;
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

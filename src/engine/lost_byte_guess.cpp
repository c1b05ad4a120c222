#include "engine/lost_byte_guess.h"

#include <algorithm>
#include <array>

namespace kelvane {

namespace {

// A context is looked up by the bytes on one side of a byte...
constexpr int kContextBytes = 4;
// ...and weighed by how far the bytes on both sides agree, up to this many
// on each side, a byte that agrees counting up to two.
constexpr int kLongestAgreement = 16;
// Known places with the same context looked at per stretch and side, and
// in all: the work stays bounded whatever the copies.
constexpr int kPlacesPerContext = 1024;
constexpr uint64_t kPlacesInAll = uint64_t{1} << 26;
// Votes kept in all, 8 bytes each.
constexpr size_t kMostVotes = size_t{1} << 21;
constexpr unsigned kHashBits = 18;
// Stretches of unknown bytes up to this long are filled whole.
constexpr size_t kLongestGap = 256;
// Fills kept per stretch, each a vote weighed by the square of how far it
// agrees: one that agrees twice as far counts four times as much.
constexpr size_t kFillsKept = 8;
// A lost byte whose guess is likely right keeps it against all the votes
// two copies can cast.
constexpr uint64_t kLikelyRightWeight = 2 * kFillsKept * (4 * kLongestAgreement) * (4 * kLongestAgreement);

// The known bytes of a stretch by the bytes on one side of them (`side` -1:
// those before, 1: those after), in hash chains like a compressor's: every
// place whose own byte and context are known.
class TContextIndex {
public:
    TContextIndex(std::span<const uint8_t> bytes, std::span<const uint8_t> known, int side)
        : bytes_(bytes), side_(side), head_(size_t{1} << kHashBits, -1), next_(bytes.size(), -1) {
        for (size_t at = 0; at < bytes.size(); ++at) {
            if (!HasContext(at)) continue;
            bool allKnown = known[at] != 0;
            for (int j = 1; j <= kContextBytes && allKnown; ++j) allKnown = known[at + side * j] != 0;
            if (!allKnown) continue;
            const uint32_t h = Hash(at);
            next_[at] = head_[h];
            head_[h] = static_cast<int32_t>(at);
        }
    }

    // Up to kPlacesPerContext known places whose context hashes as that of
    // `at`, each counted off `budget`.
    template <class TVisit>
    void ForEachLike(size_t at, uint64_t& budget, TVisit visit) const {
        if (!HasContext(at)) return;
        int32_t place = head_[Hash(at)];
        for (int n = 0; place >= 0 && n < kPlacesPerContext && budget > 0;
             place = next_[static_cast<size_t>(place)], ++n) {
            --budget;
            visit(static_cast<size_t>(place));
        }
    }

private:
    bool HasContext(size_t at) const { return side_ < 0 ? at >= kContextBytes : at + kContextBytes < bytes_.size(); }
    uint32_t Hash(size_t at) const {
        uint32_t v = 0;
        for (int j = 1; j <= kContextBytes; ++j) v = (v << 8) | bytes_[at + side_ * j];
        return (v * 0x9E3779B1u) >> (32 - kHashBits);
    }

    std::span<const uint8_t> bytes_;
    const int side_;
    std::vector<int32_t> head_;
    std::vector<int32_t> next_;
};

// A stretch of unknown bytes, filled from a known stretch of the same
// length whose neighbours on both sides agree with its own; `agreement`
// counts the agreeing neighbours, none when no fill was found.
struct TGapFill {
    size_t from = 0;
    int agreement = 0;
};

class TGapFiller {
public:
    TGapFiller(std::span<const uint8_t> bytes, std::span<const uint8_t> known)
        : bytes_(bytes), known_(known), before_(bytes, known, -1), after_(bytes, known, 1) {}

    // The best fills for the unknown bytes [start, end), best first, looked
    // up by the bytes before them and by those after them.
    void Fill(size_t start, size_t end, std::vector<TGapFill>& best) {
        best.clear();
        const size_t length = end - start;
        const auto weigh = [&](size_t from) {
            if (from + length > bytes_.size() || (from < end && start < from + length)) return;
            for (size_t i = 0; i < length; ++i) {
                if (known_[from + i] == 0) return;
            }
            const int before = Agreement(from, start, -1);
            const int after = Agreement(from + length - 1, end - 1, 1);
            if (std::min(before, after) == 0) return;
            const TGapFill fill{from, before + after};
            if (std::any_of(best.begin(), best.end(), [&](const TGapFill& f) { return f.from == from; })) return;
            const auto at =
                std::find_if(best.begin(), best.end(), [&](const TGapFill& f) { return f.agreement < fill.agreement; });
            if (at == best.end() && best.size() == kFillsKept) return;
            best.insert(at, fill);
            if (best.size() > kFillsKept) best.pop_back();
        };
        before_.ForEachLike(start, placesLeft_, weigh);
        after_.ForEachLike(end - 1, placesLeft_, [&](size_t place) {
            if (place + 1 >= length) weigh(place + 1 - length);
        });
    }

private:
    static bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

    // How far the known bytes on `side` of `place` agree with the known
    // ones on that side of `at`: two for a byte that is the same, one for a
    // digit where the other has another, as the numbers of records around
    // a field they all repeat mostly differ.
    int Agreement(size_t place, size_t at, int side) const {
        int n = 0;
        for (int j = 1; j <= kLongestAgreement; ++j) {
            const auto p = static_cast<ptrdiff_t>(place) + side * j;
            const auto a = static_cast<ptrdiff_t>(at) + side * j;
            const auto size = static_cast<ptrdiff_t>(bytes_.size());
            if (p < 0 || a < 0 || p >= size || a >= size) break;
            const auto pi = static_cast<size_t>(p);
            const auto ai = static_cast<size_t>(a);
            if (known_[pi] == 0 || known_[ai] == 0) break;
            if (bytes_[pi] == bytes_[ai]) {
                n += 2;
            } else if (IsDigit(bytes_[pi]) && IsDigit(bytes_[ai])) {
                n += 1;
            } else {
                break;
            }
        }
        return n;
    }

    std::span<const uint8_t> bytes_;
    std::span<const uint8_t> known_;
    const TContextIndex before_;
    const TContextIndex after_;
    uint64_t placesLeft_ = kPlacesInAll;
};

// A copy's say on its lost byte: `value`, weighed by how well its
// stretch's fill agrees.
struct TVote {
    uint32_t originAndValue;  // the origin in the upper 24 bits
    uint32_t weight;
    uint32_t Origin() const { return originAndValue >> 8; }
    uint8_t Value() const { return static_cast<uint8_t>(originAndValue); }
};

// Every copy's votes: one per fill of the stretch of unknown bytes it lies in.
std::vector<TVote> CollectVotes(std::span<const uint8_t> bytes, std::span<const uint8_t> known,
                                std::span<const TLostByteCopy> copies) {
    TGapFiller filler(bytes, known);
    std::vector<TVote> votes;
    std::vector<TGapFill> fills;
    for (size_t i = 0; i < copies.size() && votes.size() < kMostVotes;) {
        size_t start = copies[i].copy;
        size_t end = start + 1;
        while (start > 0 && known[start - 1] == 0) --start;
        while (end < bytes.size() && known[end] == 0) ++end;
        fills.clear();
        if (end - start <= kLongestGap) filler.Fill(start, end, fills);
        for (; i < copies.size() && copies[i].copy < end; ++i) {
            for (const TGapFill& fill : fills) {
                const uint8_t value = bytes[fill.from + (copies[i].copy - start)];
                const auto weight = static_cast<uint32_t>(fill.agreement * fill.agreement);
                votes.push_back({copies[i].origin << 8 | value, weight});
            }
        }
    }
    return votes;
}

}  // namespace

void GuessLostBytes(std::span<uint8_t> bytes, std::span<const uint8_t> known, std::vector<TLostByteCopy> copies,
                    std::span<const uint8_t> likelyRight) {
    std::sort(copies.begin(), copies.end(),
              [](const TLostByteCopy& a, const TLostByteCopy& b) { return a.copy < b.copy; });
    std::vector<TVote> votes = CollectVotes(bytes, known, copies);
    std::sort(votes.begin(), votes.end(),
              [](const TVote& a, const TVote& b) { return a.originAndValue < b.originAndValue; });
    for (size_t i = 0; i < votes.size();) {
        const uint32_t origin = votes[i].Origin();
        const uint8_t old = bytes[origin];
        const uint64_t prior = origin < likelyRight.size() && likelyRight[origin] != 0 ? kLikelyRightWeight : 0;
        uint64_t bestWeight = prior;
        while (i < votes.size() && votes[i].Origin() == origin) {
            const uint8_t value = votes[i].Value();
            uint64_t weight = value == old ? prior : 0;
            for (; i < votes.size() && votes[i].originAndValue == (origin << 8 | value); ++i) {
                weight += votes[i].weight;
            }
            if (weight > bestWeight) {
                bestWeight = weight;
                bytes[origin] = value;
            }
        }
    }
    for (const TLostByteCopy& c : copies) bytes[c.copy] = bytes[c.origin];
}

}  // namespace kelvane

// Unreduce (methods 2 to 5): bytes are coded against follower sets (the up
// to 32 bytes most likely to follow each byte), then a DLE machine turns
// byte 144 sequences into matches; compression factor F (method - 1) splits
// the match byte V into a length (the low 8 - F bits) and the high bits of
// the distance.
#include <array>

#include "zipcore/legacy_methods.h"
#include "zipcore/unzip_frame.h"

namespace kelvane {
namespace {

constexpr uint8_t kDle = 144;
// A follower count has 6 bits; a set holds as many bytes as a count can
// announce, so every index the data can send stays inside it (an encoder
// never sends more than 32).
constexpr int kFollowerCapacity = 64;

// What the DLE machine waits for.
enum class TDleState {
    Literal,          // a byte to output, or DLE
    AfterDle,         // 0 (a literal DLE) or the match byte V
    LengthExtension,  // a byte to add to a length that filled its bits
    Distance,         // the low byte of the distance
};

// Bits needed to write n - 1, at least 1.
int IndexBits(int n) {
    int bits = 1;
    while ((1 << bits) < n) ++bits;
    return bits;
}

class TUnreducer {
public:
    TUnreducer(TUnzipFrame& frame, int factor) : frame_(frame), factor_(factor), lengthMask_(0xFF >> factor) {}

    void Run() {
        for (int last = 255; last >= 0; --last) {
            TFollowerSet& set = followers_[static_cast<size_t>(last)];
            set.count = frame_.ReadBits(6);
            for (int i = 0; i < set.count; ++i) set.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(frame_.ReadBits(8));
        }
        while (!frame_.EndOfInput() && frame_.BytesProduced() < frame_.UnpackedSize()) {
            const uint8_t c = NextByte();
            last_ = c;
            if (frame_.EndOfInput()) return;
            Step(c);
        }
    }

private:
    struct TFollowerSet {
        int count = 0;
        std::array<uint8_t, kFollowerCapacity> bytes{};
    };

    uint8_t NextByte() {
        const TFollowerSet& set = followers_[last_];
        if (set.count == 0 || frame_.ReadBits(1) == 1) return static_cast<uint8_t>(frame_.ReadBits(8));
        return set.bytes[frame_.ReadBits(IndexBits(set.count))];
    }

    void Step(uint8_t c) {
        switch (state_) {
            case TDleState::Literal:
                if (c == kDle) {
                    state_ = TDleState::AfterDle;
                } else {
                    frame_.PutByte(c);
                }
                break;
            case TDleState::AfterDle:
                if (c == 0) {
                    frame_.PutByte(kDle);
                    state_ = TDleState::Literal;
                } else {
                    v_ = c;
                    length_ = c & lengthMask_;
                    state_ = length_ == lengthMask_ ? TDleState::LengthExtension : TDleState::Distance;
                }
                break;
            case TDleState::LengthExtension:
                length_ += c;
                state_ = TDleState::Distance;
                break;
            case TDleState::Distance: {
                const int high = (v_ >> (8 - factor_)) & ((1 << factor_) - 1);
                frame_.CopyEarlierOutput(high * 256 + c + 1, length_ + 3);
                state_ = TDleState::Literal;
                break;
            }
        }
    }

    TUnzipFrame& frame_;
    const int factor_;
    const int lengthMask_;
    std::array<TFollowerSet, 256> followers_;
    uint8_t last_ = 0;
    TDleState state_ = TDleState::Literal;
    int v_ = 0;
    int length_ = 0;
};

static_assert(127 + 255 + 3 <= TUnzipFrame::kMaxCopy, "the longest reduced match");

}  // namespace

void Unreduce(TUnzipFrame& frame, int factor) { TUnreducer(frame, factor).Run(); }

}  // namespace kelvane

// Unshrink (method 1): LZW whose codes grow from 9 to 13 bits on request
// (control code 256, subcode 1) and whose table is cleared partially on
// request (256, 2): only the codes that are no other code's parent are freed,
// and new codes take the lowest free slots.
#include <array>
#include <vector>

#include "zipcore/legacy_methods.h"
#include "zipcore/unzip_frame.h"

namespace kelvane {
namespace {

constexpr int kTableSize = 8193;
constexpr int kControlCode = 256;
constexpr int kFirstFreeCode = 257;
constexpr int kCodeLimit = 8192;  // codes 257 to 8191 can be assigned
constexpr int kInitialCodeSize = 9;
constexpr int kMaxCodeSize = 13;
constexpr int16_t kFree = -1;
static_assert((1 << kMaxCodeSize) <= kTableSize, "every code of the widest size has an entry");

class TUnshrinker {
public:
    explicit TUnshrinker(TUnzipFrame& frame) : frame_(frame), parent_(kTableSize, kFree), suffix_(kTableSize, 0) {
        for (int c = 0; c < 256; ++c) {
            parent_[c] = 0;
            suffix_[c] = static_cast<uint8_t>(c);
        }
    }

    void Run() {
        int previous = frame_.ReadBits(codeSize_);
        if (frame_.EndOfInput()) return;
        firstChar_ = static_cast<uint8_t>(previous);
        frame_.PutByte(firstChar_);
        while (!frame_.EndOfInput()) {
            int code = frame_.ReadBits(codeSize_);
            while (code == kControlCode && !frame_.EndOfInput()) {
                const int subcode = frame_.ReadBits(codeSize_);
                if (subcode == 1) {
                    // Codes wider than the table: the data is corrupt.
                    if (codeSize_ == kMaxCodeSize) return;
                    ++codeSize_;
                } else if (subcode == 2) {
                    PartialClear();
                }
                code = frame_.ReadBits(codeSize_);
            }
            if (frame_.EndOfInput()) return;
            if (!OutputString(code, previous)) return;
            if (nextFree_ < kCodeLimit) {
                parent_[nextFree_] = static_cast<int16_t>(previous);
                suffix_[nextFree_] = firstChar_;
                AdvanceNextFree();
            }
            previous = code;
        }
    }

private:
    // Writes the string of `code`. A code not yet defined (the encoder's
    // newest) stands for the previous string plus its first character.
    // Returns false when the chain would overflow the stack, which only
    // corrupt data does (a chain that keeps returning to the previous code
    // through free entries, or a loop).
    bool OutputString(int code, int previous) {
        size_t depth = 0;
        auto push = [&](uint8_t byte) {
            if (depth == stack_.size()) return false;
            stack_[depth++] = byte;
            return true;
        };
        if (parent_[code] == kFree) {
            if (!push(firstChar_)) return false;
            code = previous;
        }
        while (code >= kFirstFreeCode) {
            if (parent_[code] == kFree) {
                if (!push(firstChar_)) return false;
                code = previous;
            } else {
                if (!push(suffix_[code])) return false;
                code = parent_[code];
            }
        }
        firstChar_ = suffix_[code];
        frame_.PutByte(firstChar_);
        while (depth > 0) frame_.PutByte(stack_[--depth]);
        return true;
    }

    void AdvanceNextFree() {
        while (nextFree_ < kCodeLimit && parent_[nextFree_] != kFree) ++nextFree_;
    }

    // Frees every assigned code that is no other code's parent.
    void PartialClear() {
        std::vector<bool> leaf(kTableSize, false);
        for (int c = kFirstFreeCode; c < nextFree_; ++c) leaf[c] = true;
        for (int c = kFirstFreeCode; c < nextFree_; ++c) {
            if (parent_[c] >= kFirstFreeCode) leaf[parent_[c]] = false;
        }
        for (int c = kFirstFreeCode; c < nextFree_; ++c) {
            if (leaf[c]) parent_[c] = kFree;
        }
        nextFree_ = kFirstFreeCode;
        AdvanceNextFree();
    }

    TUnzipFrame& frame_;
    std::vector<int16_t> parent_;  // kFree, or the code this one extends
    std::vector<uint8_t> suffix_;  // the byte this code adds to its parent
    std::array<uint8_t, kTableSize> stack_{};
    int codeSize_ = kInitialCodeSize;
    int nextFree_ = kFirstFreeCode;
    uint8_t firstChar_ = 0;  // first byte of the last string written
};

}  // namespace

void Unshrink(TUnzipFrame& frame) { TUnshrinker(frame).Run(); }

}  // namespace kelvane

// Records packed for a spill log: numbers in as few bytes as their value
// needs (7 bits a byte, the high bit set on all but the last), strings as
// their length and bytes. A record kept for every entry of an archive then
// costs about what its values say, not the width of their types.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "streams/spill_log.h"

namespace kelvane {

// Builds one record to be appended in one go.
class TPackedWriter {
public:
    void Number(uint64_t value);
    // Small values of either sign stay small (0, -1, 1, -2 ... as 0, 1, 2, 3 ...).
    void Signed(int64_t value);
    void Text(std::string_view text);

    std::span<const uint8_t> Bytes() const { return bytes_; }
    void Clear() { bytes_.clear(); }

private:
    std::vector<uint8_t> bytes_;
};

// Reads what writers appended to a log, from its start to its end, a block
// at a time.
class TPackedReader {
public:
    explicit TPackedReader(const TSpillLog& log) : log_(log) {}

    bool AtEnd() const { return at_ == block_.size() && blockStart_ + block_.size() == log_.Size(); }
    // These raise EReadError when the log ends inside the value.
    uint64_t Number();
    int64_t Signed();
    std::string Text();

private:
    uint8_t NextByte();

    const TSpillLog& log_;
    std::vector<uint8_t> block_;
    uint64_t blockStart_ = 0;  // where block_ stands in the log
    size_t at_ = 0;            // the next byte of block_
};

}  // namespace kelvane

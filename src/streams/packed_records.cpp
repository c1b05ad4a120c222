/*
 * Packs numbers and strings into bytes, low 7-bit group first, and unpacks them. The writer builds
 * a record in memory; the reader takes single bytes from a block it refills from the log, and
 * Signed and Text rest on Number on both sides. The bytes carry no types, so values must be read
 * with the same calls, in the order they were written.
 */
#include "streams/packed_records.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace kelvane {

namespace {

constexpr size_t kReadBlock = 64 << 10;

}  // namespace

void TPackedWriter::Number(uint64_t value) {
    // 300 becomes AC 02: its low seven bits, 2C, with the high bit set, then the remaining 2.
    while (value >= 0x80) {
        bytes_.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    bytes_.push_back(static_cast<uint8_t>(value));
}

void TPackedWriter::Signed(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    // Inverting a negative value clears its top bit, so the shift loses nothing, even for the
    // smallest int64_t.
    Number(value < 0 ? ~bits << 1 | 1 : bits << 1);
}

void TPackedWriter::Text(std::string_view text) {
    Number(text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

uint8_t TPackedReader::NextByte() {
    if (at_ == block_.size()) {
        blockStart_ += block_.size();
        if (blockStart_ >= log_.Size()) throw EReadError();
        block_.resize(static_cast<size_t>(std::min<uint64_t>(kReadBlock, log_.Size() - blockStart_)));
        log_.Read(blockStart_, block_);
        at_ = 0;
    }
    return block_[at_++];
}

uint64_t TPackedReader::Number() {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = NextByte();
        // Shifting by 64 or more is undefined in C++, so groups after the tenth are read but
        // dropped.
        if (shift < 64) value |= uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

int64_t TPackedReader::Signed() {
    const uint64_t bits = Number();
    return static_cast<int64_t>(bits & 1 ? ~(bits >> 1) : bits >> 1);
}

std::string TPackedReader::Text() {
    const uint64_t length = Number();
    std::string text;
    for (uint64_t i = 0; i < length; ++i) text += static_cast<char>(NextByte());
    return text;
}

}  // namespace kelvane
